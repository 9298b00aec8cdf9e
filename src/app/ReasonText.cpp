#include "ReasonText.h"

#include <QStringList>

QString WithReason(const QString& message, const QString& reason) {
    if (reason.trimmed().isEmpty())
        return message;
    if (message.isEmpty())
        return reason;
    return message + QLatin1Char('\n') + reason;
}

QString OnOneLine(const QString& text) {
    QStringList parts = text.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    for (qsizetype i = 0; i + 1 < parts.size(); ++i) {
        QString& part = parts[i];
        while (!part.isEmpty() &&
               (part.back() == QLatin1Char('.') || part.back() == QChar(0x3002) ||
                part.back() == QLatin1Char(':') || part.back().isSpace()))
            part.chop(1);
    }
    return parts.join(QStringLiteral(": "));
}
