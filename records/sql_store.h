// A record store through Qt SQL: a SQLite file or a PostgreSQL database. One object is one
// connection and belongs to the thread that made it. Records are only inserted (with bound
// values); a record whose id is already stored is taken as stored, so forwarding is idempotent.
#pragma once

#include "records/record.h"
#include "records/store_location.h"

#include <QSqlDatabase>
#include <QSqlQuery>
#include <QString>

#include <functional>
#include <optional>
#include <vector>

namespace records {

class SqlStore {
public:
    // The schema this tool writes; an older store is migrated forward, a newer one refused.
    static constexpr int kSchemaVersion = 1;

    SqlStore(StoreLocation location, int connectTimeoutSeconds);
    ~SqlStore();
    SqlStore(const SqlStore&) = delete;
    SqlStore& operator=(const SqlStore&) = delete;

    // Connects (again, after a failure) and brings the schema up to date. To read, a store whose
    // schema is already this tool's is only connected: no write transaction, no lock.
    enum class Purpose { Write, Read };
    bool open(Purpose purpose = Purpose::Write);
    // Inserts the record in its own transaction; true once it is in the store.
    bool append(const Record& record);
    // Newest first; every serial when `serial` is unset.
    std::optional<std::vector<Record>> history(const std::optional<QString>& serial,
                                               const std::optional<QDateTime>& sinceUtc);

    // Why the last call failed, with the location.
    QString error() const { return error_; }
    const StoreLocation& location() const { return location_; }
    QSqlDatabase database() const;
    bool isSqlite() const { return location_.kind == StoreLocation::Kind::Sqlite; }

    // Runs `statements` as one write transaction (BEGIN IMMEDIATE on SQLite, so two writers
    // queue on the busy timeout instead of failing).
    bool writeTransaction(const std::function<bool()>& statements);
    // Records a failure of `what` and drops the connection, so the next call connects afresh.
    bool fail(const QString& what, const QString& detail);

private:
    bool migrate();

    StoreLocation location_;
    int timeoutSeconds_;
    QString name_;
    bool ready_ = false;
    QString error_;
};

// The columns every record table has, in the order `bindRecord` binds them.
const QStringList& recordColumns();
void bindRecord(QSqlQuery& query, const Record& record);
Record recordFromQuery(const QSqlQuery& query);  // the columns selected in recordColumns() order

}  // namespace records
