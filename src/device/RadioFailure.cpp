#include "RadioFailure.h"

#include "DfuLibrary.h"
#include "PublicUsb.h"
#include "app/LoadLanguage.h"

QString RadioFailureNote(const CPublicUsb& usb) {
    if (usb.Library().DeviceDisconnected())
        return theLanguage.GetString(QStringLiteral("IDS_PROMPT_USBDISCONNECTED"));
    if (usb.TimedOut())
        return theLanguage.GetString(QStringLiteral("IDS_PROMPT_NOTINTIME"));
    return {};
}

QString RadioFailureText(const QString& key, const CPublicUsb& usb) {
    const QString note = RadioFailureNote(usb);
    return note.isEmpty() ? theLanguage.GetString(key)
                          : theLanguage.GetString(key) + QStringLiteral("\n\n") + note;
}

QString RadioFailureText(const QString& key, const DfuLibrary& library) {
    QString text = theLanguage.GetString(key);
    if (library.DeviceDisconnected())
        text += QStringLiteral("\n\n") +
                theLanguage.GetString(QStringLiteral("IDS_PROMPT_USBDISCONNECTED"));
    return text;
}
