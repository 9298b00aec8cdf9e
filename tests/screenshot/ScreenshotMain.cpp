// Drives the main window into the state the README shows, the demo radio connected and its
// recordings exported, and saves a picture of it. Run by scripts/screenshot.sh on a virtual
// display:  quorvane_screenshot PROGRAM_DIR OUT.png
#include "app/LoadLanguage.h"
#include "sim/RadioFactory.h"
#include "support/FakePrompter.h"
#include "support/UiSupport.h"
#include "ui/FolderListModel.h"
#include "ui/QuorvaneDlg.h"

#include <QApplication>
#include <QPixmap>
#include <cstdio>

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    if (argc != 3) {
        std::fprintf(stderr, "usage: quorvane_screenshot PROGRAM_DIR OUT.png\n");
        return 2;
    }
    if (!theLanguage.InitLanguage(QString::fromLocal8Bit(argv[1])))
        return 1;
    RadioConnectionSource radio = MakeRadioLibrary(QStringLiteral("demo"), QString());
    if (!radio.library)
        return 1;
    FakePrompter prompter; // the success boxes would cover the window
    CQuorvaneDlg dlg(prompter, *radio.library);
    dlg.show();
    dlg.OnConnect();
    Settle(dlg);
    if (dlg.FolderModel()->rowCount() == 0) {
        std::fprintf(stderr, "the demo radio did not connect\n");
        return 1;
    }
    dlg.OnExport();
    Settle(dlg);
    for (int i = 0; i < 20; ++i) // let the last rows and the layout paint
        QApplication::processEvents(QEventLoop::AllEvents, 20);
    if (!dlg.grab().save(QString::fromLocal8Bit(argv[2]))) {
        std::fprintf(stderr, "cannot write %s\n", argv[2]);
        return 1;
    }
    return 0;
}
