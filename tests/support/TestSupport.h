#pragma once

#include <QByteArray>
#include <QString>
#include <QTemporaryDir>
#include <cstdint>
#include <vector>

// A private program directory for one test: setting.ini and the shipped language files, with
// theLanguage pointed at it.
class TestHome {
  public:
    // settings: the lines of section "setup"; language files are copied from the build.
    explicit TestHome(const QString& settings = QStringLiteral("language=english\nplaytype=2\n"
                                                               "deleterecord=1\noperationrecord=1\n"
                                                               "gpstrace=1\nrecordpassword=1\n"),
                      bool initLanguage = true);
    QString Path() const { return m_dir.path(); }
    QString File(const QString& name) const { return m_dir.filePath(name); }
    void WriteFile(const QString& name, const QByteArray& bytes) const;

  private:
    QTemporaryDir m_dir;
};

QByteArray ReadAll(const QString& path);
QString SourcePath(const QString& relative);
QString RuntimePath(const QString& relative);
