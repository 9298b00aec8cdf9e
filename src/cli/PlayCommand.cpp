#include "CliContext.h"
#include "CliRadio.h"

#include "app/LoadLanguage.h"
#include "app/ReasonText.h"
#include "audio/QtWaveOut.h"
#include "catalogue/CatalogueImage.h"
#include "playback/PlaybackEngine.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QSocketNotifier>
#include <QThread>
#include <csignal>
#include <cstdio>
#include <thread>
#include <unistd.h>

namespace {

int g_interruptPipe[2] = {-1, -1};

void OnInterrupt(int) {
    const char byte = 1;
    [[maybe_unused]] const ssize_t n = ::write(g_interruptPipe[1], &byte, 1);
}

// Playback's host on the command line: the main thread's event loop stands in for the window,
// and the play state of each recording is one line, rewritten in place on a terminal.
class CliPlaybackHost : public PlaybackHost {
  public:
    CliPlaybackHost(CliContext& ctx, const RecordTable& rows, std::vector<bool> ticked)
        : m_ctx(ctx), m_rows(rows), m_ticked(std::move(ticked)),
          m_terminal(::isatty(STDOUT_FILENO) == 1),
          m_played(theLanguage.GetString(QStringLiteral("IDS_PROMPT_PLAYED"))) {}

    bool failed = false;

    void Post(std::function<void()> f) override {
        QMetaObject::invokeMethod(&m_context, std::move(f), Qt::QueuedConnection);
    }
    bool IsChecked(int row) const override { return m_ticked[size_t(row)]; }
    void ShowError(const QString& text) override {
        auto show = [this, text] {
            EndLine();
            failed = true;
            m_ctx.err << "quorvane-cli play: " << OnOneLine(text) << Qt::endl;
        };
        // A stop on the radio reports from the main thread itself.
        if (QThread::currentThread() == m_context.thread())
            show();
        else
            QMetaObject::invokeMethod(&m_context, show, Qt::BlockingQueuedConnection);
    }
    void ProcessPending() override { QCoreApplication::processEvents(); }
    void ClearPlayStatus() override {}
    void SetPlayStatus(int row, const QString& text) override {
        if (row != m_row) {
            m_row = row;
            m_decoding.clear();
        }
        if (text.isEmpty())
            return;
        m_status = text;
        Show(text == m_played);
    }
    // While a recording is decoded as it plays, how far the decode is shows after its state.
    void SetConvertedText(int row, const QString& text) override {
        if (row != m_row) {
            m_row = row;
            m_status = text;
        }
        m_decoding = text;
        Show(false);
    }
    void UpdateConvertedState(int row, bool) override {
        if (row == m_row && !m_decoding.isEmpty()) {
            m_decoding.clear();
            Show(false);
        }
    }
    void ApplyLayout(Layout) override {}
    // Leaves the last state on its own line (a stop or a pause ends the run halfway).
    void EndLine() {
        if (m_open)
            m_ctx.out << Qt::endl;
        m_open = false;
    }
    QObject& Context() { return m_context; }

  private:
    void Show(bool played) {
        if (m_row < 0 || (!m_terminal && !played))
            return;
        QString line =
            QStringLiteral("%1\t%2\t%3\t%4")
                .arg(m_row + 1)
                .arg(EscapeField(m_rows.Text(size_t(m_row), RecordTable::ColTimeName)))
                .arg(m_rows.Text(size_t(m_row), RecordTable::ColDuration), EscapeField(m_status));
        if (!m_decoding.isEmpty() && m_decoding != m_status)
            line += QLatin1Char('\t') + EscapeField(m_decoding);
        if (!m_terminal) {
            m_ctx.out << line << Qt::endl;
            return;
        }
        m_ctx.out << "\r\033[K" << line;
        m_open = true;
        if (played)
            EndLine();
        m_ctx.out.flush();
    }

    CliContext& m_ctx;
    const RecordTable& m_rows;
    std::vector<bool> m_ticked;
    bool m_terminal;
    bool m_open = false;
    QString m_played;
    int m_row = -1;
    QString m_status, m_decoding;
    QObject m_context;
};

} // namespace

