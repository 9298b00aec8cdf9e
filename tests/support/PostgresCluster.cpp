#include "PostgresCluster.h"

#include "archive/PostgresDatabase.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QUrl>
#include <QVersionNumber>
#include <unistd.h>

namespace {

constexpr const char* kUser = "quorvane";
constexpr const char* kPassword = "test-only-password"; // a throwaway server's, nothing else
constexpr uid_t kNobody = 65534;

// initdb and pg_ctl: on PATH, or in the newest Debian server package's folder.
QString ServerBin() {
    const QString onPath = QStandardPaths::findExecutable(QStringLiteral("initdb"));
    if (!onPath.isEmpty())
        return QFileInfo(QFileInfo(onPath).canonicalFilePath()).absolutePath();
    QDir versions(QStringLiteral("/usr/lib/postgresql"));
    QString best;
    QVersionNumber bestVersion;
    for (const QString& v : versions.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        const QVersionNumber n = QVersionNumber::fromString(v);
        if (QFileInfo(versions.filePath(v + QStringLiteral("/bin/initdb"))).isExecutable() &&
            n > bestVersion) {
            bestVersion = n;
            best = versions.filePath(v + QStringLiteral("/bin"));
        }
    }
    return best;
}

} // namespace

PostgresCluster::PostgresCluster() : m_bin(ServerBin()) {
    if (m_bin.isEmpty()) {
        m_why = QStringLiteral("no PostgreSQL server (initdb) is installed");
        return;
    }
    const QByteArray dir = QFile::encodeName(m_dir.path());
    if (::geteuid() == 0 && ::chown(dir.constData(), kNobody, kNobody) != 0) {
        m_why = QStringLiteral("cannot give the cluster's folder to nobody");
        return;
    }
    const QString pwfile = m_dir.filePath(QStringLiteral("initdb-password"));
    {
        QFile f(pwfile);
        f.open(QIODevice::WriteOnly);
        f.write(kPassword);
    }
    if (::geteuid() == 0)
        (void)::chown(QFile::encodeName(pwfile).constData(), kNobody, kNobody);
    if (!Run(QStringLiteral("initdb"),
             {QStringLiteral("-D"), m_dir.filePath(QStringLiteral("data")), QStringLiteral("-U"),
              QLatin1String(kUser), QStringLiteral("--pwfile=") + pwfile,
              QStringLiteral("--auth=scram-sha-256"), QStringLiteral("--encoding=UTF8"),
              QStringLiteral("--locale=C"), QStringLiteral("--no-sync")}))
        return;
    QFile::remove(pwfile);
    QFile pass(PassFile());
    pass.open(QIODevice::WriteOnly);
    pass.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    pass.write(QByteArray("*:*:*:") + kUser + ':' + kPassword + '\n');
    pass.close();
    qputenv("PGPASSFILE", QFile::encodeName(PassFile()));
    m_running = Start();
}

PostgresCluster::~PostgresCluster() {
    if (m_running)
        Run(QStringLiteral("pg_ctl"),
            {QStringLiteral("-D"), m_dir.filePath(QStringLiteral("data")), QStringLiteral("-m"),
             QStringLiteral("immediate"), QStringLiteral("-w"), QStringLiteral("stop")});
}

bool PostgresCluster::Run(const QString& program, const QStringList& args) {
    QProcess p;
    p.setProcessChannelMode(QProcess::MergedChannels);
    const QString path = QDir(m_bin).filePath(program);
    if (::geteuid() == 0) {
        p.setProgram(QStringLiteral("setpriv"));
        p.setArguments(QStringList{QStringLiteral("--reuid=%1").arg(kNobody),
                                   QStringLiteral("--regid=%1").arg(kNobody),
                                   QStringLiteral("--clear-groups"), QStringLiteral("--"), path} +
                       args);
    } else {
        p.setProgram(path);
        p.setArguments(args);
    }
    p.setWorkingDirectory(m_dir.path());
    p.start();
    if (!p.waitForFinished(120000) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0) {
        m_why = QStringLiteral("%1 failed: %2").arg(program, QString::fromLocal8Bit(p.readAll()));
        return false;
    }
    return true;
}

bool PostgresCluster::Start() {
    // No TCP at all, and no waiting on the disk: the data is thrown away after the tests.
    const QString options = QStringLiteral("-k %1 -c listen_addresses='' -c fsync=off "
                                           "-c synchronous_commit=off -c full_page_writes=off")
                                .arg(m_dir.path());
    m_running = Run(QStringLiteral("pg_ctl"),
                    {QStringLiteral("-D"), m_dir.filePath(QStringLiteral("data")),
                     QStringLiteral("-l"), m_dir.filePath(QStringLiteral("server.log")),
                     QStringLiteral("-o"), options, QStringLiteral("-w"), QStringLiteral("start")});
    return m_running;
}

bool PostgresCluster::Kill() {
    const bool stopped =
        Run(QStringLiteral("pg_ctl"),
            {QStringLiteral("-D"), m_dir.filePath(QStringLiteral("data")), QStringLiteral("-m"),
             QStringLiteral("immediate"), QStringLiteral("-w"), QStringLiteral("stop")});
    if (stopped)
        m_running = false;
    return stopped;
}

QString PostgresCluster::Uri(const QString& database) const {
    return QStringLiteral("postgresql://%1@/%2?host=%3")
        .arg(QLatin1String(kUser), database,
             QString::fromUtf8(QUrl::toPercentEncoding(m_dir.path())));
}

bool PostgresCluster::CreateDatabase(const QString& name) {
    PostgresDatabase admin(Uri(QStringLiteral("postgres")));
    if (!admin.Connect() || !admin.Exec(QStringLiteral("CREATE DATABASE \"%1\"").arg(name))) {
        m_why = admin.errorString();
        return false;
    }
    return true;
}
