#include "ConnectFailure.h"

#include "Prompter.h"
#include "app/LoadLanguage.h"
#include "device/DfuLibrary.h"

void ShowConnectFailure(Prompter& prompter, ConnectResult result, DfuLibrary& library) {
    const QString key = ConnectMessageKey(result);
    if (key.isEmpty())
        return;
    QString text = theLanguage.GetString(key);
    const std::string detail = library.LastErrorText();
    if (result == ConnectResult::OpenFailed && !detail.empty())
        text += QStringLiteral("\n\n") + QString::fromStdString(detail);
    prompter.ShowMessage(text, theLanguage.GetString(QStringLiteral("IDS_PROMPT")),
                         Prompter::Icon::Error);
}
