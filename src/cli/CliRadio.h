#pragma once

#include "CliCommand.h"

#include "catalogue/CatalogueImage.h"
#include "device/PublicUsb.h"
#include "device/RadioConnection.h"
#include "oplog/LogImage.h"
#include "sim/RadioFactory.h"

#include <functional>
#include <memory>

class TraceInterruptWatch;

// A connected radio for a CLI command: the chosen backend, its channel and the catalogue image.
struct CliRadio {
    RadioConnectionSource source;
    std::unique_ptr<CPublicUsb> usb;
    std::unique_ptr<CatalogueImage> image = std::make_unique<CatalogueImage>();

    CliRadio();
    CliRadio(const CliRadio&) = delete;
    CliRadio& operator=(const CliRadio&) = delete;
    // Finishes and closes the transfer trace before the command returns; when it could not be
    // written whole, says so and marks the context, so the command cannot end with status 0.
    ~CliRadio();

    // Connects with the handshake of the main window. password: the --password value, or
    // empty to ask on the terminal (without echo) when the radio wants one. Connecting again
    // reuses the radio of the first connection.
    bool Connect(CliContext& ctx, const QString& password);
    // The same with the log window's handshake, into a log image.
    bool ConnectLog(CliContext& ctx, const QString& password, LogImage& log);
    // Prints "quorvane-cli COMMAND: " and the text of key on the error stream, with the note
    // that the radio was pulled out when it was, then tail.
    void ReportFailure(CliContext& ctx, const QString& command, const QString& key,
                       const QString& tail = {}) const;
    // True when the radio lists every name asked for. Otherwise prints "quorvane-cli COMMAND:
    // LACKS "NAME"" for the first one it does not, ends the connection and returns false.
    bool ListsEvery(CliContext& ctx, const QString& command, const char* lacks,
                    const QStringList& listed, const QStringList& wanted);

  private:
    CliContext* m_ctx = nullptr;
    std::unique_ptr<TraceInterruptWatch> m_interruptWatch;
    bool Handshake(CliContext& ctx, const QString& password,
                   const std::function<ConnectResult(const ConnectRequest&)>& run);
};

// What the radio takes as a recording password: 1 to 8 digits, as the window's prompt allows.
bool IsPasswordText(const QString& text);
extern const char* const kPasswordRule; // that rule as a sentence for the operator

// Reads one line without echoing it, with a prompt when it comes from a terminal; false at end
// of input.
bool ReadSecretLine(const QString& prompt, QString& line);

// The options of a command that connects to the radio.
inline constexpr CliOption kPasswordOption{.name = "--password",
                                           .value = CliValue::Password,
                                           .valueName = "DIGITS",
                                           .help = "the recording password, instead of asking"};
inline constexpr CliOption kFoldersOption{.name = "--folders",
                                          .value = CliValue::Names,
                                          .valueName = "NAME,...",
                                          .help = "only the folders of these names"};
