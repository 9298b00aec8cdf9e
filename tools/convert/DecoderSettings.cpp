#include "DecoderSettings.h"

#include "app/IniFile.h"
#include "app/ProgramHome.h"
#include "vocoder/Dv3000Client.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>
#include <algorithm>

namespace {

// The settings of the program directory Convert was started in (quorvane starts it there, and
// an installed copy's settings lie in the user's configuration folder), or else of a build or
// portable folder beside it, or else of an earlier version's data folder.
QString SettingsFile() {
    const QString name = QStringLiteral("setting.ini");
    const QString dataHome = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
    for (const QString& file :
         {ProgramHome::SettingsFileFor(QDir::currentPath()),
          QDir(QCoreApplication::applicationDirPath()).filePath(name),
          QDir(QDir(dataHome).filePath(QStringLiteral("quorvane"))).filePath(name)}) {
        if (QFileInfo::exists(file))
            return file;
    }
    return {};
}

} // namespace

DecoderSettings DecoderSettings::Read() {
    const IniFile file(SettingsFile());
    const QString section = QStringLiteral("decoder");
    DecoderSettings s;
    s.device = qEnvironmentVariable("QUORVANE_VOCODER").trimmed();
    if (s.device.isEmpty())
        s.device = file.GetString(section, QStringLiteral("device")).trimmed();
    s.baud = file.GetInt(section, QStringLiteral("baud"), s.baud);
    s.timeoutMs =
        std::clamp(file.GetInt(section, QStringLiteral("timeout"), s.timeoutMs), 10, 60000);
    s.window =
        std::clamp(file.GetInt(section, QStringLiteral("window"), 0), 0, Dv3000Client::kMaxWindow);
    return s;
}
