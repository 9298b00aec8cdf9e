#include "RecordListColumns.h"

#include "app/LoadLanguage.h"

#include <QFontMetrics>
#include <QHeaderView>
#include <QStyle>
#include <QTableView>

namespace {

// Widths as designed, by column.
constexpr int kDesignedWidths[] = {40, 70, 100, 100, 70, 70, 70, 60, 70, 70, 70, 60};

// The widest texts a column can show. Digits stand for numbers of the widest form (eight-digit
// identifiers, fourteen-digit time names); the record text (column 2) is free text and keeps
// its designed width.
QStringList ColumnSamples(int column) {
    switch (column) {
    case 0:
        return {QStringLiteral("888888")}; // row numbers of a full radio
    case 1:
        return {QStringLiteral("88888888")};
    case 3:
        return {QStringLiteral("88888888888888")};
    case 4:
        return {QStringLiteral("8888.88")};
    case 5:
        return theLanguage.GetIndexedList(QStringLiteral("RXTX"));
    case 6:
        return theLanguage.GetIndexedList(QStringLiteral("CallType"));
    case 7:
    case 8:
        return {QStringLiteral("88888888")};
    case 9: {
        QStringList texts;
        for (const char* key : {"IDS_PROMPT_PLAY", "IDS_PROMPT_PLAYED", "IDS_PROMPT_PAUSE",
                                "IDS_PROMPT_DATAPROCESSING"})
            texts << theLanguage.GetString(QString::fromLatin1(key));
        return texts;
    }
    case 10:
        return {theLanguage.GetString(QStringLiteral("IDS_PROMPT_CONVERTED")),
                theLanguage.GetString(QStringLiteral("IDS_PROMPT_NOTCONVERTED"))};
    case 11:
        return {theLanguage.GetString(QStringLiteral("IDS_PROMPT_VIEWPATH"))};
    default:
        return {};
    }
}

int Widest(const QFontMetrics& metrics, const QStringList& texts) {
    int widest = 0;
    for (const QString& text : texts)
        widest = std::max(widest, metrics.horizontalAdvance(text));
    return widest;
}

} // namespace

void SizeRecordListColumns(QTableView* view, const QStringList& titles, int designScalePercent) {
    const QStyle* style = view->style();
    const QFontMetrics cell(view->font());
    const QFontMetrics header(view->horizontalHeader()->font());
    // Room either side of a text: the header's margins, or the cell's focus frame and padding.
    const int headerPad = 2 * style->pixelMetric(QStyle::PM_HeaderMargin, nullptr, view) +
                          2 * header.averageCharWidth();
    const int cellPad = 2 * (style->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, view) + 1) +
                        2 * cell.averageCharWidth();
    const int checkBox = style->pixelMetric(QStyle::PM_IndicatorWidth, nullptr, view) +
                         style->pixelMetric(QStyle::PM_CheckBoxLabelSpacing, nullptr, view);
    for (int c = 0; c < titles.size() && c < int(std::size(kDesignedWidths)); ++c) {
        int width = kDesignedWidths[c] * designScalePercent / 100;
        width = std::max(width, header.horizontalAdvance(titles[c]) + headerPad);
        const QStringList samples = ColumnSamples(c);
        if (!samples.isEmpty())
            width = std::max(width, Widest(cell, samples) + cellPad + (c == 0 ? checkBox : 0));
        view->setColumnWidth(c, width);
    }
}
