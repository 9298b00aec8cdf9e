#include "CliRadio.h"
#include "StopSignal.h"

#include "app/LoadLanguage.h"
#include "device/RadioConnection.h"
#include "device/RadioFailure.h"
#include "device/TraceWriter.h"
#include "oplog/LogReader.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <iostream>
#include <poll.h>
#include <string>
#include <termios.h>
#include <unistd.h>

const char* const kPasswordRule = "the recording password is 1 to 8 digits (0-9)";

bool IsPasswordText(const QString& text) {
    if (text.isEmpty() || text.size() > 8)
        return false;
    return std::all_of(text.begin(), text.end(), [](QChar c) { return c >= u'0' && c <= u'9'; });
}

// Ctrl+C or a termination request while a command talks to the radio (and does not itself
// listen for a stop) ends the program with 130, but only once the trace so far is in its file:
// the last calls before the stop are the ones a bug report needs.
class TraceInterruptWatch {
  public:
    explicit TraceInterruptWatch(std::shared_ptr<TraceWriter> trace)
        : m_hook([trace] {
              trace->Flush();
              if (const QString error = trace->errorString(); !error.isEmpty())
                  std::fprintf(stderr, "quorvane-cli: %s; the trace is incomplete\n",
                               error.toLocal8Bit().constData());
          }) {}

  private:
    StopSignal::ExitHook m_hook;
};

bool ReadSecretLine(const QString& prompt, QString& line) {
    termios saved{};
    const bool tty = isatty(STDIN_FILENO) && tcgetattr(STDIN_FILENO, &saved) == 0;
    // A stop at the prompt ends the program; the terminal must not stay without echo.
    const StopSignal::ExitHook restore([&] {
        if (tty)
            tcsetattr(STDIN_FILENO, TCSAFLUSH, &saved);
    });
    // A password piped in has nobody to read the prompt, which would only run into the next
    // message on the error stream. The echo goes off first, so nothing typed as soon as the
    // prompt shows can appear.
    if (tty) {
        termios quiet = saved;
        quiet.c_lflag &= tcflag_t(~ECHO);
        tcsetattr(STDIN_FILENO, TCSAFLUSH, &quiet);
        std::fputs(prompt.toLocal8Bit().constData(), stderr);
        std::fflush(stderr);
    }
    // The wait for the line is a poll, so that a stop at the prompt ends the program in every
    // build: the ThreadSanitizer build's runtime runs a signal handler at once in a thread that
    // waits in a poll, but holds it back in one that waits inside the C library's own read.
    pollfd input{STDIN_FILENO, POLLIN, 0};
    while (::poll(&input, 1, -1) < 0 && errno == EINTR) {
    }
    std::string text;
    const bool ok = bool(std::getline(std::cin, text));
    if (tty) {
        tcsetattr(STDIN_FILENO, TCSAFLUSH, &saved);
        std::fputs("\n", stderr);
    }
    line = QString::fromStdString(text);
    std::fill(text.begin(), text.end(), '\0');
    return ok;
}

CliRadio::CliRadio() = default;

CliRadio::~CliRadio() {
    m_interruptWatch.reset();
    usb.reset();
    const QString traceError = source.Close();
    if (m_ctx && !traceError.isEmpty()) {
        m_ctx->err << "quorvane-cli: " << traceError << "; the trace is incomplete" << Qt::endl;
        m_ctx->traceFailed = true;
    }
}

bool CliRadio::Connect(CliContext& ctx, const QString& password) {
    return Handshake(ctx, password, [this](const ConnectRequest& request) {
        image->ResetImage();
        return ConnectRadio(*usb, image->m_radioInfo, image->m_folderIndex, image->m_clusterTable,
                            request);
    });
}

bool CliRadio::ConnectLog(CliContext& ctx, const QString& password, LogImage& log) {
    return Handshake(ctx, password, [this, &log](const ConnectRequest& request) {
        return ConnectLogRadio(*usb, log, request.passwordSetting, request.askPassword);
    });
}

