// Where the records go: the default SQLite file in the user's data directory, another SQLite
// file, or a PostgreSQL server for a line of stations. A location never holds a password: the
// PostgreSQL client library finds it in ~/.pgpass, PGPASSFILE or PGPASSWORD.
#pragma once

#include <QString>

#include <optional>

namespace records {

struct StoreLocation {
    enum class Kind { Sqlite, Postgresql } kind = Kind::Sqlite;
    QString sqlitePath;  // Sqlite
    QString user;        // Postgresql; empty: libpq's default (the login name)
    QString host;        // a host name, or a socket directory (starts with "/")
    int port = 0;        // 0: libpq's default
    QString database;

    // How the location is shown in messages and logs (never with a password).
    QString shown() const;
};

struct LocationResult {
    std::optional<StoreLocation> location;
    QString error;
};

// "postgresql://[user@]host[:port]/db" (percent-escapes allowed, so a socket directory can be
// the host), or a path to a SQLite file. A password in the text is refused.
LocationResult parseStoreLocation(const QString& text);

// $XDG_DATA_HOME/encoder-setup (~/.local/share/encoder-setup).
QString dataFolder();
// $XDG_DATA_HOME/encoder-setup/records.sqlite, and the spool beside it.
QString defaultStorePath();
QString spoolPath();

// The configuration file: $XDG_CONFIG_HOME/encoder-setup/encoder-setup.conf, INI form:
//   records = postgresql://recorder@line-db/encoders
//   station = station-3
struct RecordsConfig {
    QString records;  // as written; empty when unset
    QString station;
    QString error;    // a file that exists but cannot be read
};
QString configPath();
RecordsConfig readRecordsConfig();

}  // namespace records
