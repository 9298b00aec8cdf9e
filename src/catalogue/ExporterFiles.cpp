// The export's care for what is already on disk: the file names of recordings that share a time
// name, leftovers of killed exports, the catalogue it replaces, the manifest, and the WAV files
// that no longer match their recordings.
#include "ExportManifest.h"
#include "Exporter.h"
#include "WavPaths.h"
#include "app/AtomicFile.h"
#include "app/RegularFile.h"
#include "app/SafeName.h"
#include "device/Bytes.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Far beyond any catalogue a radio can fill (its index and 96 bytes for each of a few hundred
// thousand recordings), so a larger file there is not one to compare or keep.
constexpr int64_t kMaxCatalogueBytes = int64_t(256) << 20;
// Recordings of one folder and one time name; more is no radio's catalogue.
constexpr uint32_t kMaxCopies = 99999;

// A recording's file name as the export makes it; the temporaries AtomicFile makes beside
// files are "." + name + "." + up to seven base-36 digits.
const QString kRecordingName = QStringLiteral("20[0-9]{12,20}(?:-[0-9]{1,5})?");
const QString kTemporarySuffix = QStringLiteral("\\.[0-9a-z]{1,7}");

// The paths, "<folder>/<file name>", of the recordings a .qvx catalogue lists.
QSet<QString> CatalogueFiles(const QByteArray& qvx) {
    QSet<QString> files;
    if (qvx.size() < qsizetype(CatalogueImage::kInfoSize))
        return files;
    const std::span<const uint8_t> bytes(reinterpret_cast<const uint8_t*>(qvx.constData()),
                                         size_t(qvx.size()));
    const auto info = bytes.first(CatalogueImage::kInfoSize);
    const uint32_t indexBytes = RadioInfo::GetModelParameters(info).indexBytes;
    const RecordDecoder decoder(info);
    const uint64_t count = CatalogueImage::EntryCount(uint64_t(qvx.size()), indexBytes);
    for (uint64_t e = 0; e < count; ++e) {
        const auto entry = bytes.subspan(CatalogueImage::kInfoSize + indexBytes +
                                             size_t(e) * CatalogueImage::kEntrySize,
                                         CatalogueImage::kEntrySize);
        const QString timeName = decoder.GetTimeName(entry.subspan(32, 64));
        if (timeName.isEmpty())
            continue;
        const QString folder = IsBlankName(entry, 0) ? QString() : ReadUtf16Text(entry, 0, 10);
        files.insert(
            SafePathComponent(folder) + QLatin1Char('/') +
            SafePathComponent(RecordingFileName(timeName, ReadU32(entry, kEntryCopyOffset))));
    }
    return files;
}