bool CliRadio::Handshake(CliContext& ctx, const QString& password,
                         const std::function<ConnectResult(const ConnectRequest&)>& run) {
    // A second connection in one run talks to the same radio (a simulated one keeps its state).
    m_ctx = &ctx;
    if (!source.library) {
        const TraceRequest trace{
            ctx.options.TraceFileFor(
                theLanguage.GetSetting(QStringLiteral("debug"), QStringLiteral("trace")),
                ctx.programDir),
            ctx.options.traceData, ctx.options.traceAppend};
        source = MakeRadioLibrary(ctx.options.radio,
                                  theLanguage.GetSetting(QStringLiteral("usbdevice")), trace);
        if (!source.library) {
            ctx.err << "quorvane-cli: " << source.error << Qt::endl;
            return false;
        }
        usb = std::make_unique<CPublicUsb>(*source.library);
        usb->SetStopCheck([] { return StopSignal::Requested(); });
        if (source.trace)
            m_interruptWatch = std::make_unique<TraceInterruptWatch>(source.trace);
    }
    ConnectRequest request;
    request.passwordSetting = theLanguage.GetSetting(QStringLiteral("recordpassword"));
    bool notDigits = false;
    request.askPassword = [&]() -> std::optional<QString> {
        if (!password.isEmpty())
            return password;
        QString entry;
        if (!ReadSecretLine(QStringLiteral("Recording password: "), entry))
            return std::nullopt;
        entry = entry.trimmed();
        // The radio would only answer "wrong password" to what no password can be.
        notDigits = !IsPasswordText(entry);
        if (notDigits)
            return std::nullopt;
        return entry;
    };
    const ConnectResult result = run(request);
    if (result == ConnectResult::Ok)
        return true;
    if (notDigits) {
        ctx.err << "quorvane-cli: " << kPasswordRule << Qt::endl;
        return false;
    }
    if (result == ConnectResult::Cancelled) {
        ctx.err << "quorvane-cli: no password given" << Qt::endl;
        return false;
    }
    if (result != ConnectResult::OpenFailed) {
        ReportFailure(ctx, QString(), ConnectMessageKey(result));
        return false;
    }
    ctx.err << "quorvane-cli: " << theLanguage.GetString(ConnectMessageKey(result));
    const QString detail = OpenFailureReason(theLanguage, *source.library);
    if (!detail.isEmpty())
        ctx.err << " (" << detail << ")";
    ctx.err << Qt::endl;
    return false;
}

void CliRadio::ReportFailure(CliContext& ctx, const QString& command, const QString& key,
                             const QString& tail) const {
    ctx.err << "quorvane-cli" << (command.isEmpty() ? QString() : QLatin1Char(' ') + command)
            << ": " << theLanguage.GetString(key);
    if (const QString note = usb ? RadioFailureNote(theLanguage, *usb) : QString(); !note.isEmpty())
        ctx.err << " (" << note << ")";
    ctx.err << tail << Qt::endl;
}

bool CliRadio::ListsEvery(CliContext& ctx, const QString& command, const char* lacks,
                          const QStringList& listed, const QStringList& wanted) {
    for (const QString& name : wanted) {
        if (!listed.contains(name)) {
            ctx.err << "quorvane-cli " << command << ": " << lacks << " \"" << name << "\""
                    << Qt::endl;
            EndConnection(*usb);
            return false;
        }
    }
    return true;
}

void PrintInformation(QTextStream& out, const CatalogueImage& image) {
    PrintInformation(out, {image.GetModelName(), image.GetMcuVersion(), image.GetSerialNumber(),
                           image.GetDeviceId(), image.GetLocalRadioId()});
}

void PrintInformation(QTextStream& out, const std::array<QString, 5>& texts) {
    const char* const tags[] = {"model", "mcu", "serial", "device", "radio-id"};
    for (size_t i = 0; i < texts.size(); ++i)
        out << tags[i] << '\t' << EscapeField(texts[i]) << '\n';
}
