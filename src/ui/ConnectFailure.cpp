#include "ConnectFailure.h"

#include "Prompter.h"
#include "app/LoadLanguage.h"
#include "device/DfuLibrary.h"
#include "device/PublicUsb.h"
#include "device/RadioFailure.h"

void ShowConnectFailure(Prompter& prompter, ConnectResult result, CPublicUsb& usb) {
    DfuLibrary& library = usb.Library();
    const QString key = ConnectMessageKey(result);
    if (key.isEmpty())
        return;
    // An open that failed says why in the USB layer's words; a later step only whether the
    // radio was pulled out.
    QString text = result == ConnectResult::OpenFailed ? theLanguage.GetString(key)
                                                       : RadioFailureText(theLanguage, key, usb);
    const QString detail =
        result == ConnectResult::OpenFailed ? OpenFailureReason(theLanguage, library) : QString();
    if (!detail.isEmpty())
        text += QStringLiteral("\n\n") + detail;
    prompter.ShowMessage(text, theLanguage.GetString(QStringLiteral("IDS_PROMPT")),
                         Prompter::Icon::Error);
}
