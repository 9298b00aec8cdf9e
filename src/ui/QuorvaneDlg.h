#pragma once

#include "app/ProgramOptions.h"

#include <QDialog>

class Prompter;

// The main window (dialog 102).
class CQuorvaneDlg : public QDialog {
    Q_OBJECT
  public:
    static constexpr int kDialogId = 102;
    CQuorvaneDlg(const ProgramOptions& options, Prompter& prompter, QWidget* parent = nullptr);
    bool RestartRequested() const { return m_bRestart; }

  private:
    ProgramOptions m_options;
    Prompter& m_prompter;
    bool m_bRestart = false;
};
