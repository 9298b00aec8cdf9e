#include "SafeName.h"

QString SafePathComponent(const QString& name) {
    QString safe = name;
    bool onlyDots = true;
    for (QChar& c : safe) {
        const char16_t u = c.unicode();
        if (u == u'/' || u == u'\\' || u < 0x20 || u == 0x7F)
            c = u'_';
        onlyDots = onlyDots && c == u'.';
    }
    if (safe.isEmpty())
        return QStringLiteral("_");
    if (onlyDots)
        safe.fill(u'_');
    // Qt takes a path that starts with ':' for a resource path, absolute of its own, so
    // QDir::filePath would put such a name beside the program instead of inside the folder.
    // A leading '.' would hide the file or folder from the file manager and from `ls`, and is
    // the mark of the temporary files written beside ours.
    if (safe.front() == u':' || safe.front() == u'.')
        safe.front() = u'_';
    return safe;
}

bool IsPlainFileName(const QString& name) {
    return !name.isEmpty() && SafePathComponent(name) == name;
}
