#include "CliCatalogue.h"
#include "CliRadio.h"
#include "StopSignal.h"

#include "app/LoadLanguage.h"
#include "app/QueuedCall.h"
#include "app/ReasonText.h"
#include "audio/QtWaveOut.h"
#include "catalogue/CatalogueImage.h"
#include "playback/PlaybackEngine.h"

#include <QCoreApplication>
#include <QThread>
#include <thread>
#include <unistd.h>

namespace {

// Playback's host on the command line: the main thread's event loop stands in for the window,
// and the play state of each recording is one line, rewritten in place on a terminal.
class CliPlaybackHost : public PlaybackHost {
  public:
    CliPlaybackHost(CliContext& ctx, const RecordTable& rows, std::vector<bool> ticked)
        : m_ctx(ctx), m_rows(rows), m_ticked(std::move(ticked)),
          m_terminal(::isatty(STDOUT_FILENO) == 1),
          m_played(theLanguage.GetString(QStringLiteral("IDS_PROMPT_PLAYED"))) {}

    bool failed = false;

    void Post(std::function<void()> f) override { QueuedCall::Post(&m_context, std::move(f)); }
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
            QueuedCall::Blocking(&m_context, show);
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

// Runs the playback the engine was given on a worker, with the main thread's event loop standing
// in for the window's; Ctrl+C is the Stop button. Returns the exit status.
int PlayToTheEnd(CliContext& ctx, PlaybackEngine& engine, CliPlaybackHost& host,
                 std::atomic<int>& state) {
    bool interrupted = false;
    const StopSignal stop([&] {
        host.Post([&] {
            interrupted = true;
            engine.Stop();
        });
    });
    std::thread worker([&] {
        engine.PlayThreadProc();
        state = PlaybackEngine::TASK_IDLE;
        host.Post([] { QCoreApplication::quit(); });
    });
    QCoreApplication::exec();
    worker.join();
    QCoreApplication::processEvents(); // the close the worker asked for on a stop
    engine.ReleaseOutput();
    host.EndLine();
    ctx.out.flush();
    if (interrupted) {
        ctx.err << "quorvane-cli play: stopped" << Qt::endl;
        return 130;
    }
    return host.failed ? 1 : 0;
}

int RunPlay(CliContext& ctx, const CliArgs& args) {
    TickedCatalogue catalogue;
    if (const int status = catalogue.Open(ctx, QStringLiteral("play"), args))
        return status;
    const bool onRadio = args.Value("--on") == QLatin1String("radio");
    CliRadio radio;
    if (onRadio && !radio.Connect(ctx, QString()))
        return 1;
    if (const QString why = onRadio ? QString() : QtWaveOut::CheckDefaultDevice(); !why.isEmpty()) {
        ctx.err << "quorvane-cli play: cannot play: " << why << Qt::endl;
        return 1;
    }
    CliPlaybackHost host(ctx, catalogue.rows, catalogue.ticked);
    QtWaveOut out;
    std::atomic<int> state{PlaybackEngine::TASK_IDLE};
    PlaybackEngine engine(state, host, out, theLanguage, DecodeIn(ctx.programDir));
    if (onRadio)
        engine.SetRadioChannel(radio.usb.get());
    const CatalogueImage& image = *catalogue.image;
    engine.Play(onRadio ? PlaybackEngine::TASK_PLAY_RADIO : PlaybackEngine::TASK_PLAY_PC,
                {catalogue.rows, image.m_strDataDir, ctx.programDir, image.GetDeviceId(),
                 image.GetModelFamily() == QLatin1String("DPMR")});
    return PlayToTheEnd(ctx, engine, host, state);
}

const CliOption kOptions[] = {
    kRowsOption,
    {.name = "--on",
     .value = CliValue::Choice,
     .choices = "pc|radio",
     .help = "where it sounds: the default audio output or the connected radio's speaker"}};
const CliArgument kArguments[] = {kCatalogueArgument};

} // namespace

extern const CliCommand kPlayCommand{
    .name = "play",
    .summary = "play the recordings of a catalogue (all, or the rows named as `list` numbers "
               "them)\nthrough the default audio output, or with --on radio on the connected "
               "radio's speaker;\nCtrl+C stops",
    .options = kOptions,
    .arguments = kArguments,
    .run = RunPlay};
