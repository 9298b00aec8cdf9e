#include "CliRadio.h"

#include "device/RadioConnection.h"

int RunInfo(CliContext& ctx, const QStringList& args) {
    QString password;
    if (!ParseRadioArgs(ctx, args, QStringLiteral("info"), password, nullptr))
        return 2;
    if (!ctx.InitLanguage())
        return 1;
    CliRadio radio;
    if (!radio.Connect(ctx, password))
        return 1;
    PrintInformation(ctx.out, *radio.image);
    for (uint32_t slot : radio.image->FolderListSlots())
        ctx.out << "folder\t" << EscapeField(radio.image->GetFolderName(slot)) << '\n';
    ctx.out.flush();
    EndConnection(*radio.usb);
    return 0;
}
