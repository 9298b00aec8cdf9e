#include "RadioFailure.h"

#include "DfuLibrary.h"
#include "app/LoadLanguage.h"

QString RadioFailureText(const QString& key, const DfuLibrary& library) {
    QString text = theLanguage.GetString(key);
    if (library.DeviceDisconnected())
        text += QStringLiteral("\n\n") +
                theLanguage.GetString(QStringLiteral("IDS_PROMPT_USBDISCONNECTED"));
    return text;
}
