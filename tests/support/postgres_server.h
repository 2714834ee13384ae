// A throwaway PostgreSQL 15 server for tests and benches: initdb as the postgres user (when run
// as root) into a temporary folder that user owns, a unix socket in its own short folder and no
// TCP port; stopped and removed when the object goes. It holds a database "encoders" owned by
// the role "recorder", who logs in with a password from a ~/.pgpass-style file (PGPASSFILE).
#pragma once

#include <QString>
#include <QTemporaryDir>

#include <memory>

class PostgresServer {
public:
    PostgresServer();
    ~PostgresServer();
    PostgresServer(const PostgresServer&) = delete;
    PostgresServer& operator=(const PostgresServer&) = delete;

    // Empty when the server runs; otherwise why it could not be started.
    QString error() const { return error_; }

    // postgresql://recorder@<socket folder>/encoders (with ":port" once it is not 5432)
    QString location() const;
    QString socketFolder() const { return socket_->path(); }
    // A password file for the recorder: the right password, or `password` instead.
    QString passwordFile(const QString& password = QString()) const;
    static constexpr const char* kPassword = "line-secret";

    bool stop();
    bool start();
    // Restarts the server listening on 127.0.0.1:`port` too, for TLS only, with this certificate
    // and key (copied into the cluster for the server's user); the socket stays as it was.
    bool startWithTls(int port, const QString& certificateFile, const QString& keyFile);
    // SIGSTOP / SIGCONT to every process of the server: it takes connections and holds them.
    void freeze();
    void thaw();

    // Runs SQL as the superuser; the output (unaligned, tuples only), or the error.
    QString sql(const QString& statement, bool* ok = nullptr, const char* database = "encoders") const;

private:
    bool run(const QStringList& command, QString* output = nullptr) const;
    void signalAll(int signal);

    std::unique_ptr<QTemporaryDir> data_;
    std::unique_ptr<QTemporaryDir> socket_;
    QString error_;
    bool running_ = false;
    QString extraOptions_;
    int port_ = 5432;
};
