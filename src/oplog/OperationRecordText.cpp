#include "OperationRecordText.h"
#include "InformationLabels.h"

#include "GbkCodec.h"
#include "app/AtomicFile.h"
#include "app/LoadLanguage.h"

#include <QFile>
#include <algorithm>
#include <iterator>

namespace OperationRecordText {

namespace {

const QString kStars = QStringLiteral("************************************");

} // namespace

namespace {

// DisplayTime appended to out.
void AppendDisplayTime(QString& out, QStringView t) {
    if (t.isEmpty())
        return;
    // A separator whose place lies beyond a short text's end follows the text.
    constexpr qsizetype kSplits[] = {4, 6, 8, 10, 12};
    constexpr char16_t kSeparators[] = u"-- ::";
    qsizetype from = 0;
    for (size_t k = 0; k < std::size(kSplits); ++k) {
        const qsizetype to = std::min(kSplits[k], t.size());
        out += t.sliced(from, to - from);
        out += QChar(kSeparators[k]);
        from = to;
    }
    out += t.sliced(from);
}

// Description appended to out.
void AppendDescription(QString& out, const LogTable& rows, size_t row,
                       const QStringList& statuses) {
    auto text = [&](int column) { return rows.Text(row, column); };
    const QStringView status = text(LogTable::ColOperationStatus);
    auto change = [&](QStringView from, QStringView to) {
        out += status;
        out += u' ';
        out += from;
        out += QLatin1String("->");
        out += to;
    };
    int index = -1;
    for (int i = 0; i < statuses.size(); ++i)
        if (statuses[i] == status)
            index = i;
    switch (index) {
    case 3:
        return change(text(LogTable::ColOldKnobPosition), text(LogTable::ColKnobPosition));
    case 4:
        return change(text(LogTable::ColOldVolume), text(LogTable::ColVolume));
    case 5:
        out += status;
        out += u' ';
        AppendDisplayTime(out, text(LogTable::ColOldRtcTime));
        out += QLatin1String("->");
        AppendDisplayTime(out, text(LogTable::ColRtcTime));
        return;
    case 6:
        out += status;
        out += u' ';
        out += text(LogTable::ColBattery);
        return;
    case 8:
        out += status;
        out += u' ';
        out += text(LogTable::ColCallOperation);
        return;
    case -1:
        return; // a status text of another language file
    default:
        // Power on and off, the ones without more to show, and the emergency alarm and any
        // status after it: the status itself (an empty description would leave a bare time in
        // the report).
        out += status;
        return;
    }
}

// The report's line of a row, "\n" included.
void AppendLine(QString& out, const LogTable& rows, size_t row, const QStringList& statuses) {
    AppendDisplayTime(out, rows.Text(row, LogTable::ColRtcTime));
    out += u' ';
    AppendDescription(out, rows, row, statuses);
    out += u'\n';
}

void AppendHeader(QString& out, const Header& header) {
    out += kStars + u'\n';
    for (size_t i = 0; i < header.labels.size(); ++i)
        out += header.labels[i] + QStringLiteral(": ") + header.values[i] + u'\n';
    out += kStars + u'\n';
}

// As the report file holds it: CR LF line ends, GBK.
QByteArray FileBytes(const QString& text) {
    QString crlf = text;
    crlf.replace(u'\n', QStringLiteral("\r\n"));
    return GbkCodec::Encode(crlf);
}

} // namespace

QString DisplayTime(const QString& timeText) {
    QString t;
    t.reserve(timeText.size() + 5);
    AppendDisplayTime(t, timeText);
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
    QString out;
    AppendDescription(out, rows, row, statuses);
    return out;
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
    AppendHeader(out, header);
    for (size_t r = 0; r < rows.Size(); ++r)
        AppendLine(out, rows, r, statuses);
    return out;
}

QString Write(const QString& path, const QString& text) {
    if (!GbkCodec::Available())
        return QStringLiteral("the system has no GBK converter");
    const QByteArray bytes = FileBytes(text);
    // A failed write leaves an existing file as it was rather than half replaced.
    AtomicFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.commit())
        return file.errorString();
    return {};
}

QString WriteReport(const QString& path, const Header& header, const LogTable& rows,
                    const QStringList& statuses) {
    if (!GbkCodec::Available())
        return QStringLiteral("the system has no GBK converter");
    AtomicFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return file.errorString();
    // Encoded a piece of whole lines at a time, so the text is never held whole.
    constexpr qsizetype kPiece = 1 << 18;
    QString piece;
    piece.reserve(kPiece + 1024);
    AppendHeader(piece, header);
    bool ok = true;
    auto flush = [&] {
        const QByteArray bytes = FileBytes(piece);
        ok = ok && file.write(bytes) == bytes.size();
        piece.resize(0);
    };
    for (size_t r = 0; r < rows.Size() && ok; ++r) {
        AppendLine(piece, rows, r, statuses);
        if (piece.size() >= kPiece)
            flush();
    }
    flush();
    if (!ok || !file.commit())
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
