#include "RadioFailure.h"

#include "DfuLibrary.h"
#include "PublicUsb.h"
#include "app/LoadLanguage.h"

QString RadioFailureNote(const CLoadLanguage& language, const CPublicUsb& usb) {
    if (usb.Library().DeviceDisconnected())
        return language.GetString(QStringLiteral("IDS_PROMPT_USBDISCONNECTED"));
    if (usb.TimedOut())
        return language.GetString(QStringLiteral("IDS_PROMPT_NOTINTIME"));
    return {};
}

QString RadioFailureText(const CLoadLanguage& language, const QString& key, const CPublicUsb& usb) {
    const QString note = RadioFailureNote(language, usb);
    const QString text = language.GetString(key);
    return note.isEmpty() ? text : text + QStringLiteral("\n\n") + note;
}

QString RadioFailureText(const CLoadLanguage& language, const QString& key,
                         const DfuLibrary& library) {
    QString text = language.GetString(key);
    if (library.DeviceDisconnected())
        text += QStringLiteral("\n\n") +
                language.GetString(QStringLiteral("IDS_PROMPT_USBDISCONNECTED"));
    return text;
}

QString OpenFailureReason(const CLoadLanguage& language, const DfuLibrary& library) {
    const DfuLibrary::ErrorReason reason = library.errorReason();
    if (reason.key.empty())
        return QString::fromStdString(library.errorString());
    QString text = language.GetString(QString::fromStdString(reason.key));
    for (const std::string& argument : reason.arguments)
        text = text.arg(QString::fromStdString(argument));
    return text;
}
