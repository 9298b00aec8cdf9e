#include "RadioFailure.h"

#include "DfuLibrary.h"
#include "app/LoadLanguage.h"

QString RadioFailureText(const CLoadLanguage& language, const QString& key,
                         const DfuLibrary& library) {
    QString text = language.GetString(key);
    if (library.DeviceDisconnected())
        text += QStringLiteral("\n\n") +
                language.GetString(QStringLiteral("IDS_PROMPT_USBDISCONNECTED"));
    return text;
}
