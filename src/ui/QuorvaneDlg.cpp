#include "QuorvaneDlg.h"

#include "app/LoadLanguage.h"

CQuorvaneDlg::CQuorvaneDlg(const ProgramOptions& options, Prompter& prompter, QWidget* parent)
    : QDialog(parent), m_options(options), m_prompter(prompter) {
    theLanguage.TranslateDialog(this, kDialogId);
}
