#pragma once

#include <QString>
#include <QStringList>

// The user manual ships as one HTML file per language, named after the language file
// ("english.lang" -> "manual/english.html"), in a folder "manual" beside the language files.
QString UserManualName(const QString& languageFile);

// The manual of the language in use: from the first of the directories whose "manual" folder
// holds it, or an empty text when none does.
QString FindUserManual(const QString& languageFile, const QStringList& directories);
