#include "OperationRecordText.h"
#include "InformationLabels.h"

#include "GbkCodec.h"
#include "app/AtomicFile.h"
#include "app/LoadLanguage.h"

#include <QFile>

namespace OperationRecordText {

namespace {

const QString kStars = QStringLiteral("************************************");

} // namespace

QString DisplayTime(const QString& timeText) {
    if (timeText.isEmpty())
        return timeText;
    QString t = timeText;
    const std::pair<qsizetype, QChar> inserts[] = {
        {4, u'-'}, {7, u'-'}, {10, u' '}, {13, u':'}, {16, u':'}};
    for (const auto& [pos, ch] : inserts) {
        if (pos >= t.size())
            t.append(ch);
        else
            t.insert(pos, ch);
    }
    return t;
}

int StatusIndex(const QString& statusText, const QStringList& statuses) {
    int index = -1;
    for (int i = 0; i < statuses.size(); ++i)
        if (statuses[i] == statusText)
            index = i;
    return index;
}

QString Description(const LogTable& rows, size_t row, const QStringList& statuses) {
    auto text = [&](int column) { return rows.Text(row, column).toString(); };
    const QString status = text(LogTable::ColOperationStatus);
    auto change = [&](const QString& from, const QString& to) {
        return status + u' ' + from + QStringLiteral("->") + to;
    };
    switch (StatusIndex(status, statuses)) {
    case 0:
    case 1:
    case 2:
    case 7:
        return status;
    case 3:
        return change(text(LogTable::ColOldKnobPosition), text(LogTable::ColKnobPosition));
    case 4:
        return change(text(LogTable::ColOldVolume), text(LogTable::ColVolume));
    case 5:
        return change(DisplayTime(text(LogTable::ColOldRtcTime)),
                      DisplayTime(text(LogTable::ColRtcTime)));
    case 6:
        return status + u' ' + text(LogTable::ColBattery);
    case 8:
        return status + u' ' + text(LogTable::ColCallOperation);
    case -1:
        return {}; // a status text of another language file
    default:
        // The emergency alarm and any status after it carry nothing more to show than the
        // status itself; an empty description would leave a bare time in the report.
        return status;
    }
}

std::array<QString, 5> Header::LanguageLabels(const CLoadLanguage& language) {
    std::array<QString, 5> labels;
    using namespace InformationLabels;
    const int ids[] = {kModel, kMcuVersion, kSerial, kDeviceId, kLocalId};
    for (size_t i = 0; i < labels.size(); ++i)
        labels[i] = language.GetText(QStringLiteral("Resource"), QString::number(ids[i]));
    return labels;
}

QString Build(const Header& header, const LogTable& rows, const QStringList& statuses) {
    QString out;
    out.reserve(qsizetype(512 + rows.Size() * 64));
    out += kStars + u'\n';
    for (size_t i = 0; i < header.labels.size(); ++i)
        out += header.labels[i] + QStringLiteral(": ") + header.values[i] + u'\n';
    out += kStars + u'\n';
    for (size_t r = 0; r < rows.Size(); ++r) {
        out += DisplayTime(rows.Text(r, LogTable::ColRtcTime).toString());
        out += u' ';
        out += Description(rows, r, statuses);
        out += u'\n';
    }
    return out;
}

QString Write(const QString& path, const QString& text) {
    if (!GbkCodec::Available())
        return QStringLiteral("the system has no GBK converter");
    QString crlf = text;
    crlf.replace(u'\n', QStringLiteral("\r\n"));
    const QByteArray bytes = GbkCodec::Encode(crlf);
    // A failed write leaves an existing file as it was rather than half replaced.
    AtomicFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.commit())
        return file.errorString();
    return {};
}

std::optional<QString> Read(const QString& path, const std::function<bool()>& stop) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    const QByteArray bytes = file.readAll();
    if (file.error() != QFileDevice::NoError)
        return std::nullopt;
    const bool utf8 = bytes.startsWith("\xEF\xBB\xBF");
    const QString whole = utf8 ? QString::fromUtf8(bytes.mid(3)) : GbkCodec::Decode(bytes);
    QString out;
    out.reserve(whole.size() + whole.size() / 32);
    qsizetype from = 0;
    while (from < whole.size()) {
        if (stop && stop())
            return std::nullopt;
        qsizetype end = whole.indexOf(u'\n', from);
        const qsizetype next = end < 0 ? whole.size() : end + 1;
        if (end < 0)
            end = whole.size();
        // Text-mode reading: CR LF and a lone LF both end a line.
        qsizetype len = end - from;
        if (len > 0 && whole[from + len - 1] == u'\r')
            --len;
        out += QStringView(whole).mid(from, len);
        out += QStringLiteral("\r\n");
        from = next;
    }
    return out;
}

} // namespace OperationRecordText
