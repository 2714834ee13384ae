// A record store through Qt SQL: a SQLite file or a PostgreSQL database. One object is one
// connection (on PostgreSQL, reads have one of their own) and belongs to the thread that made
// it. Records are only inserted (with bound values); a record whose id is already stored is
// taken as stored, so forwarding is idempotent.
// A station only ever reads and inserts on a line's server: the schema there is made and
// updated by its owner (`--records-init`). A SQLite file is the station's own and kept up to date.
#pragma once

#include "records/pg_reader.h"
#include "records/record.h"
#include "records/record_filter.h"
#include "records/store_location.h"

#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QString>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

struct sqlite3;

namespace records {

class SqlStore {
public:
    // The schema this tool writes; an older store is migrated forward, a newer one refused.
    static constexpr int kSchemaVersion = 3;

    // `timeoutMs` bounds connecting (rounded up to whole seconds, as libpq counts), each
    // statement and each lock wait on the server, and a SQLite writer's wait for another.
    SqlStore(StoreLocation location, int timeoutMs);
    ~SqlStore();
    SqlStore(const SqlStore&) = delete;
    SqlStore& operator=(const SqlStore&) = delete;

    // Connects (again, after a failure) and checks the schema (SQLite: brings it up to date).
    enum class Purpose { Write, Read };
    bool open(Purpose purpose = Purpose::Write);
    // Creates or migrates the schema, keeping every record: the owner's step on a line's server.
    bool initialise();
    // Inserts the record in its own transaction; true once it is in the store.
    bool append(const Record& record);
    // Newest first; every serial when `serial` is unset. `each` returns false to stop early.
    bool history(const std::optional<QString>& serial, const std::optional<QDateTime>& sinceUtc,
                 const std::function<bool(Record&&)>& each);
    std::optional<std::vector<Record>> history(const std::optional<QString>& serial,
                                               const std::optional<QDateTime>& sinceUtc);
    // The records `filter` selects, newest first; `each` returns false to stop early.
    bool records(const RecordFilter& filter, const std::function<bool(Record&&)>& each);
    // Several history() calls that see the same records (a table's two passes).
    bool beginSnapshot();
    void endSnapshot();

    // Why the last call failed, with the location.
    QString error() const { return error_; }
    // The last append failed for a reason that a retry does not change (a constraint, a value
    // too long or not representable): the store refuses this record for good.
    bool refusedForGood() const { return refusedForGood_; }
    // The last failure was the server's time limit (connecting, a statement, a lock).
    bool timedOut() const { return timedOut_; }
    const StoreLocation& location() const { return location_; }
    QSqlDatabase database() const;
    bool isSqlite() const { return location_.kind == StoreLocation::Kind::Sqlite; }
    int timeoutMs() const { return timeoutMs_; }

    // Runs `statements` as one write transaction (BEGIN IMMEDIATE on SQLite, so two writers
    // queue on the busy timeout instead of failing).
    bool writeTransaction(const std::function<bool()>& statements);
    // Records a failure of `what` and drops the connection, so the next call connects afresh.
    bool fail(const QString& what, const QSqlError& error);
    bool fail(const QString& what, const QString& detail);

private:
    // Closes Qt's connection and the reader's, where they are open; the next call connects afresh.
    void dropConnections();
    bool migrate();
    bool checkSchema();
    // The schema version the store holds against this tool's: false with the reason when they differ.
    bool schemaAccepted(int found);
    // Reads on PostgreSQL go through a libpq connection of their own (pg_reader.h).
    bool openReader();
    bool failReader(const QString& what);
    // `statements` in one round trip, after the schema's check on a connection that has not made
    // it yet: false with the reason when the schema is not this tool's (nothing after the check
    // is then read) or a statement failed.
    bool readerPipeline(std::vector<PgReader::Statement> statements);
    bool postgresRecords(const QString& select, const QStringList& values, const std::function<bool(Record&&)>& each);
    // records() on SQLite through the connection's own handle.
    bool sqliteRecords(sqlite3* handle, const QString& select, const QStringList& values,
                       const std::function<bool(Record&&)>& each);

    StoreLocation location_;
    int timeoutMs_;
    std::unique_ptr<PgReader> reader_;
    QString name_;
    bool ready_ = false;
    bool refusedForGood_ = false;
    bool timedOut_ = false;
    bool inSnapshot_ = false;
    bool readerSchemaChecked_ = false;
    QString error_;
};

// The columns every record table has, in the order `bindRecord` binds them.
const QStringList& recordColumns();
void bindRecord(QSqlQuery& query, const Record& record);
// The select list that reads them back, as recordFromQuery takes them.
QString selectedColumns(bool sqlite);
// `columns`: the select's column count when the caller knows it (asking the query for it per row
// costs as much as reading the row).
Record recordFromQuery(const QSqlQuery& query, int columns = -1);

// The statements a station's role needs on a line's server (`role` stands for it).
QString stationGrants(const QString& database, const QString& role);

}  // namespace records
