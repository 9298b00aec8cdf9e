#include "ArchiveDockHook.h"

#include "ArchiveOfExport.h"
#include "ArchiveStore.h"

void ArchiveDockHook::Exported(const ExportReport& report, bool verified) {
    // A verify that failed leaves the files as the radio gave them, hashed as they came: they are
    // indexed all the same, and a later verify finds the file that changed.
    (void)verified;
    QStringList notes;
    QString problem;
    // The export has just ended: its end is now.
    const bool indexed = IndexEndedExport(m_programDir, report, ExportResult::Done,
                                          QStringLiteral("dock"), ArchiveNow(), notes, &problem);
    if (!m_said)
        return;
    std::lock_guard lock(m_mutex);
    for (const QString& note : notes)
        m_said(note);
    if (!indexed)
        m_said(problem);
}
