#include "TimeRangeControls.h"

#include <QDateEdit>
#include <QDateTime>
#include <QTimeEdit>

void SetTimeRange(QWidget* startDate, QWidget* startTime, QWidget* endDate, QWidget* endTime,
                  const std::pair<QString, QString>& span) {
    auto set = [](QWidget* date, QWidget* time, const QString& name) {
        const QDateTime when = QDateTime::fromString(name, QStringLiteral("yyyyMMddHHmmss"));
        if (!when.isValid())
            return;
        static_cast<QDateEdit*>(date)->setDate(when.date());
        static_cast<QTimeEdit*>(time)->setTime(when.time());
    };
    set(startDate, startTime, span.first);
    set(endDate, endTime, span.second);
}
