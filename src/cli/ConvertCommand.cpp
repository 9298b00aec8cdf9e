#include "CliContext.h"

#include "app/LoadLanguage.h"
#include "app/ReasonText.h"
#include "catalogue/CatalogueImage.h"
#include "catalogue/WavPaths.h"
#include "playback/WavConverter.h"
#include "vocoder/VocoderList.h"

#include <QDir>
#include <QFileInfo>
#include <algorithm>
#include <csignal>
#include <unistd.h>

namespace {

// The task state the converter polls; Ctrl+C sets it to idle as the Stop button does. A
// lock-free atomic store is safe in a signal handler.
std::atomic<int> g_state{WavConverter::TASK_IDLE};
static_assert(std::atomic<int>::is_always_lock_free);

void OnInterrupt(int) {
    g_state = WavConverter::TASK_IDLE;
}

} // namespace

int RunConvert(CliContext& ctx, const QStringList& args) {
    const char* const usage = "usage: quorvane-cli convert FILE.qvx [--rows N,M-K]";
    QString path, rowSpec;
    for (qsizetype i = 0; i < args.size(); ++i) {
        const QString& a = args[i];
        if (a == QLatin1String("--rows")) {
            if (i + 1 >= args.size()) {
                ctx.err << "quorvane-cli convert: --rows needs a value\n" << usage << Qt::endl;
                return 2;
            }
            rowSpec = args[++i];
        } else if (a.startsWith(QLatin1String("--")) || !path.isEmpty()) {
            ctx.err << "quorvane-cli convert: unexpected \"" << a << "\"\n" << usage << Qt::endl;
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

    CatalogueImage image;
    RecordTable rows;
    if (!QFileInfo(path).isFile() ||
        !ReadCatalogueRows(image, path, RecordListTexts::FromLanguage(theLanguage), rows)) {
        ctx.err << "quorvane-cli convert: cannot open \"" << path << "\"" << Qt::endl;
        return 1;
    }
    QString error;
    const std::vector<bool> ticked = rowSpec.isEmpty()
                                         ? std::vector<bool>(rows.Size(), true)
                                         : ParseRows(rowSpec, int(rows.Size()), error);
    if (!error.isEmpty()) {
        ctx.err << "quorvane-cli convert: " << error << Qt::endl;
        return 2;
    }
    const int total = int(std::count(ticked.begin(), ticked.end(), true));

    const QString appDir = ctx.programDir;
    WavConverter converter(
        g_state, [appDir](const QString& wav, const QString& recording, const QString& timeName,
                          const std::function<bool()>& stop, DecodeStream& stream) {
            return DecodeToWav(appDir, wav, recording, timeName, stop, &stream);
        });
    g_state = WavConverter::TASK_IDLE;
    converter.Start(
        {rows, image.m_strDataDir, appDir, image.GetDeviceId(), ConfiguredVocoders(appDir)});

    // On a terminal the recording being decoded is one line, rewritten in place as its decode
    // goes on; the "converted" lines stay.
    const bool terminal = ::isatty(STDOUT_FILENO) == 1;
    int done = 0;
    qint64 bytes = 0;
    WavConverter::Events events;
    events.isChecked = [&ticked](int row) { return ticked[size_t(row)]; };
    const auto showProgress = [&](int row, int percent) {
        if (!terminal)
            return;
        ctx.out << "\r\033[K[" << done + 1 << '/' << total << "] converting row " << row + 1 << ' '
                << EscapeField(rows.Text(size_t(row), RecordTable::ColTimeName).toString()) << ' '
                << percent << '%';
        ctx.out.flush();
    };
    events.started = [&](int row) { showProgress(row, 0); };
    events.progress = showProgress;
    events.finished = [&](int, const QString& wavPath, bool decoded, bool) {
        if (terminal)
            ctx.out << "\r\033[K";
        if (decoded) {
            ++done;
            const qint64 size = QFileInfo(wavPath).size();
            bytes += size;
            ctx.out << "converted\t" << EscapeField(QDir::toNativeSeparators(wavPath)) << '\t'
                    << size << Qt::endl;
        }
        ctx.out.flush();
    };
    events.vocoderFailed = [&](const QString& vocoder, const QString& reason) {
        if (terminal)
            ctx.out << "\r\033[K";
        ctx.out.flush();
        ctx.err << "quorvane-cli convert: vocoder " << vocoder << " failed (" << reason
                << "); its recordings go to the others" << Qt::endl;
    };
    std::signal(SIGINT, OnInterrupt);
    std::signal(SIGTERM, OnInterrupt);
    const WavConverter::Result result = converter.ConvertTickedRecords(events);
    g_state = WavConverter::TASK_IDLE;
    std::signal(SIGINT, SIG_DFL);
    std::signal(SIGTERM, SIG_DFL);

    switch (result.outcome) {
    case WavConverter::Outcome::Done:
        ctx.out << "finished\t" << result.converted << " of " << total << " recordings\t" << bytes
                << " bytes\t"
                << EscapeField(QDir::toNativeSeparators(WavFolder(appDir, image.GetDeviceId())))
                << Qt::endl;
        return 0;
    case WavConverter::Outcome::NoDeviceId:
        ctx.err << "quorvane-cli convert: the catalogue names no radio (its device ID is empty)"
                << Qt::endl;
        return 1;
    case WavConverter::Outcome::Stopped:
        ctx.err << "quorvane-cli convert: stopped after " << result.converted << " of " << total
                << " recordings; the unfinished WAV file was deleted" << Qt::endl;
        return 130;
    case WavConverter::Outcome::Failed:
        ctx.err << "quorvane-cli convert: row " << result.failedRow + 1 << " ("
                << EscapeField(
                       rows.Text(size_t(result.failedRow), RecordTable::ColTimeName).toString())
                << "): " << OnOneLine(result.reason) << Qt::endl;
        return 1;
    }
    return 1;
}
