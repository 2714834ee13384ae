// Where the records go: the default SQLite file in the station's data directory, another SQLite
// file, or a PostgreSQL server for a line of stations. A location never holds a password: the
// PostgreSQL client library finds it in ~/.pgpass, PGPASSFILE or PGPASSWORD.
#pragma once

#include <QList>
#include <QPair>
#include <QString>

#include <optional>

namespace records {

struct StoreLocation {
    enum class Kind { Sqlite, Postgresql } kind = Kind::Sqlite;
    QString sqlitePath;  // Sqlite
    // Postgresql, decoded as libpq decodes a URI; a later query parameter wins over the URI's part.
    QString user;        // empty: libpq's default (the login name)
    QString host;        // host names, addresses or socket directories, comma separated; empty: the default socket
    int port = 0;        // 0: libpq's default, or several ports (then in `parameters`)
    QString database;    // empty: libpq's default (the user name)
    // Every other libpq keyword given in the query, decoded, in the order given.
    QList<QPair<QString, QString>> parameters;
    QString typed;       // the location as given

    // How the location is shown in messages and logs: as typed (it never holds a password).
    QString shown() const;
    // What a spooled record remembers as the store it was meant for.
    QString key() const;
    // A parameter's value, when given.
    std::optional<QString> parameter(const QString& keyword) const;
};

struct LocationResult {
    std::optional<StoreLocation> location;
    QString error;
};

// libpq's URI grammar, "postgresql://[user@][host][:port][,...][/dbname][?keyword=value&...]",
// or the path of a SQLite file. Refused: a password (in the user part or as a parameter), a
// keyword libpq does not know, and anything else that looks like a URL.
LocationResult parseStoreLocation(const QString& text);

// $STATE_DIRECTORY when systemd sets it, else $XDG_DATA_HOME/encoder-setup
// (~/.local/share/encoder-setup).
QString dataFolder();
// records.sqlite in the data folder, and the spool beside it.
QString defaultStorePath();
QString spoolPath();

// The configuration file: $XDG_CONFIG_HOME/encoder-setup/encoder-setup.conf, INI form:
//   records = postgresql://recorder@line-db/encoders
//   station = station-3
//   timeout = 5
struct RecordsConfig {
    QString records;  // as written; empty when unset
    QString station;
    std::optional<int> timeoutMs;
    QString error;    // a file that exists but cannot be read, or a bad value
};
QString configPath();
RecordsConfig readRecordsConfig();

}  // namespace records
