#include "CliRadio.h"

#include "device/RadioConnection.h"

namespace {

const CliOption kOptions[] = {kPasswordOption};

int RunInfo(CliContext& ctx, const CliArgs& args) {
    CliRadio radio;
    if (!radio.Connect(ctx, args.Value("--password")))
        return 1;
    PrintInformation(ctx.out, *radio.image);
    for (uint32_t slot : radio.image->FolderListSlots())
        ctx.out << "folder\t" << EscapeField(radio.image->GetFolderName(slot)) << '\n';
    ctx.out.flush();
    EndConnection(*radio.usb);
    return 0;
}

} // namespace

extern const CliCommand kInfoCommand{
    .name = "info",
    .summary = "connect, print the radio information and folders, disconnect",
    .options = kOptions,
    .run = RunInfo};
