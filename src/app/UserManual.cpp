#include "UserManual.h"

#include <QDir>
#include <QFileInfo>

QString UserManualName(const QString& languageFile) {
    return QFileInfo(languageFile).completeBaseName() + QStringLiteral(".html");
}

QString FindUserManual(const QString& languageFile, const QStringList& directories) {
    const QString name = UserManualName(languageFile);
    for (const QString& dir : directories) {
        const QFileInfo candidate(QDir(dir).filePath(name));
        if (candidate.isFile())
            return candidate.absoluteFilePath();
    }
    return {};
}
