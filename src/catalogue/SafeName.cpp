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
    return safe;
}

bool IsPlainFileName(const QString& name) {
    return !name.isEmpty() && SafePathComponent(name) == name;
}
