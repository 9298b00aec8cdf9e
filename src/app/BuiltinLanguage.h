#pragma once

#include <QByteArray>

// The shipped English language file, built into the program so that messages still say
// something when no language file can be used.
QByteArray BuiltinEnglishLanguage();
