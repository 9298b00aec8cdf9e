#include "RecordListColumns.h"

#include "app/LoadLanguage.h"

#include <QFontMetrics>
#include <QHeaderView>
#include <QStyle>
#include <QTableView>

namespace {

// Digits stand for numbers of the widest form they take.
const QString kRowNumber = QStringLiteral("888888"); // row numbers of a full radio
const QString kDay = QStringLiteral("88888888");
const QString kDisplayTime = QStringLiteral("8888-88-88 88:88:88");

QStringList Strings(std::initializer_list<const char*> keys) {
    QStringList texts;
    for (const char* key : keys)
        texts << theLanguage.GetString(QString::fromLatin1(key));
    return texts;
}

int Widest(const QFontMetrics& metrics, const QStringList& texts) {
    int widest = 0;
    for (const QString& text : texts)
        widest = std::max(widest, metrics.horizontalAdvance(text));
    return widest;
}

} // namespace

void SizeListColumns(QTableView* view, const QStringList& titles,
                     const std::vector<ListColumnDesign>& columns, int designScalePercent) {
    const QStyle* style = view->style();
    const QFontMetrics cell(view->font());
    const QFontMetrics header(view->horizontalHeader()->font());
    // Room either side of a text: the header's margins (and its sort indicator's place), or the
    // cell's focus frame and padding.
    const int headerPad = 2 * style->pixelMetric(QStyle::PM_HeaderMargin, nullptr, view) +
                          2 * header.averageCharWidth();
    const int cellPad = 2 * (style->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, view) + 1) +
                        2 * cell.averageCharWidth();
    const int checkBox = style->pixelMetric(QStyle::PM_IndicatorWidth, nullptr, view) +
                         style->pixelMetric(QStyle::PM_CheckBoxLabelSpacing, nullptr, view) +
                         2 * (style->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, view) + 1);
    for (int c = 0; c < titles.size() && c < int(columns.size()); ++c) {
        const ListColumnDesign& column = columns[size_t(c)];
        int width = column.designedWidth * designScalePercent / 100;
        width = std::max(width, header.horizontalAdvance(titles[c]) + headerPad);
        if (!column.samples.isEmpty())
            width = std::max(width, Widest(cell, column.samples) + cellPad +
                                        (column.checkBox ? checkBox : 0));
        view->setColumnWidth(c, width);
    }
}

void SizeRecordListColumns(QTableView* view, const QStringList& titles, int designScalePercent) {
    const QStringList digits8{kDay};
    // While a row is decoded, its status and converted columns show how far the decoding is.
    const QStringList processing{
        theLanguage.GetString(QStringLiteral("IDS_PROMPT_DATAPROCESSING")),
        theLanguage.GetString(QStringLiteral("IDS_PROMPT_DECODEPERCENT")).arg(100)};
    // The record text (column 2) is free text and keeps its designed width.
    SizeListColumns(
        view, titles,
        {{40, {kRowNumber}, true},
         {70, {kDay}},
         {100, {}},
         {100, {kDisplayTime}}, // shown as the report writes it
         {70, {QStringLiteral("8888.88")}},
         {70, theLanguage.GetIndexedList(QStringLiteral("RXTX"))},
         {70, theLanguage.GetIndexedList(QStringLiteral("CallType"))},
         {60, digits8},
         {70, digits8},
         {70, Strings({"IDS_PROMPT_PLAY", "IDS_PROMPT_PLAYED", "IDS_PROMPT_PAUSE",
                       "IDS_PROMPT_PLAYSTOPPED"}) +
                  processing},
         {70, Strings({"IDS_PROMPT_CONVERTED", "IDS_PROMPT_NOTCONVERTED"}) + processing},
         {60, Strings({"IDS_PROMPT_VIEWPATH"})}},
        designScalePercent);
}

void SizeLogRecordListColumns(QTableView* view, const QStringList& titles, int designScalePercent) {
    // A texts-or-"None" column: the list's texts, or numbers of the widest form.
    auto orNone = [](QStringList texts) {
        texts << theLanguage.GetString(QStringLiteral("IDS_NONE"));
        return texts;
    };
    const QStringList time{kDisplayTime}; // the three times show as the report writes them
    SizeListColumns(view, titles,
                    {{40, {kRowNumber}, true},
                     {70, {kDay}},
                     {70, time},
                     {70, theLanguage.GetIndexedList(QStringLiteral("OperationStatus"))},
                     {70, time},
                     {70, orNone({QStringLiteral("888")})}, // knob position 1 to 128
                     {70, theLanguage.GetIndexedList(QStringLiteral("CallOperation"))},
                     {70, orNone({QStringLiteral("8")})}, // volume 0 to 9
                     {70, theLanguage.GetIndexedList(QStringLiteral("Battery"))},
                     {70, orNone({QStringLiteral("-888.888888")})}, // signed decimal degrees
                     {70, orNone({QStringLiteral("-88.888888")})},
                     {70, orNone({QStringLiteral("-88888")})}, // metres
                     {70, orNone({QStringLiteral("8")})},
                     {70, orNone({QStringLiteral("888")})},
                     {70, time}},
                    designScalePercent);
}

void SizeFolderListColumn(QTableView* view, const QString& title, int designScalePercent) {
    SizeListColumns(view, {title}, {{170, {kDay}, true}}, designScalePercent);
}
