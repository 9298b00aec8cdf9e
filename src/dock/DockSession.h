#pragma once

#include "DockEvent.h"

#include <QString>
#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

class CLoadLanguage;
class DfuLibrary;
class DockPasswords;
enum class ConnectResult;

// What every session of one docking station shares: read once by the host, never changed while
// the sessions run.
struct DockContext {
    // The failures and the operation log's notes are in this language's words.
    explicit DockContext(const CLoadLanguage& words) : language(words) {}
    const CLoadLanguage& language;
    QString appDir;                           // the program directory the exports go to
    QString passwordSetting;                  // "recordpassword" of setting.ini
    const DockPasswords* passwords = nullptr; // the radios' recording passwords
    DockOptions options;
    DockSink* sink = nullptr;
    DockExportHook* hook = nullptr; // may be null
    // A radio library of its own for each radio (the CLI's USB radios): each session's transfers
    // then wait on nothing of another's, not even one libusb context's event handling. Empty:
    // every session talks through the station's library (the window shares the main window's).
    std::function<std::unique_ptr<DfuLibrary>()> libraryPerRadio;
};

// One radio being docked, on a worker of its own with its own channel and stop flag: connect,
// export every folder (incrementally, as a docking again needs), verify, then as asked read the
// operation log and clear the radio. It ends by itself after its last step, a failure or a stop.
class DockSession {
  public:
    // Busy: the radio could not be opened (nothing was sent to it); worth another try.
    enum class End { Running, Done, Failed, Stopped, Busy };

    // ended is called on the session's thread as its last act. reportBusy: say so when the
    // radio cannot be opened (the station says it once, not at every retry).
    DockSession(DfuLibrary& library, std::string path, const DockContext& context,
                std::function<void()> ended, bool reportBusy = true);
    ~DockSession(); // asks it to stop and waits for it
    DockSession(const DockSession&) = delete;
    DockSession& operator=(const DockSession&) = delete;

    void Start();
    // Ends the session as the export's Stop does: at its next stop check, keeping what it saved.
    void RequestStop() { m_stop = true; }
    End Result() const { return m_end.load(); }
    const std::string& Path() const { return m_path; }
    // The device ID once the connection has read it; from any thread.
    QString DeviceId() const;

  private:
    // The radio's channel and catalogue image, and what the password step learnt, while the
    // session runs (on its thread only).
    struct Link;
    // Each step either ends the session (its result) or returns Running for the next one.
    using Step = End (DockSession::*)(Link&);

    End Serve();
    End Connect(Link& link);
    End Export(Link& link);
    End Verify(Link& link);
    End ReadLog(Link& link);
    End Clear(Link& link);
    End Done(const Link& link) const;

    // The password step of a connection: the radio's password from the passwords file.
    std::optional<QString> AskPassword(Link& link);
    ConnectResult ConnectCatalogue(Link& link);
    // A failed connection: why, in the operator's language where the program has the words.
    End ConnectFailure(const Link& link, ConnectResult result) const;
    // The text of a message key in the context's language.
    QString Text(const char* key) const;
    void Emit(DockEvent event) const;
    End Fail(const QString& reason) const;
    End Stopped(const ExportReport& report) const; // the Stopped event of a stopped export

    DfuLibrary& m_library;
    const std::string m_path;
    const DockContext& m_context;
    std::function<void()> m_ended;
    const bool m_reportBusy;
    std::atomic<bool> m_stop{false};
    std::atomic<End> m_end{End::Running};
    void SetDeviceId(const QString& id);

    mutable std::mutex m_idMutex; // m_deviceId is read by the station while the session runs
    QString m_deviceId, m_model;
    std::thread m_thread;
};