int RunPlay(CliContext& ctx, const QStringList& args) {
    const char* const usage = "usage: quorvane-cli play FILE.qvx [--rows N,M-K] [--on pc|radio]";
    QString path, rowSpec;
    bool onRadio = false;
    for (qsizetype i = 0; i < args.size(); ++i) {
        const QString& a = args[i];
        if (a == QLatin1String("--rows") || a == QLatin1String("--on")) {
            if (i + 1 >= args.size()) {
                ctx.err << "quorvane-cli play: " << a << " needs a value\n" << usage << Qt::endl;
                return 2;
            }
            const QString value = args[++i];
            if (a == QLatin1String("--rows")) {
                rowSpec = value;
            } else if (value == QLatin1String("radio") || value == QLatin1String("pc")) {
                onRadio = value == QLatin1String("radio");
            } else {
                ctx.err << "quorvane-cli play: --on takes pc or radio, not \"" << value << "\""
                        << Qt::endl;
                return 2;
            }
        } else if (a.startsWith(QLatin1String("--")) || !path.isEmpty()) {
            ctx.err << "quorvane-cli play: unexpected \"" << a << "\"\n" << usage << Qt::endl;
            return 2;
        } else {
            path = a;
        }
    }
    if (path.isEmpty()) {
        ctx.err << usage << Qt::endl;
        return 2;
    }
    if (!ctx.InitLanguage())
        return 1;

    auto image = std::make_unique<CatalogueImage>();
    RecordTable rows;
    if (!QFileInfo(path).isFile() ||
        !ReadCatalogueRows(*image, path, RecordListTexts::FromLanguage(theLanguage), rows)) {
        ctx.err << "quorvane-cli play: cannot open \"" << path << "\"" << Qt::endl;
        return 1;
    }
    QString error;
    std::vector<bool> ticked = rowSpec.isEmpty() ? std::vector<bool>(rows.Size(), true)
                                                 : ParseRows(rowSpec, int(rows.Size()), error);
    if (!error.isEmpty()) {
        ctx.err << "quorvane-cli play: " << error << Qt::endl;
        return 2;
    }
    CliRadio radio;
    if (onRadio && !radio.Connect(ctx, QString()))
        return 1;
    if (const QString why = onRadio ? QString() : QtWaveOut::CheckDefaultDevice(); !why.isEmpty()) {
        ctx.err << "quorvane-cli play: cannot play: " << why << Qt::endl;
        return 1;
    }

    CliPlaybackHost host(ctx, rows, std::move(ticked));
    QtWaveOut out;
    std::atomic<int> state{PlaybackEngine::TASK_IDLE};
    const QString appDir = ctx.programDir;
    PlaybackEngine engine(state, host, out, theLanguage,
                          [appDir](const QString& wav, const QString& recording,
                                   const QString& timeName, const std::function<bool()>& stop,
                                   DecodeStream& stream) {
                              return DecodeToWav(appDir, wav, recording, timeName, stop, &stream);
                          });

    if (onRadio)
        engine.SetRadioChannel(radio.usb.get());

    // Ctrl+C is the Stop button: the worker sees it at its next poll and the output is closed.
    bool interrupted = false;
    if (::pipe(g_interruptPipe) != 0) {
        ctx.err << "quorvane-cli play: cannot watch for Ctrl+C" << Qt::endl;
        return 1;
    }
    QSocketNotifier notifier(g_interruptPipe[0], QSocketNotifier::Read);
    QObject::connect(&notifier, &QSocketNotifier::activated, &host.Context(), [&] {
        char byte;
        [[maybe_unused]] const ssize_t n = ::read(g_interruptPipe[0], &byte, 1);
        interrupted = true;
        engine.Stop();
    });
    std::signal(SIGINT, OnInterrupt);
    std::signal(SIGTERM, OnInterrupt);

    engine.Play(onRadio ? PlaybackEngine::TASK_PLAY_RADIO : PlaybackEngine::TASK_PLAY_PC,
                {rows, image->m_strDataDir, appDir, image->GetDeviceId(),
                 image->GetModelFamily() == QLatin1String("DPMR")});
    std::thread worker([&] {
        engine.PlayThreadProc();
        state = PlaybackEngine::TASK_IDLE;
        host.Post([] { QCoreApplication::quit(); });
    });
    QCoreApplication::exec();
    worker.join();
    std::signal(SIGINT, SIG_DFL);
    std::signal(SIGTERM, SIG_DFL);
    QCoreApplication::processEvents(); // the close the worker asked for on a stop
    engine.ReleaseOutput();
    host.EndLine();
    ctx.out.flush();
    ::close(g_interruptPipe[0]);
    ::close(g_interruptPipe[1]);
    if (interrupted) {
        ctx.err << "quorvane-cli play: stopped" << Qt::endl;
        return 130;
    }
    return host.failed ? 1 : 0;
}
