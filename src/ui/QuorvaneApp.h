#pragma once

#include <QStringList>

class Prompter;

// Start-up: options, settings and language, then the main window; the program ends with it.
class CQuorvaneApp {
  public:
    // Runs the application inside an existing QApplication; returns the exit status.
    int Run(const QStringList& args, Prompter& prompter);
};
