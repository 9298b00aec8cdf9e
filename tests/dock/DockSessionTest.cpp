// The docking station's steps on the simulated radio, in-process: the verify that catches a file
// changed on disk (and so no clear), the passwords file and the password step.
#include "DockFixtures.h"

#include "support/TestSupport.h"

#include "app/LoadLanguage.h"
#include "dock/DockPasswords.h"
#include "dock/DockSession.h"
#include "dock/DockVerify.h"
#include "sim/SimulatedRadio.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QThread>
#include <gtest/gtest.h>
#include <mutex>
#include <sys/stat.h>

namespace {

// Keeps every event; act runs on the session's thread as each one comes.
class CollectingSink : public DockSink {
  public:
    // act runs before the lock is taken, so it may call Of without deadlock, but the event it is
    // given is not yet in events. Until act returns, the session's thread is held here.
    void Event(const DockEvent& event) override {
        if (act)
            act(event);
        std::lock_guard lock(m_mutex);
        events.push_back(event);
    }
    std::vector<DockEvent> Of(DockEvent::Kind kind) {
        std::lock_guard lock(m_mutex);
        std::vector<DockEvent> found;
        for (const DockEvent& e : events)
            if (e.kind == kind)
                found.push_back(e);
        return found;
    }
    // Read without the lock, so set it before the session starts.
    std::function<void(const DockEvent&)> act;
    std::vector<DockEvent> events;

  private:
    std::mutex m_mutex;
};

// One docking of a simulated radio, to its end.
DockSession::End Dock(SimulatedRadio& radio, const TestHome& home, CollectingSink& sink,
                      DockOptions options = {}) {
    // The context is given only pointers to passwords and sink. passwords is declared before
    // session so that it is destroyed after it.
    const DockPasswords passwords = DockPasswords::Load(home.Path());
    DockContext context(theLanguage);
    context.appDir = home.Path();
    context.passwordSetting = QStringLiteral("1");
    context.passwords = &passwords;
    context.options = options;
    context.sink = &sink;
    DockSession session(radio, SimulatedRadio::kDevicePath, context, {});
    session.Start();
    while (session.Result() == DockSession::End::Running)
        QThread::msleep(5);
    return session.Result();
}

// Tells whether an erase command, 0x91 0x50, went out to the radio, not whether the erase
// finished. The size is tested first because shorter commands have no second byte.
bool Erased(const SimulatedRadio& radio) {
    for (const auto& command : radio.Commands())
        if (command.size() >= 2 && command[0] == 0x91 && command[1] == 0x50)
            return true;
    return false;
}

// The mode is set after the write because a file already at 0400 could not be opened for writing
// by its ordinary owner.
void WritePasswords(const TestHome& home, const QByteArray& text, int mode) {
    home.WriteFile(QString::fromLatin1(DockPasswords::kFileName), text);
    ::chmod(QFile::encodeName(home.File(QString::fromLatin1(DockPasswords::kFileName))), mode);
}

} // namespace

TEST(DockSession, AFileChangedOnDiskFailsTheVerifyAndTheRadioIsNotCleared) {
    TestHome home;
    SimulatedRadio radio(DockRadio(5001));
    CollectingSink sink;
    // The last recording is on disk: one byte of the first file changes before the verify.
    sink.act = [&](const DockEvent& e) {
        // Lets only the event with done equal to total through. An event of 0 of 0 would match as
        // well, with nothing saved, so total is tested too.
        if (e.kind != DockEvent::Kind::Exporting || e.done != e.total || e.total == 0)
            return;
        QDirIterator it(home.File(DockRadioId(5001)), QDir::Files, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QString path = it.next();
            if (path.contains(QLatin1Char('.')))
                continue; // the catalogue, its manifest, the lock
            QFile f(path);
            ASSERT_TRUE(f.open(QIODevice::ReadWrite));
            f.seek(100);
            char c = 0;
            f.getChar(&c);
            // getChar moved the position to 101, so it goes back to overwrite the same byte. XOR
            // with a non-zero value always changes it, 0x00 to 0x5A for example, and the file
            // keeps its length, so the length alone cannot give the change away.
            f.seek(100);
            f.putChar(char(c ^ 0x5A));
            // One file is enough. f closes as it goes out of scope, which writes the byte out
            // before the session's thread goes on.
            return;
        }
    };
    DockOptions options;
    // Clearing is asked for, so a radio left uncleared shows the failed verify at work and not an
    // option that was off.
    options.clearAfterExport = true;
    EXPECT_EQ(Dock(radio, home, sink, options), DockSession::End::Failed);
    const auto failed = sink.Of(DockEvent::Kind::Failed);
    ASSERT_EQ(failed.size(), 1u);
    EXPECT_TRUE(failed[0].text.contains("did not verify")) << failed[0].text.toStdString();
    EXPECT_TRUE(failed[0].text.contains("differs from what the radio gave"));
    EXPECT_TRUE(failed[0].text.contains("the radio was not cleared"));
    EXPECT_EQ(failed[0].deviceId, DockRadioId(5001));
    EXPECT_TRUE(sink.Of(DockEvent::Kind::Verified).empty());
    EXPECT_TRUE(sink.Of(DockEvent::Kind::Cleared).empty());
    EXPECT_FALSE(Erased(radio));

    // Docked again, the changed file is read anew (the others are reused), verified, cleared.
    CollectingSink again;
    EXPECT_EQ(Dock(radio, home, again, options), DockSession::End::Done);
    const auto done = again.Of(DockEvent::Kind::Done);
    ASSERT_EQ(done.size(), 1u);
    // DockRadio builds 2 folders of 3 recordings by default, so 6 in all: 5 reused from disk and 1
    // read again.
    EXPECT_EQ(done[0].count, 6u);
    EXPECT_EQ(done[0].done, 1u); // one read from the radio
    EXPECT_EQ(again.Of(DockEvent::Kind::Cleared).size(), 1u);
    EXPECT_TRUE(Erased(radio));
}

