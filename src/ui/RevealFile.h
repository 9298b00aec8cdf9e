#pragma once

#include <QString>

class QObject;

// Shows a file in the desktop's file manager with the file selected; where none answers on the
// session bus, opens the folder that holds it. Asked without waiting: a file manager that is
// still being started must not freeze the window (context owns the pending call).
void RevealFile(QObject* context, const QString& path);
