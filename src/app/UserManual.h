#pragma once

#include <QString>
#include <QStringList>

// The user manual ships as one HTML file per language, named after the language file
// ("english.lang" -> "english.html") and installed beside the language files.
QString UserManualName(const QString& languageFile);

// The manual of the language in use: the first of the directories that holds it, or an empty
// text when none does.
QString FindUserManual(const QString& languageFile, const QStringList& directories);
