#include "CliContext.h"

#include "catalogue/CatalogueImage.h"
#include "catalogue/WavPaths.h"
#include "playback/WavConverter.h"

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
        !ReadCatalogueRows(image, path, RecordListTexts::FromLanguage(), rows)) {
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
    WavConverter converter(g_state,
                           [appDir](const QString& wav, const QString& recording,
                                    const QString& timeName, const std::function<bool()>& stop) {
                               return DecodeToWav(appDir, wav, recording, timeName, stop);
                           });
    g_state = WavConverter::TASK_IDLE;
    converter.Start({rows, image.m_strDataDir, appDir, image.GetDeviceId()});

    // On a terminal the recording being decoded is one line, rewritten in place; the
    // "converted" lines stay.
    const bool terminal = ::isatty(STDOUT_FILENO) == 1;
    int done = 0;
    WavConverter::Events events;
    events.isChecked = [&ticked](int row) { return ticked[size_t(row)]; };
    events.started = [&](int row) {
        if (!terminal)
            return;
        ctx.out << "\r\033[K[" << done + 1 << '/' << total << "] converting row " << row + 1 << ' '
                << rows.Text(size_t(row), RecordTable::ColTimeName);
        ctx.out.flush();
    };
    events.finished = [&](int, const QString& wavPath, bool decoded, bool) {
        if (terminal)
            ctx.out << "\r\033[K";
        if (decoded) {
            ++done;
            ctx.out << "converted\t" << QDir::toNativeSeparators(wavPath) << '\t'
                    << QFileInfo(wavPath).size() << Qt::endl;
        }
        ctx.out.flush();
    };
    std::signal(SIGINT, OnInterrupt);
    std::signal(SIGTERM, OnInterrupt);
    const WavConverter::Result result = converter.ConvertTickedRecords(events);
    g_state = WavConverter::TASK_IDLE;
    std::signal(SIGINT, SIG_DFL);
    std::signal(SIGTERM, SIG_DFL);

    switch (result.outcome) {
    case WavConverter::Outcome::Done:
        ctx.out << result.converted << " of " << rows.Size() << " recordings converted into "
                << QDir::toNativeSeparators(WavFolder(appDir, image.GetDeviceId())) << Qt::endl;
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
                << rows.Text(size_t(result.failedRow), RecordTable::ColTimeName)
                << "): " << result.reason << Qt::endl;
        return 1;
    }
    return 1;
}
