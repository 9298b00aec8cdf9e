/*
 * Formats a byte count in the C locale, whatever the user's.
 */
#include "DataSizeText.h"

#include <QLocale>

QString DataSizeText(uint64_t bytes) {
    return QLocale::c().formattedDataSize(qint64(bytes), 1, QLocale::DataSizeSIFormat);
}
