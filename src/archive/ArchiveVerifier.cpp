/*
 * Walks the archive's rows page by page, hashes each file again under the program directory and
 * sorts every mismatch into one of three problems, which go to the caller's sink and into the
 * counts. A finished or stopped run then leaves one audit entry with those counts, while a failed
 * search returns before any entry is written.
 */
#include "ArchiveVerifier.h"

#include "catalogue/RecordingFile.h"

#include <QDir>
#include <QFileInfo>

QString ArchiveVerifier::ProblemText(Problem problem) {
    switch (problem) {
    case Problem::Missing:
        return QStringLiteral("missing");
    case Problem::Changed:
        return QStringLiteral("changed");
    case Problem::Unreadable:
        return QStringLiteral("unreadable");
    }
    return {};
}

bool ArchiveVerifier::Verify(ArchiveStore& store, const QString& programDir, const Options& options,
                             const ProblemSink& problem, Result& result,
                             const std::function<bool()>& stopRequested, QString* error) {
    result = {};
    ArchiveFilter filter;
    filter.deviceId = options.deviceId;
    const ArchiveActor actor = ArchiveActor::Current();
    const QDir home(programDir);
    bool stopped = false;
    // The rows are read first, a page at a time, and hashed after each page: no query stays
    // open while the disk is read.
    std::optional<ArchiveCursor> after;
    for (;;) {
        std::vector<ArchiveRow> page;
        if (!store.Search(
                filter,
                [&](const ArchiveRow& r) {
                    page.push_back(r);
                    return true;
                },
                after, 1000)) {
            if (error)
                *error = store.errorString();
            return false;
        }
        for (const ArchiveRow& r : page) {
            if (stopRequested && stopRequested()) {
                stopped = true;
                break;
            }
            // Skipped rows stay out of the checked count but still fill the page, so the page
            // length below remains a valid sign of the end.
            if (!options.allHosts && r.host != actor.host)
                continue;
            ++result.checked;
            const QString path = home.filePath(r.recording.path);
            const QFileInfo info(path);
            // exists() follows links, so a dangling link needs the second test: it counts as
            // present and is left to the hash.
            if (!info.exists() && !info.isSymLink()) {
                ++result.missing;
                problem(Problem::Missing, r.recording.path);
                continue;
            }
            uint64_t size = 0;
            const QByteArray digest = HashRegularFile(path, &size);
            if (digest.isEmpty()) {
                ++result.unreadable;
                problem(Problem::Unreadable, r.recording.path);
            } else if (QString::fromLatin1(digest.toHex()) != r.recording.sha256 ||
                       size != r.recording.size) {
                ++result.changed;
                problem(Problem::Changed, r.recording.path);
            }
        }
        // A short page is the last one. With 2000 rows the third page comes back empty and ends
        // the loop here, before back() could be called on it.
        if (stopped || page.size() < 1000)
            break;
        after = ArchiveCursor{page.back().timeValue, page.back().id};
    }
    const ArchiveAudit audit{
        QStringLiteral("verify"), options.deviceId.value_or(QString()),
        QStringLiteral("%1%2 recordings checked, %3 missing, %4 changed, %5 unreadable%6")
            .arg(stopped ? QStringLiteral("stopped: ") : QString())
            .arg(result.checked)
            .arg(result.missing)
            .arg(result.changed)
            .arg(result.unreadable)
            .arg(options.allHosts ? QStringLiteral(", all hosts")
                                  : QStringLiteral(", host ") + actor.host)};
    // A stopped run is recorded too, so this comes before the stop is reported.
    if (!store.AddAudit(audit, actor)) {
        if (error)
            *error = store.errorString();
        return false;
    }
    if (stopped) {
        if (error)
            *error = QStringLiteral("stopped");
        return false;
    }
    // True means that the check ran to its end, not that the files match; result.Bad() tells that.
    return true;
}