// A radio that takes the erase command and is never idle again after it, as one pulled out
// mid-erase: the erase went out, but its end is not known.
class EraseUnconfirmedRadio : public SimulatedRadio {
  public:
    using SimulatedRadio::SimulatedRadio;
    // The flag is set before the command is passed on, so the simulated radio takes the erase and
    // then is never idle. Other commands go through unchanged, and a null or one-byte buffer is
    // not looked into.
    uint32_t Dnload(Handle* handle, const uint8_t* buffer, uint32_t count,
                    uint16_t blockNumber) override {
        if (buffer && count >= 2 && buffer[0] == 0x91 && buffer[1] == 0x50)
            Behaviour().neverIdle = true;
        return SimulatedRadio::Dnload(handle, buffer, count, blockNumber);
    }
};

TEST(DockSession, AnEraseTheRadioDoesNotConfirmIsAFailureNotACleared) {
    TestHome home;
    EraseUnconfirmedRadio radio(DockRadio(5003));
    CollectingSink sink;
    DockOptions options;
    options.clearAfterExport = true;
    EXPECT_EQ(Dock(radio, home, sink, options), DockSession::End::Failed);
    EXPECT_TRUE(Erased(radio));
    // The files were verified before the erase was sent, so Verified is reported, but neither
    // Cleared nor Done may follow.
    EXPECT_EQ(sink.Of(DockEvent::Kind::Verified).size(), 1u);
    EXPECT_TRUE(sink.Of(DockEvent::Kind::Cleared).empty());
    EXPECT_TRUE(sink.Of(DockEvent::Kind::Done).empty());
    const auto failed = sink.Of(DockEvent::Kind::Failed);
    ASSERT_EQ(failed.size(), 1u);
    // Compared with the language table's entry, so a change of wording there does not break the
    // test.
    EXPECT_EQ(failed[0].text, theLanguage.GetString(QStringLiteral("IDS_PROMPT_ERASESENT")));
}

TEST(DockSession, ThePasswordComesFromAPrivateFileOnly) {
    const QString id = DockRadioId(5002);
    const struct {
        const char* name;
        QByteArray file; // empty: no file
        int mode;
        DockSession::End end;
        const char* says;
    } rows[] = {
        {"no file", {}, 0600, DockSession::End::Failed, "there is no passwords file"},
        {"others may read it", id.toLatin1() + "=1234\n", 0644, DockSession::End::Failed,
         "its mode 0644 lets others read it"},
        {"no line for the radio", "QVSIM01009999=1234\n", 0600, DockSession::End::Failed,
         "has none for it"},
        {"wrong", "# fleet A\n" + id.toLatin1() + "=5678\n", 0600, DockSession::End::Failed,
         "wrong password"},
        {"right", "\n" + id.toLatin1() + " = 1234\n", 0600, DockSession::End::Done, nullptr},
        {"right, group closed", id.toLatin1() + "=1234\n", 0400, DockSession::End::Done, nullptr},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        TestHome home;
        if (!row.file.isEmpty())
            WritePasswords(home, row.file, row.mode);
        SimulatedRadio radio(DockRadio(5002, 3, QStringLiteral("1234")));
        CollectingSink sink;
        EXPECT_EQ(Dock(radio, home, sink), row.end);
        if (row.says) {
            const auto failed = sink.Of(DockEvent::Kind::Failed);
            ASSERT_EQ(failed.size(), 1u);
            EXPECT_TRUE(failed[0].text.contains(row.says, Qt::CaseInsensitive))
                << failed[0].text.toStdString();
            EXPECT_EQ(failed[0].deviceId, id);
            // The ID, QVSIM01005002, does not contain 1234, so naming the radio in the message
            // cannot trip this check.
            EXPECT_FALSE(failed[0].text.contains("1234")) << "a password was shown";
        }
        // One connection, one password request: a wrong password is never tried again.
        int requests = 0;
        for (const auto& command : radio.Commands())
            requests += command.size() >= 2 && command[0] == 0xA2 && command[1] == 0x41 ? 1 : 0;
        EXPECT_EQ(requests, 1);
    }
}

TEST(DockPasswords, LinesThatAreNoPasswordAreLeftOutByNumberOnly) {
    TestHome home;
    WritePasswords(home, "A=12\nB=123456789\nC=12x4\nno equals sign\nA=99\n=1\n", 0600);
    const DockPasswords passwords = DockPasswords::Load(home.Path());
    EXPECT_TRUE(passwords.Refused().isEmpty());
    EXPECT_EQ(passwords.For("A").value_or(""), "99");
    EXPECT_FALSE(passwords.For("B") || passwords.For("C"));
    ASSERT_EQ(passwords.Warnings().size(), 5);
    EXPECT_TRUE(passwords.Warnings()[0].startsWith("line 2: "));
    for (const QString& warning : passwords.Warnings())
        EXPECT_FALSE(warning.contains("123456789") || warning.contains("12x4") ||
                     warning.contains("99"));
    // A link is not followed, even to a private file.
    TestHome other;
    // Mode 0600 on the target leaves the link as the only reason to refuse.
    WritePasswords(other, "A=12\n", 0600);
    // QFile::link does not overwrite, so the old file must go first.
    QFile::remove(home.File("dock-passwords"));
    QFile::link(other.File("dock-passwords"), home.File("dock-passwords"));
    EXPECT_FALSE(DockPasswords::Load(home.Path()).Refused().isEmpty());
}
