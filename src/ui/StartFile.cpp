#include "StartFile.h"

#include <QFile>
#include <QFileInfo>

bool IsOperationLogFile(const QString& path) {
    // Only a regular file is read, so a FIFO named by mistake cannot hold the window.
    if (!QFileInfo(path).isFile() || path.endsWith(QLatin1String(".qvx"), Qt::CaseInsensitive))
        return false;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    const QByteArray head = file.read(64);
    QString text;
    if (head.startsWith("\xFF\xFE")) // UTF-16LE, as some editors save it
        text = QString::fromUtf16(reinterpret_cast<const char16_t*>(head.constData() + 2),
                                  (head.size() - 2) / 2);
    else
        text = QString::fromUtf8(head.startsWith("\xEF\xBB\xBF") ? head.mid(3) : head);
    return text.trimmed().startsWith(QLatin1String("[RadioInfo]"), Qt::CaseInsensitive);
}
