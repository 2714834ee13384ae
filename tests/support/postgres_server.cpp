#include "support/postgres_server.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QUrl>

#include <csignal>
#include <utility>
#include <pwd.h>
#include <unistd.h>

namespace {

const QString kBin = QStringLiteral("/usr/lib/postgresql/15/bin/");

bool asRoot() { return geteuid() == 0; }

// As root the server runs as postgres: initdb refuses root.
QStringList asServerUser(QStringList command)
{
    if (asRoot())
        command = QStringList{"runuser", "-u", "postgres", "--"} + command;
    return command;
}

bool handToServerUser(const QString& path)
{
    if (!asRoot())
        return true;
    const passwd* pw = getpwnam("postgres");
    return pw && chown(path.toLocal8Bit().constData(), pw->pw_uid, pw->pw_gid) == 0;
}

}  // namespace

PostgresServer::PostgresServer()
    : data_(std::make_unique<QTemporaryDir>(QDir::tempPath() + "/encoder-pg-XXXXXX")),
      socket_(std::make_unique<QTemporaryDir>("/tmp/pgs-XXXXXX"))
{
    if (!QFile::exists(kBin + "initdb")) {
        error_ = "PostgreSQL 15 is not installed (" + kBin + "initdb)";
        return;
    }
    if (!data_->isValid() || !socket_->isValid() || !handToServerUser(data_->path()) ||
        !handToServerUser(socket_->path())) {
        error_ = "cannot make the server's folders";
        return;
    }
    const QString cluster = data_->path() + "/cluster";
    QString out;
    if (!run(asServerUser({kBin + "initdb", "-D", cluster, "-E", "UTF8", "--locale=C.UTF-8", "-U", "postgres",
                           "--auth-local=trust", "--auth-host=reject"}),
             &out)) {
        error_ = "initdb failed: " + out;
        return;
    }
    // The superuser (the test's own set-up) is trusted; every other role logs in with a password.
    QFile hba(cluster + "/pg_hba.conf");
    if (!hba.open(QIODevice::WriteOnly | QIODevice::Truncate) ||
        hba.write("local all postgres trust\nlocal all all scram-sha-256\n") < 0) {
        error_ = "cannot write pg_hba.conf";
        return;
    }
    hba.close();
    if (!start())
        return;
    bool ok = false;
    out = sql(QStringLiteral("CREATE ROLE recorder LOGIN PASSWORD '%1'").arg(kPassword), &ok, "postgres");
    if (ok)
        out = sql("CREATE DATABASE encoders OWNER recorder", &ok, "postgres");
    if (!ok)
        error_ = "cannot create the role and database: " + out;
}

PostgresServer::~PostgresServer()
{
    thaw();
    stop();
}

QString PostgresServer::location() const
{
    return "postgresql://recorder@" + QString::fromLatin1(QUrl::toPercentEncoding(socket_->path())) +
           (port_ == 5432 ? QString() : ":" + QString::number(port_)) + "/encoders";
}

QString PostgresServer::passwordFile(const QString& password) const
{
    const QString path = data_->path() + "/pgpass-" + QString::number(qHash(password));
    QFile f(path);
    if (f.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        f.write(QStringLiteral("*:*:encoders:recorder:%1\n").arg(password.isNull() ? QString(kPassword) : password).toUtf8());
        f.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);  // libpq ignores a file others can read
    }
    return path;
}

bool PostgresServer::start()
{
    QString out;
    running_ = run(asServerUser({kBin + "pg_ctl", "-D", data_->path() + "/cluster", "-l", data_->path() + "/log", "-w",
                                 "-o", (extraOptions_.isEmpty() ? QStringLiteral("-c listen_addresses=''") : extraOptions_) +
                                           " -k " + socket_->path(),
                                 "start"}),
                   &out);
    if (!running_)
        error_ = "pg_ctl start failed: " + out;
    return running_;
}

bool PostgresServer::startWithTls(int port, const QString& certificateFile, const QString& keyFile)
{
    const QString cluster = data_->path() + "/cluster";
    for (const auto& [from, to] : {std::pair(certificateFile, cluster + "/tls.crt"), std::pair(keyFile, cluster + "/tls.key")}) {
        QFile::remove(to);
        if (!QFile::copy(from, to) || !handToServerUser(to) ||
            !QFile(to).setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner))
            return false;
    }
    QFile hba(cluster + "/pg_hba.conf");
    if (!hba.open(QIODevice::Append) || hba.write("hostssl all all 127.0.0.1/32 scram-sha-256\n") < 0)
        return false;
    hba.close();
    if (!stop())
        return false;
    // The port names the socket file too: the socket's users follow it (location(), sql()).
    extraOptions_ = QStringLiteral("-c listen_addresses=127.0.0.1 -c ssl=on -c ssl_cert_file=tls.crt "
                                   "-c ssl_key_file=tls.key -c port=%1")
                        .arg(port);
    port_ = port;
    return start();
}

bool PostgresServer::stop()
{
    if (!running_)
        return true;
    running_ = !run(asServerUser({kBin + "pg_ctl", "-D", data_->path() + "/cluster", "-m", "fast", "-w", "stop"}));
    return !running_;
}

void PostgresServer::signalAll(int signal)
{
    QFile pidFile(data_->path() + "/cluster/postmaster.pid");
    if (!pidFile.open(QIODevice::ReadOnly))
        return;
    const pid_t postmaster = pidFile.readLine().trimmed().toInt();
    if (postmaster <= 0)
        return;
    // The backends are the postmaster's children: each holds its client's connection.
    for (const QString& entry : QDir("/proc").entryList(QDir::Dirs)) {
        bool isPid = false;
        const pid_t pid = entry.toInt(&isPid);
        if (!isPid)
            continue;
        QFile stat("/proc/" + entry + "/stat");
        if (!stat.open(QIODevice::ReadOnly))
            continue;
        const QByteArray text = stat.readAll();
        const QList<QByteArray> fields = text.mid(text.lastIndexOf(')') + 2).split(' ');
        if (fields.size() > 1 && fields[1].toInt() == postmaster)
            kill(pid, signal);
    }
    kill(postmaster, signal);
}

void PostgresServer::freeze() { signalAll(SIGSTOP); }
void PostgresServer::thaw() { signalAll(SIGCONT); }

QString PostgresServer::sql(const QString& statement, bool* ok, const char* database) const
{
    QString out;
    const bool done = run({kBin + "psql", "-X", "-q", "-A", "-t", "-v", "ON_ERROR_STOP=1", "-h", socket_->path(), "-p",
                           QString::number(port_), "-U",
                           "postgres", "-d", QString::fromLatin1(database), "-c", statement},
                          &out);
    if (ok)
        *ok = done;
    return out.trimmed();
}

bool PostgresServer::run(const QStringList& command, QString* output) const
{
    QProcess p;
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start(command.first(), command.mid(1));
    // Starting and stopping a server takes seconds, not minutes.
    const bool finished = p.waitForFinished(60000);
    if (output)
        *output = QString::fromLocal8Bit(p.readAll());
    return finished && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
}
