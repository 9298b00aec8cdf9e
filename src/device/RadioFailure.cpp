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

QString OpenFailureReason(const CLoadLanguage& language, const DfuLibrary& library) {
    const DfuLibrary::ErrorReason reason = library.errorReason();
    if (reason.key.empty())
        return QString::fromStdString(library.errorString());
    QString text = language.GetString(QString::fromStdString(reason.key));
    for (const std::string& argument : reason.arguments)
        text = text.arg(QString::fromStdString(argument));
    return text;
}