// True when path is free for the recording with this header: nothing there, or a regular
// file that starts with the same header (the same recording, exported before).
bool FreeFor(const QString& path, std::span<const uint8_t> header) {
    const QByteArray name = QFile::encodeName(path);
    struct stat st {};
    if (::lstat(name.constData(), &st) != 0)
        return errno == ENOENT;
    if (!S_ISREG(st.st_mode) || st.st_size < 64)
        return false;
    const int fd = ::open(name.constData(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        return false;
    std::array<uint8_t, 64> head{};
    const bool same = ::read(fd, head.data(), head.size()) == ssize_t(head.size()) &&
                      std::memcmp(head.data(), header.data(), head.size()) == 0;
    ::close(fd);
    return same;
}

QString KeptCataloguePattern(const QString& safeId) {
    return QRegularExpression::escape(safeId) + QStringLiteral("-[0-9]{8}-[0-9]{6}(?:-[0-9]+)?");
}

} // namespace

bool Exporter::FileNameFor(const QString& folderDir, const QString& timeName, uint32_t& copy,
                           QString& path) {
    QSet<QString>& taken = m_taken[folderDir];
    for (uint32_t n = 1; n <= kMaxCopies; ++n) {
        const QString name = SafePathComponent(RecordingFileName(timeName, n));
        if (taken.contains(name))
            continue;
        const QString candidate = QDir(folderDir).filePath(name);
        if (!FreeFor(candidate, m_image.Header()))
            continue;
        taken.insert(name);
        copy = n == 1 ? 0 : n;
        path = candidate;
        return true;
    }
    m_error = QStringLiteral("%1: more than %2 recordings of the time name %3")
                  .arg(folderDir)
                  .arg(kMaxCopies)
                  .arg(timeName);
    return false;
}

void Exporter::RemoveStaleTemporaries() const {
    const QRegularExpression catalogueTemporary(QStringLiteral("^\\.(?:%1|%2)\\.(?:qvx|sha256)%3$")
                                                    .arg(QRegularExpression::escape(m_safeId),
                                                         KeptCataloguePattern(m_safeId),
                                                         kTemporarySuffix));
    // The same for every radio: compiled once.
    static const QRegularExpression recordingTemporary(
        QStringLiteral("^\\.%1%2$").arg(kRecordingName, kTemporarySuffix));
    const QDir dir(m_report.exportDir);
    const auto filters = QDir::Files | QDir::Dirs | QDir::Hidden | QDir::System |
                         QDir::NoDotAndDotDot | QDir::NoSymLinks;
    for (const QFileInfo& entry : dir.entryInfoList(filters)) {
        if (entry.isFile() && catalogueTemporary.match(entry.fileName()).hasMatch()) {
            QFile::remove(entry.absoluteFilePath());
        } else if (entry.isDir()) {
            for (const QFileInfo& file :
                 QDir(entry.absoluteFilePath())
                     .entryInfoList(QDir::Files | QDir::Hidden | QDir::System | QDir::NoSymLinks)) {
                if (recordingTemporary.match(file.fileName()).hasMatch())
                    QFile::remove(file.absoluteFilePath());
            }
        }
    }
}

QSet<QString> Exporter::KeptCatalogueFiles(const QString& except) const {
    const QRegularExpression kept(QStringLiteral("^%1\\.qvx$").arg(KeptCataloguePattern(m_safeId)));
    QSet<QString> files;
    for (const QFileInfo& entry :
         QDir(m_report.exportDir).entryInfoList(QDir::Files | QDir::NoSymLinks)) {
        if (!kept.match(entry.fileName()).hasMatch() || entry.absoluteFilePath() == except)
            continue;
        QByteArray bytes;
        if (ReadRegularFile(entry.absoluteFilePath(), kMaxCatalogueBytes, bytes))
            files.unite(CatalogueFiles(bytes));
    }
    return files;
}

bool Exporter::WriteManifest() {
    std::vector<ManifestLine> lines;
    lines.reserve(m_report.recordings.size());
    for (const ExportedRecording& rec : m_report.recordings)
        lines.push_back({rec.sha256, rec.relativePath.mid(m_safeId.size() + 1)});
    const QString path = ManifestPath(m_report.exportDir, m_safeId);
    if (!WriteExportManifest(path, lines, &m_error))
        return false;
    m_report.manifestPath = path;
    return true;
}

void Exporter::EndFailedCatalogue() {
    // A catalogue already there stays as it was; without one, the recordings saved before the
    // failure are listed so they can be opened. A failure to write that is not reported over
    // the failure that ended the export.
    const QString& path = m_report.cataloguePath;
    if (m_progress.saved > 0 && !QFileInfo::exists(path) && !QFileInfo(path).isSymLink()) {
        const QString error = m_error;
        m_report.catalogueWritten = m_qvx.Close() && WriteManifest();
        m_error = error;
    } else {
        m_qvx.Cancel();
    }
}

bool Exporter::CommitCatalogue() {
    const QString& path = m_report.cataloguePath;
    QByteArray earlier;
    QString problem;
    const bool hadEarlier = QFileInfo::exists(path);
    if (hadEarlier && !ReadRegularFile(path, kMaxCatalogueBytes, earlier, &problem)) {
        m_error = QStringLiteral("%1: %2").arg(path, problem);
        m_qvx.Cancel();
        return false;
    }
    // The catalogue being replaced may list recordings the new one does not (folders left out
    // this time, or erased from the radio since). It is kept under the time it was written, with
    // its manifest, unless every recording it lists is listed elsewhere already.
    QString keptManifest;
    if (hadEarlier && earlier != m_qvx.Bytes()) {
        QSet<QString> only = CatalogueFiles(earlier);
        for (const ExportedRecording& rec : m_report.recordings)
            only.remove(rec.relativePath.mid(m_safeId.size() + 1));
        if (!only.isEmpty())
            only.subtract(KeptCatalogueFiles());
        if (!only.isEmpty()) {
            const QFileInfo info(path);
            const QString stem = info.completeBaseName() + QLatin1Char('-') +
                                 info.lastModified().toString(QStringLiteral("yyyyMMdd-hhmmss"));
            QString kept = info.dir().filePath(stem + QStringLiteral(".qvx"));
            for (int n = 2; QFileInfo::exists(kept) || QFileInfo(kept).isSymLink(); ++n)
                kept = info.dir().filePath(QStringLiteral("%1-%2.qvx").arg(stem).arg(n));
            if (!AtomicFile::WriteWhole(kept, earlier, &m_error)) {
                m_qvx.Cancel();
                return false;
            }
            QByteArray manifest;
            if (ReadRegularFile(ManifestPath(m_report.exportDir, m_safeId), kMaxCatalogueBytes,
                                manifest)) {
                keptManifest = kept.chopped(4) + QStringLiteral(".sha256");
                if (!AtomicFile::WriteWhole(keptManifest, manifest, &m_error)) {
                    QFile::remove(kept);
                    m_qvx.Cancel();
                    return false;
                }
            }
            m_report.keptCatalogue = kept;
            m_report.keptOnlyRecordings = uint64_t(only.size());
        }
    }
    // The same catalogue again is left as it was, with its time: the name a later export keeps
    // it under is that of the export that wrote it.
    if (hadEarlier && earlier == m_qvx.Bytes()) {
        m_qvx.Cancel();
        m_report.catalogueWritten = true;
        return WriteManifest();
    }
    if (!m_qvx.Close()) {
        m_error = QStringLiteral("%1: %2").arg(path, m_qvx.ErrorString());
        if (!m_report.keptCatalogue.isEmpty()) {
            // The earlier catalogue is still in its place.
            QFile::remove(m_report.keptCatalogue);
            if (!keptManifest.isEmpty())
                QFile::remove(keptManifest);
            m_report.keptCatalogue.clear();
            m_report.keptOnlyRecordings = 0;
        }
        return false;
    }
    m_report.catalogueWritten = true;
    return WriteManifest();
}

void Exporter::ClearWavFiles(bool catalogueReplaced) {
    if (m_changed.isEmpty() && !catalogueReplaced)
        return;
    const QString root = WavFolder(m_appDir, m_report.deviceId);
    const QFileInfo rootInfo(root);
    if (!rootInfo.isSymLink() && !rootInfo.isDir())
        return;
    // What some catalogue of the radio still lists keeps its WAV, unless this export changed it.
    QSet<QString> listed;
    if (catalogueReplaced) {
        listed = KeptCatalogueFiles();
        for (const ExportedRecording& rec : m_report.recordings)
            listed.insert(rec.relativePath.mid(m_safeId.size() + 1));
    }
    const QRegularExpression wavName(QStringLiteral("^(%1)\\.wav$").arg(kRecordingName));
    std::vector<QString> doomedFiles, doomedLinks;
    QSet<QString> touched;
    const auto entries = QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot;
    // Reading through a linked folder is harmless; only deleting through one is not.
    for (const QFileInfo& sub : QDir(root).entryInfoList(QDir::Dirs | QDir::Hidden | QDir::System |
                                                         QDir::NoDotAndDotDot)) {
        if (!IsPlainFileName(sub.fileName()))
            continue;
        for (const QFileInfo& file : QDir(sub.absoluteFilePath()).entryInfoList(entries)) {
            const QRegularExpressionMatch m = wavName.match(file.fileName());
            if (!m.hasMatch() || (file.isDir() && !file.isSymLink()))
                continue;
            const QString recording = sub.fileName() + QLatin1Char('/') + m.captured(1);
            if (!m_changed.contains(recording) &&
                (!catalogueReplaced || listed.contains(recording)))
                continue;
            if (sub.isSymLink()) {
                doomedLinks.push_back(sub.absoluteFilePath());
                break;
            }
            doomedFiles.push_back(file.absoluteFilePath());
            touched.insert(sub.fileName());
        }
    }
    if (doomedFiles.empty() && doomedLinks.empty())
        return;
    if (rootInfo.isSymLink()) {
        // Whatever the link points to is not the program's to delete: the link itself goes, and
        // the next conversion starts a folder of our own.
        QFile::remove(root);
        return;
    }
    // QFile::remove takes a link away itself, never what it points to.
    for (const QString& path : doomedFiles)
        QFile::remove(path);
    for (const QString& path : doomedLinks)
        QFile::remove(path);
    const QDir rootDir(root);
    for (const QString& sub : touched)
        rootDir.rmdir(sub); // only when it is empty now
    QFileInfo(root).dir().rmdir(rootInfo.fileName());
}
