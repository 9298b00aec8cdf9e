#include "DockVerify.h"

#include "catalogue/CatalogueImage.h"
#include "catalogue/Exporter.h"

#include <QCryptographicHash>
#include <QFile>
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

struct FileDigest {
    bool read = false;
    QString problem;
    uint64_t size = 0;
    QByteArray sha256;
};

// The file as it is on the disk now: never a link followed, never a FIFO waited on.
FileDigest Digest(const QString& path, const std::function<bool()>& stop, bool& stopped) {
    FileDigest d;
    const int fd =
        ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
    if (fd < 0) {
        d.problem =
            errno == ENOENT
                ? QStringLiteral("%1 is missing").arg(path)
                : QStringLiteral("%1: %2").arg(path, QString::fromLocal8Bit(std::strerror(errno)));
        return d;
    }
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        d.problem = QStringLiteral("%1 is not a regular file").arg(path);
        return d;
    }
    QCryptographicHash hash(QCryptographicHash::Sha256);
    std::vector<char> buffer(size_t(1) << 16);
    for (;;) {
        if (stop && stop()) {
            stopped = true;
            break;
        }
        const ssize_t n = ::read(fd, buffer.data(), buffer.size());
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            d.problem =
                QStringLiteral("%1: %2").arg(path, QString::fromLocal8Bit(std::strerror(errno)));
            break;
        }
        if (n == 0) {
            d.read = true;
            break;
        }
        hash.addData(QByteArrayView(buffer.data(), n));
        d.size += uint64_t(n);
    }
    ::close(fd);
    d.sha256 = hash.result();
    return d;
}

} // namespace

VerifyResult VerifyExport(const ExportReport& report, const std::function<bool()>& stopRequested) {
    VerifyResult result;
    for (const ExportedRecording& recording : report.recordings) {
        const FileDigest d = Digest(recording.path, stopRequested, result.stopped);
        if (result.stopped)
            return result;
        if (!d.read) {
            result.problem = d.problem;
            return result;
        }
        if (d.size != recording.size) {
            result.problem = QStringLiteral("%1 holds %2 bytes, the radio gave %3")
                                 .arg(recording.path)
                                 .arg(d.size)
                                 .arg(recording.size);
            return result;
        }
        if (d.sha256 != recording.sha256) {
            result.problem =
                QStringLiteral("%1 differs from what the radio gave (SHA-256 %2, expected %3)")
                    .arg(recording.path, QString::fromLatin1(d.sha256.toHex()),
                         QString::fromLatin1(recording.sha256.toHex()));
            return result;
        }
        ++result.files;
        result.bytes += d.size;
    }

    // The catalogue as a later Open File or `list` will see it.
    CatalogueImage image;
    struct Entry {
        QString folder;
        std::array<uint8_t, 64> header;
    };
    std::vector<Entry> entries;
    CatalogueImage::ReadHooks hooks;
    hooks.perEntry = [&](const QString& folderName) {
        Entry& e = entries.emplace_back();
        e.folder = folderName;
        std::copy_n(image.m_recordHeader.begin(), 64, e.header.begin());
        return stopRequested && stopRequested();
    };
    if (!image.ReadCatalogueFile(report.cataloguePath, hooks)) {
        result.problem =
            QStringLiteral("the catalogue %1 cannot be opened").arg(report.cataloguePath);
        return result;
    }
    if (stopRequested && stopRequested()) {
        result.stopped = true;
        return result;
    }
    if (image.GetDeviceId() != report.deviceId) {
        result.problem = QStringLiteral("the catalogue %1 names the radio %2, not %3")
                             .arg(report.cataloguePath, image.GetDeviceId(), report.deviceId);
        return result;
    }
    // Entries with an empty time name are no recordings; the reader lists them all the same.
    const RecordDecoder decoder = image.Decoder();
    std::erase_if(entries, [&](const Entry& e) { return decoder.GetTimeName(e.header).isEmpty(); });
    if (entries.size() != report.recordings.size()) {
        result.problem = QStringLiteral("the catalogue %1 lists %2 recordings, the export saved %3")
                             .arg(report.cataloguePath)
                             .arg(entries.size())
                             .arg(report.recordings.size());
        return result;
    }
    for (size_t i = 0; i < entries.size(); ++i) {
        const ExportedRecording& r = report.recordings[i];
        // The file's own first 64 bytes are covered by its SHA-256 above.
        if (entries[i].folder != r.folder || entries[i].header != r.header) {
            result.problem = QStringLiteral("entry %1 of the catalogue %2 does not match %3")
                                 .arg(i + 1)
                                 .arg(report.cataloguePath, r.path);
            return result;
        }
    }
    result.passed = true;
    return result;
}
