#pragma once

#include <QHash>
#include <QString>
#include <optional>

// The recording passwords of a fleet's radios: the file dock-passwords beside setting.ini, one
// DEVICE_ID=DIGITS a line (blank lines and lines starting with # are left out). It is used only
// when it is a regular file of the user, closed to group and others (mode 0600 or stricter), as
// ssh refuses a private key that others can read. Nothing of a password is ever printed: the
// problems name the file and line numbers only.
class DockPasswords {
  public:
    static constexpr const char* kFileName = "dock-passwords";

    // Reads dir/dock-passwords. A missing file is no problem (no radio has a password here).
    static DockPasswords Load(const QString& dir);

    ~DockPasswords();
    DockPasswords() = default;
    DockPasswords(DockPasswords&&) = default;
    DockPasswords& operator=(DockPasswords&&) = default;

    // The password of a radio, or nothing when the file has none for it (or was refused).
    std::optional<QString> For(const QString& deviceId) const;

    QString Path() const { return m_path; }
    bool Exists() const { return m_exists; }
    // Why the whole file is not used (its mode, its owner, not a regular file...); empty when it
    // is used or missing.
    QString Refused() const { return m_refused; }
    // Lines that were left out, as "line N: why", for the operator to fix.
    const QStringList& Warnings() const { return m_warnings; }

  private:
    QString m_path;
    bool m_exists = false;
    QString m_refused;
    QStringList m_warnings;
    QHash<QString, QString> m_passwords;
};
