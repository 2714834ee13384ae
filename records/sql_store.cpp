#include "records/sql_store.h"

#include "records/pg_reader.h"

#include <sqlite3.h>

#include <QDeadlineTimer>
#include <QDir>
#include <QFileInfo>
#include <QJsonDocument>
#include <QSqlDriver>
#include <QSqlRecord>
#include <QVariant>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <memory>
#include <thread>

namespace records {

namespace {

std::atomic<int> connectionCount{0};

// Serialises schema changes of owners that start at once against one server.
constexpr qint64 kSchemaLockKey = 0x656e636f646572;  // "encoder"

QString json(const QJsonObject& o) { return QString::fromUtf8(QJsonDocument(o).toJson(QJsonDocument::Compact)); }
QJsonObject object(const QString& text) { return QJsonDocument::fromJson(text.toUtf8()).object(); }

// The connection's own SQLite handle, when Qt's driver is built on the system's SQLite.
sqlite3* sqliteHandle(const QSqlDatabase& db)
{
    const QVariant v = db.driver()->handle();
    if (!v.isValid() || qstrcmp(v.typeName(), "sqlite3*") != 0)
        return nullptr;
    return *static_cast<sqlite3* const*>(v.constData());
}

// A row of the select list (selectedColumns) in its order, from readers that step through its
// columns; `more` says whether a column is left (a select of an older schema ends before the last).
template <class Text, class Integer, class Flag, class More>
Record recordFromColumns(Text text, Integer integer, Flag flag, More more)
{
    Record r;
    r.id = text();
    r.timeUtc = timeFromStored(text());
    r.utcOffsetSeconds = int(integer());
    r.station.station = text();
    r.station.operatorName = text();
    r.station.toolVersion = text();
    r.station.edition = text();
    r.interfaceDescription = text();
    r.interfaceSerial = text();
    r.modelEntry = int(integer());
    r.family = text();
    r.encoderSerial = text();
    r.operation = text();
    r.before = object(text());
    r.after = object(text());
    r.profileName = text();
    r.profileSha256 = text();
    r.verdict = verdictFromName(text()).value_or(Verdict::Failed);
    r.verdictDetail = text();
    r.durationMs = integer();
    r.serialCut = flag();
    const QString received = text();
    if (!received.isEmpty())
        r.received = timeFromStored(received);
    if (more())
        r.sourceId = text();
    return r;
}

// A row read straight from SQLite's UTF-8 (the per-value conversions of Qt's result were half of
// a long history's time).
Record recordFromStatement(sqlite3_stmt* st)
{
    const int columns = sqlite3_column_count(st);
    int i = 0;
    return recordFromColumns(
        [&] {
            const int c = i++;
            const auto* p = reinterpret_cast<const char*>(sqlite3_column_text(st, c));
            return p ? QString::fromUtf8(p, sqlite3_column_bytes(st, c)) : QString();
        },
        [&] { return sqlite3_column_int64(st, i++); }, [&] { return sqlite3_column_int64(st, i++) != 0; },
        [&] { return i < columns; });
}

// One step per schema version: the statements that take the previous version to this one.
struct Migration {
    int version;
    const char* sqlite;
    const char* postgresql;
};
// The columns after the sequence number, the same on both stores; only the sequence's type differs.
#define RECORD_COLUMNS_V1                                                                                      \
    "id TEXT NOT NULL UNIQUE, "                                                                                \
    "time_utc TEXT NOT NULL, utc_offset INTEGER NOT NULL, station TEXT NOT NULL, operator TEXT NOT NULL, "      \
    "tool_version TEXT NOT NULL, edition TEXT NOT NULL, interface TEXT NOT NULL, interface_serial TEXT NOT NULL, " \
    "model_entry INTEGER NOT NULL, family TEXT NOT NULL, encoder_serial TEXT NOT NULL, operation TEXT NOT NULL, " \
    "values_before TEXT NOT NULL, values_after TEXT NOT NULL, profile_name TEXT NOT NULL, "                    \
    "profile_sha256 TEXT NOT NULL, verdict TEXT NOT NULL, verdict_detail TEXT NOT NULL, "                      \
    "duration_ms BIGINT NOT NULL);"                                                                            \
    "CREATE INDEX records_by_serial ON records (encoder_serial, time_utc)"
// Version 2: the server's own types and clock, the verdict checked, the serial's cut marked, and
// indexes for "since" and for one station's day. The records of version 1 are converted in place.
#define INDEXES_V2                                                                                             \
    "CREATE INDEX records_by_time ON records (time_utc);"                                                      \
    "CREATE INDEX records_by_station ON records (station, time_utc)"
constexpr Migration kMigrations[] = {
    {1, "CREATE TABLE records (seq INTEGER PRIMARY KEY AUTOINCREMENT, " RECORD_COLUMNS_V1,
     "CREATE TABLE records (seq BIGSERIAL PRIMARY KEY, " RECORD_COLUMNS_V1},
    {2,
     "ALTER TABLE records ADD COLUMN serial_cut INTEGER NOT NULL DEFAULT 0;"
     "ALTER TABLE records ADD COLUMN received TEXT;" INDEXES_V2,
     "ALTER TABLE records ALTER COLUMN id TYPE uuid USING id::uuid, "
     "ALTER COLUMN time_utc TYPE timestamptz USING time_utc::timestamptz, "
     "ALTER COLUMN values_before TYPE jsonb USING values_before::jsonb, "
     "ALTER COLUMN values_after TYPE jsonb USING values_after::jsonb, "
     "ADD COLUMN serial_cut boolean NOT NULL DEFAULT false, "
     // Records of version 1 came before the server kept its own time: theirs is not known.
     "ADD COLUMN received timestamptz, "
     "ADD CONSTRAINT records_verdict_known CHECK (verdict IN ('ok', 'differs', 'failed', 'refused'));"
     "ALTER TABLE records ALTER COLUMN received SET DEFAULT now();" INDEXES_V2},
    // Version 3: a restore names the record whose settings it put back (NULL for every other record).
    {3, "ALTER TABLE records ADD COLUMN source_id TEXT", "ALTER TABLE records ADD COLUMN source_id uuid"},
};
#undef RECORD_COLUMNS_V1
#undef INDEXES_V2

// SQLSTATE classes of a refusal that no retry changes: data exceptions (a value too long, a byte
// the encoding cannot hold), integrity constraints, program limits (an index row too large).
// The server's own limits ran out: a statement (57014) or a lock wait (55P03), or libpq's
// connect timeout, which has no SQLSTATE.
bool postgresTimedOut(const QString& state, const QString& message)
{
    return state == QLatin1String("57014") || state == QLatin1String("55P03") ||
           message.contains(QLatin1String("timeout expired"));
}

bool postgresRefusesForGood(const QString& state)
{
    return state.startsWith(QLatin1String("22")) || state.startsWith(QLatin1String("23")) ||
           state.startsWith(QLatin1String("54"));
}
// SQLite's primary result codes: SQLITE_TOOBIG, SQLITE_CONSTRAINT, SQLITE_MISMATCH.
bool sqliteRefusesForGood(const QString& code)
{
    bool ok = false;
    const int primary = code.toInt(&ok) & 0xff;
    return ok && (primary == 18 || primary == 19 || primary == 20);
}

// A value in libpq's keyword='value' form.
QString conninfoValue(const QString& value)
{
    QString v = value;
    v.replace(QLatin1Char('\\'), QLatin1String("\\\\"));
    v.replace(QLatin1Char('\''), QLatin1String("\\'"));
    return QLatin1Char('\'') + v + QLatin1Char('\'');
}

// The location's own libpq parameters, then the server's limits that bound every wait: libpq
// counts the connect timeout in whole seconds, so it is rounded up; statements and lock waits to
// the millisecond. Host, port, database and user are not among them.
QList<QPair<QString, QString>> serverLimits(const StoreLocation& location, int timeoutMs)
{
    int connectSeconds = (timeoutMs + 999) / 1000;
    QString options;
    QList<QPair<QString, QString>> pairs;
    bool named = false;
    for (const auto& [keyword, value] : location.parameters) {
        if (keyword == QLatin1String("connect_timeout")) {
            bool ok = false;
            const int given = value.toInt(&ok);
            if (ok && given > 0 && given < connectSeconds)
                connectSeconds = given;
            continue;
        }
        if (keyword == QLatin1String("options")) {
            options = value + QLatin1Char(' ');
            continue;
        }
        named = named || keyword == QLatin1String("application_name");
        pairs.append({keyword, value});
    }
    pairs.append({QStringLiteral("connect_timeout"), QString::number(connectSeconds)});
    // Notices (an object that exists already, ...) are not the station's business.
    pairs.append({QStringLiteral("options"),
                  options + QStringLiteral("-c statement_timeout=%1 -c lock_timeout=%2 -c client_min_messages=warning")
                                .arg(timeoutMs)
                                // A little shorter: a held lock is named as such.
                                .arg(std::max(1, timeoutMs * 4 / 5))});
    if (!named)
        pairs.append({QStringLiteral("application_name"), QStringLiteral("encoder-setup")});
    return pairs;
}

QString identifier(const QString& name)
{
    QString n = name;
    n.replace(QLatin1Char('"'), QLatin1String("\"\""));
    return QLatin1Char('"') + n + QLatin1Char('"');
}

}  // namespace

const QStringList& recordColumns()
{
    static const QStringList columns{
        "id", "time_utc", "utc_offset", "station", "operator", "tool_version", "edition", "interface",
        "interface_serial", "model_entry", "family", "encoder_serial", "operation", "values_before",
        "values_after", "profile_name", "profile_sha256", "verdict", "verdict_detail", "duration_ms",
        "serial_cut"};
    return columns;
}

QString selectedColumns(bool sqlite)
{
    if (sqlite)
        return recordColumns().join(QLatin1String(", ")) + QStringLiteral(", received, source_id");
    // Text as the tool writes it: a UUID without braces, UTC to the millisecond with "Z".
    static const QString utc = QStringLiteral("to_char(%1 AT TIME ZONE 'UTC', 'YYYY-MM-DD\"T\"HH24:MI:SS.MS\"Z\"')");
    QStringList columns = recordColumns();
    columns[0] = QStringLiteral("id::text");
    columns[1] = utc.arg(QLatin1String("time_utc"));
    columns[13] = QStringLiteral("values_before::text");
    columns[14] = QStringLiteral("values_after::text");
    columns << utc.arg(QLatin1String("received")) << QStringLiteral("source_id::text");
    return columns.join(QLatin1String(", "));
}

void bindRecord(QSqlQuery& q, const Record& r)
{
    const QVariantList values{r.id, storedTime(r.timeUtc), r.utcOffsetSeconds, r.station.station,
                              r.station.operatorName, r.station.toolVersion, r.station.edition,
                              r.interfaceDescription, r.interfaceSerial, r.modelEntry, r.family,
                              r.encoderSerial, r.operation, json(r.before), json(r.after), r.profileName,
                              r.profileSha256, verdictName(r.verdict), r.verdictDetail, r.durationMs,
                              r.serialCut};
    for (int i = 0; i < values.size(); ++i) {
        // Empty text is stored as '' (the columns are NOT NULL), never as NULL.
        const QVariant& v = values[i];
        q.bindValue(i, v.typeId() == QMetaType::QString && v.toString().isNull() ? QVariant(QString(""))
                                                                                  : v);
    }
}

Record recordFromQuery(const QSqlQuery& q, int columns)
{
    if (columns < 0)
        columns = q.record().count();
    int i = 0;
    return recordFromColumns([&] { return q.value(i++).toString(); }, [&] { return q.value(i++).toLongLong(); },
                             [&] { return q.value(i++).toBool(); }, [&] { return i < columns; });
}

QString stationGrants(const QString& database, const QString& role)
{
    // Reading and appending only: no UPDATE, DELETE or CREATE, so a station cannot change the past.
    return QStringLiteral("GRANT CONNECT ON DATABASE %1 TO %2;\n"
                          "GRANT USAGE ON SCHEMA public TO %2;\n"
                          "GRANT SELECT ON schema_version TO %2;\n"
                          "GRANT SELECT, INSERT ON records TO %2;\n"
                          "GRANT USAGE ON SEQUENCE records_seq_seq TO %2;\n")
        .arg(identifier(database), role);
}

SqlStore::SqlStore(StoreLocation location, int timeoutMs)
    : location_(std::move(location)), timeoutMs_(std::max(1, timeoutMs)),
      name_(QStringLiteral("encoder-records-%1").arg(++connectionCount))
{
}

SqlStore::~SqlStore()
{
    if (!QSqlDatabase::contains(name_))
        return;
    {
        QSqlDatabase db = QSqlDatabase::database(name_, false);
        db.close();
    }
    QSqlDatabase::removeDatabase(name_);
}

// Qt's connection is made when first asked for: a PostgreSQL read never loads Qt's driver.
QSqlDatabase SqlStore::database() const
{
    if (QSqlDatabase::contains(name_))
        return QSqlDatabase::database(name_, false);
    QSqlDatabase db = QSqlDatabase::addDatabase(isSqlite() ? QStringLiteral("QSQLITE") : QStringLiteral("QPSQL"), name_);
    if (isSqlite()) {
        db.setDatabaseName(location_.sqlitePath);
        db.setConnectOptions(QStringLiteral("QSQLITE_BUSY_TIMEOUT=%1").arg(timeoutMs_));
        return db;
    }
    if (!location_.host.isEmpty())
        db.setHostName(location_.host);
    if (location_.port != 0)
        db.setPort(location_.port);
    if (!location_.database.isEmpty())
        db.setDatabaseName(location_.database);
    if (!location_.user.isEmpty())
        db.setUserName(location_.user);
    // No password is ever set here: libpq reads ~/.pgpass, PGPASSFILE or PGPASSWORD itself.
    QStringList pairs;
    for (const auto& [keyword, value] : serverLimits(location_, timeoutMs_))
        pairs << keyword + QLatin1Char('=') + conninfoValue(value);
    db.setConnectOptions(pairs.join(QLatin1Char(' ')));
    return db;
}

bool SqlStore::fail(const QString& what, const QString& detail)
{
    error_ = QStringLiteral("%1 %2: %3").arg(what, location_.shown(), detail.trimmed());
    ready_ = false;
    inSnapshot_ = false;
    dropConnections();
    return false;
}

void SqlStore::dropConnections()
{
    if (QSqlDatabase::contains(name_))
        database().close();
    if (reader_)
        reader_->close();
}

bool SqlStore::fail(const QString& what, const QSqlError& e)
{
    const QString code = e.nativeErrorCode();
    if (isSqlite())
        timedOut_ = (code.toInt() & 0xff) == 5;  // SQLITE_BUSY: another writer held on past the timeout
    else
        timedOut_ = postgresTimedOut(code, e.text());
    return fail(what, e.text());
}

bool SqlStore::open(Purpose purpose)
{
    if (ready_ && database().isOpen())
        return true;
    timedOut_ = false;
    QSqlDatabase db = database();
    if (!db.isValid())
        return fail(QStringLiteral("no Qt SQL driver for"), QSqlDatabase::drivers().join(QLatin1Char(' ')));
    if (isSqlite() && location_.sqlitePath == QFileInfo(location_.sqlitePath).absoluteFilePath())
        QDir().mkpath(QFileInfo(location_.sqlitePath).absolutePath());
    if (!db.open())
        return fail(QStringLiteral("cannot open the record store"), db.lastError());
    if (!isSqlite()) {
        // A station reads and appends; the schema is its owner's (--records-init).
        if (!checkSchema())
            return false;
        ready_ = true;
        return true;
    }
    if (purpose == Purpose::Read) {
        QSqlQuery q(db);
        if (q.exec(QStringLiteral("SELECT COALESCE(MAX(version), 0) FROM schema_version")) && q.next() &&
            q.value(0).toInt() == kSchemaVersion) {
            ready_ = true;
            return true;
        }
        // Anything else (a new store, an older or newer schema, not a database) takes the full way.
    }
    // A file that is not a database fails here, before anything is written to it.
    QSqlQuery q(db);
    // Two tools opening a new store at once both switch it to WAL. The one that read first is
    // answered "database is locked" at once (SQLite does not wait on the busy timeout where
    // waiting could deadlock), so it asks again, within the same timeout, until the other is done.
    const QDeadlineTimer deadline(timeoutMs_);
    while (!q.exec(QStringLiteral("PRAGMA journal_mode=WAL")) || !q.next()) {
        if ((q.lastError().nativeErrorCode().toInt() & 0xff) != SQLITE_BUSY || deadline.hasExpired())
            return fail(QStringLiteral("cannot open the record store"), q.lastError());
        q.finish();
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    q.finish();
    if (!migrate())
        return false;
    ready_ = true;
    return true;
}

namespace {
const char* const kSchemaQuery = "SELECT COALESCE(MAX(version), 0) FROM schema_version";
const char* const kNoTables = "it has no record tables yet; whoever owns the database runs "
                              "encoder-setup --records LOCATION --records-init once";
}  // namespace

bool SqlStore::checkSchema()
{
    QSqlQuery q(database());
    if (!q.exec(QLatin1String(kSchemaQuery)) || !q.next()) {
        if (q.lastError().nativeErrorCode() == QLatin1String("42P01"))
            return fail(QStringLiteral("the record store"), QLatin1String(kNoTables));
        return fail(QStringLiteral("cannot read the schema of the record store"), q.lastError());
    }
    return schemaAccepted(q.value(0).toInt());
}

bool SqlStore::schemaAccepted(int found)
{
    if (found > kSchemaVersion) {
        error_ = QStringLiteral("the record store %1 has schema version %2, newer than this tool's %3: "
                                "it is left as it is; update the tool to write to it.")
                     .arg(location_.shown(), QString::number(found), QString::number(kSchemaVersion));
        ready_ = false;
        dropConnections();
        return false;
    }
    if (found < kSchemaVersion)
        return fail(QStringLiteral("the record store"),
                    QStringLiteral("its schema version %1 is older than this tool's %2; whoever owns the database "
                                   "runs encoder-setup --records LOCATION --records-init once to update it "
                                   "(every record is kept)")
                        .arg(found)
                        .arg(kSchemaVersion));
    return true;
}

bool SqlStore::initialise()
{
    QSqlDatabase db = database();
    if (!db.isValid())
        return fail(QStringLiteral("no Qt SQL driver for"), QSqlDatabase::drivers().join(QLatin1Char(' ')));
    if (isSqlite())
        return open(Purpose::Write);
    if (!db.isOpen() && !db.open())
        return fail(QStringLiteral("cannot open the record store"), db.lastError());
    if (!migrate())
        return false;
    ready_ = true;
    return true;
}

bool SqlStore::writeTransaction(const std::function<bool()>& statements)
{
    QSqlDatabase db = database();
    QSqlQuery begin(db);
    if (!begin.exec(isSqlite() ? QStringLiteral("BEGIN IMMEDIATE") : QStringLiteral("BEGIN")))
        return fail(QStringLiteral("cannot write to the record store"), begin.lastError());
    if (!statements()) {
        const QString kept = error_;
        QSqlQuery(db).exec(QStringLiteral("ROLLBACK"));
        error_ = kept;
        ready_ = false;
        database().close();
        return false;
    }
    QSqlQuery commit(db);
    if (!commit.exec(QStringLiteral("COMMIT")))
        return fail(QStringLiteral("cannot write to the record store"), commit.lastError());
    return true;
}

bool SqlStore::migrate()
{
    QSqlDatabase db = database();
    return writeTransaction([&] {
        QSqlQuery q(db);
        if (!isSqlite() && !q.exec(QStringLiteral("SELECT pg_advisory_xact_lock(%1)").arg(kSchemaLockKey)))
            return fail(QStringLiteral("cannot read the schema of the record store"), q.lastError());
        if (!q.exec(QStringLiteral("CREATE TABLE IF NOT EXISTS schema_version (version INTEGER NOT NULL)")) ||
            !q.exec(QStringLiteral("SELECT COALESCE(MAX(version), 0) FROM schema_version")) || !q.next())
            return fail(QStringLiteral("cannot read the schema of the record store"), q.lastError());
        const int found = q.value(0).toInt();
        q.finish();  // no statement left running at COMMIT
        if (found > kSchemaVersion) {
            error_ = QStringLiteral("the record store %1 has schema version %2, newer than this tool's %3: "
                                    "it is left as it is; update the tool to write to it.")
                         .arg(location_.shown(), QString::number(found), QString::number(kSchemaVersion));
            return false;
        }
        for (const Migration& m : kMigrations) {
            if (m.version <= found)
                continue;
            const QString script = QLatin1String(isSqlite() ? m.sqlite : m.postgresql);
            for (const QString& statement : script.split(QLatin1Char(';'), Qt::SkipEmptyParts))
                if (!q.exec(statement))
                    return fail(QStringLiteral("cannot update the schema of the record store"), q.lastError());
            q.prepare(QStringLiteral("INSERT INTO schema_version (version) VALUES (?)"));
            q.addBindValue(m.version);
            if (!q.exec())
                return fail(QStringLiteral("cannot update the schema of the record store"), q.lastError());
        }
        return true;
    });
}

bool SqlStore::append(const Record& record)
{
    refusedForGood_ = false;
    if (!open())
        return false;
    QSqlDatabase db = database();
    static const QString insert =
        QStringLiteral("INSERT INTO records (%1, source_id) VALUES (%2, ?) ON CONFLICT (id) DO NOTHING")
            .arg(recordColumns().join(QLatin1String(", ")),
                 QStringList(recordColumns().size(), QStringLiteral("?")).join(QLatin1String(", ")));
    auto statement = [&] {
        QSqlQuery q(db);
        if (!q.prepare(insert))
            return fail(QStringLiteral("cannot write to the record store"), q.lastError());
        bindRecord(q, record);
        // NULL when the record restores nothing (the server's column is a uuid).
        q.bindValue(recordColumns().size(), record.sourceId.isEmpty() ? QVariant(QMetaType(QMetaType::QString)) : QVariant(record.sourceId));
        if (!q.exec()) {
            const QString code = q.lastError().nativeErrorCode();
            refusedForGood_ = isSqlite() ? sqliteRefusesForGood(code) : postgresRefusesForGood(code);
            if (refusedForGood_ && !isSqlite()) {
                // The connection is sound: only this record is refused.
                error_ = QStringLiteral("the record store %1 refuses the record: %2")
                             .arg(location_.shown(), q.lastError().text().trimmed());
                return false;
            }
            return fail(refusedForGood_ ? QStringLiteral("the record store refuses the record:")
                                        : QStringLiteral("cannot write to the record store"),
                        q.lastError());
        }
        return true;
    };
    // One statement commits on its own on PostgreSQL; SQLite takes the write lock up front.
    return isSqlite() ? writeTransaction(statement) : statement();
}

bool SqlStore::sqliteRecords(sqlite3* handle, const QString& select, const QStringList& values,
                             const std::function<bool(Record&&)>& each)
{
    auto failed = [&](int code, const char* driverText) {
        timedOut_ = (code & 0xff) == SQLITE_BUSY;  // another writer held on past the timeout
        return fail(QStringLiteral("cannot read the record store"),
                    QString::fromUtf8(sqlite3_errmsg(handle)) + QLatin1Char(' ') + QLatin1String(driverText));
    };
    sqlite3_stmt* st = nullptr;
    const QByteArray sql = select.toUtf8();
    if (const int rc = sqlite3_prepare_v2(handle, sql.constData(), int(sql.size()), &st, nullptr); rc != SQLITE_OK) {
        sqlite3_finalize(st);
        return failed(rc, "Unable to execute statement");
    }
    const std::unique_ptr<sqlite3_stmt, int (*)(sqlite3_stmt*)> statement(st, sqlite3_finalize);
    for (int i = 0; i < values.size(); ++i) {
        const QByteArray v = values[i].toUtf8();
        sqlite3_bind_text(st, i + 1, v.constData(), int(v.size()), SQLITE_TRANSIENT);
    }
    for (;;) {
        const int rc = sqlite3_step(st);
        if (rc == SQLITE_DONE)
            return true;
        if (rc != SQLITE_ROW)
            return failed(rc, "Unable to fetch row");
        if (!each(recordFromStatement(st)))
            return true;
    }
}

bool SqlStore::history(const std::optional<QString>& serial, const std::optional<QDateTime>& sinceUtc,
                       const std::function<bool(Record&&)>& each)
{
    RecordFilter filter;
    filter.serial = serial;
    filter.sinceUtc = sinceUtc;
    return records(filter, each);
}

bool SqlStore::records(const RecordFilter& filter, const std::function<bool(Record&&)>& each)
{
    if (isSqlite() ? !open(Purpose::Read) : !openReader())
        return false;
    QStringList where;
    QStringList values;
    // SQLite takes "?"; libpq numbers its parameters.
    auto bound = [&](const QString& value) {
        values << value;
        return isSqlite() ? QStringLiteral("?") : QStringLiteral("$%1").arg(values.size());
    };
    if (filter.sinceUtc)
        where << QStringLiteral("time_utc >= ") + bound(storedTime(*filter.sinceUtc));
    if (filter.untilUtc)
        where << QStringLiteral("time_utc < ") + bound(storedTime(*filter.untilUtc));
    // "no serial" and "no station" are stored as ''.
    if (filter.serial)
        where << QStringLiteral("encoder_serial = ") + bound(filter.serial->isNull() ? QStringLiteral("") : *filter.serial);
    if (filter.station)
        where << QStringLiteral("station = ") + bound(filter.station->isNull() ? QStringLiteral("") : *filter.station);
    if (!filter.verdicts.isEmpty()) {
        QStringList in;
        for (const Verdict v : filter.verdicts)
            in << bound(verdictName(v));
        where << QStringLiteral("verdict IN (%1)").arg(in.join(QLatin1String(", ")));
    }
    for (const QString& operation : filter.exceptOperations)
        where << QStringLiteral("operation <> ") + bound(operation);
    const QString select = QStringLiteral("SELECT %1 FROM records%2 ORDER BY time_utc DESC, seq DESC")
                               .arg(selectedColumns(isSqlite()),
                                    where.isEmpty() ? QString() : QStringLiteral(" WHERE ") + where.join(QLatin1String(" AND ")));
    if (!isSqlite())
        return postgresRecords(select, values, each);
    QSqlDatabase db = database();
    if (sqlite3* handle = sqliteHandle(db))
        return sqliteRecords(handle, select, values, each);
    // SQLite steps through the rows as they are read.
    QSqlQuery q(db);
    q.setForwardOnly(true);
    if (!q.prepare(select))
        return fail(QStringLiteral("cannot read the record store"), q.lastError());
    for (const QString& v : values)
        q.addBindValue(v);
    if (!q.exec())
        return fail(QStringLiteral("cannot read the record store"), q.lastError());
    const int columns = q.record().count();
    while (q.next())
        if (!each(recordFromQuery(q, columns)))
            return true;
    if (q.lastError().isValid())
        return fail(QStringLiteral("cannot read the record store"), q.lastError());
    return true;
}

bool SqlStore::failReader(const QString& what)
{
    timedOut_ = postgresTimedOut(reader_->sqlState(), reader_->error());
    return fail(what, reader_->error());
}

bool SqlStore::openReader()
{
    if (reader_ && reader_->connected())
        return true;
    timedOut_ = false;
    if (!reader_)
        reader_ = std::make_unique<PgReader>();
    PgReader::Parameters parameters;
    auto add = [&parameters](const QString& keyword, const QString& value) {
        parameters.emplace_back(keyword.toUtf8(), value.toUtf8());
    };
    add(QStringLiteral("host"), location_.host);
    add(QStringLiteral("port"), location_.port != 0 ? QString::number(location_.port) : QString());
    add(QStringLiteral("dbname"), location_.database);
    add(QStringLiteral("user"), location_.user);
    for (const auto& [keyword, value] : serverLimits(location_, timeoutMs_))
        add(keyword, value);
    add(QStringLiteral("client_encoding"), QStringLiteral("UTF8"));  // the rows are read as UTF-8
    if (!reader_->connect(parameters))
        return failReader(QStringLiteral("cannot open the record store"));
    readerSchemaChecked_ = false;
    return true;
}

bool SqlStore::readerPipeline(std::vector<PgReader::Statement> statements)
{
    // A station reads what this tool's schema holds, nothing older or newer.
    const bool check = !readerSchemaChecked_;
    int found = -1;
    // After a BEGIN that leads: the statements of a pipeline are one transaction from the first,
    // and an isolation level can only be set before any query.
    const bool begins = !statements.empty() && statements.front().sql.startsWith(QLatin1String("BEGIN"));
    if (check)
        statements.insert(statements.begin() + (begins ? 1 : 0),
                          {QLatin1String(kSchemaQuery), {}, [&found](const char* const* values, const int*, int) {
                               found = values[0] ? std::atoi(values[0]) : 0;
                               return found == kSchemaVersion;  // any other stops before the rest is read
                           }});
    const bool ok = reader_->pipeline(statements);
    if (check) {
        if (found < 0) {
            if (reader_->sqlState() == QLatin1String("42P01"))
                return fail(QStringLiteral("the record store"), QLatin1String(kNoTables));
            return failReader(QStringLiteral("cannot read the schema of the record store"));
        }
        if (found != kSchemaVersion)
            return schemaAccepted(found);
        readerSchemaChecked_ = true;
    }
    return ok || failReader(QStringLiteral("cannot read the record store"));
}

bool SqlStore::postgresRecords(const QString& select, const QStringList& values,
                               const std::function<bool(Record&&)>& each)
{
    // A cursor hands the rows over in batches, each FETCH a statement of its own: the server's
    // statement timeout bounds each batch, not the whole of a long history, which may well take
    // longer. The first batch comes in the same round trip as the statements that open the
    // cursor. Stopping early drops the connection, and its transaction with it.
    const bool ownTransaction = !inSnapshot_;
    constexpr int kBatch = 2000;
    const QString fetch = QStringLiteral("FETCH FORWARD %1 FROM records_out").arg(kBatch);
    int rows = 0;
    bool stopped = false;
    const PgReader::Row row = [&](const char* const* cells, const int* lengths, int columns) {
        ++rows;
        int i = 0;
        auto text = [&] {
            const int c = i++;
            return cells[c] ? QString::fromUtf8(cells[c], lengths[c]) : QString();
        };
        auto integer = [&] {
            const int c = i++;
            return cells[c] ? std::strtoll(cells[c], nullptr, 10) : 0LL;
        };
        auto flag = [&] {
            const int c = i++;
            return cells[c] && cells[c][0] == 't';
        };
        stopped = !each(recordFromColumns(text, integer, flag, [&] { return i < columns; }));
        return !stopped;
    };
    std::vector<PgReader::Statement> open;
    if (ownTransaction)
        open.push_back({QStringLiteral("BEGIN READ ONLY"), {}, nullptr});
    open.push_back({QStringLiteral("DECLARE records_out NO SCROLL CURSOR FOR ") + select, values, nullptr});
    open.push_back({fetch, {}, row});
    for (bool first = true;; first = false) {
        rows = 0;
        stopped = false;
        if (first ? !readerPipeline(std::move(open)) : !reader_->query(fetch, {}, row))
            return first ? false : failReader(QStringLiteral("cannot read the record store"));
        if (stopped) {
            inSnapshot_ = false;
            return true;
        }
        if (rows < kBatch)  // the cursor is at its end: no need to ask again
            break;
    }
    // Nothing waits on the answer: the server ends the transaction as it reads the statement.
    reader_->post(ownTransaction ? QStringLiteral("COMMIT") : QStringLiteral("CLOSE records_out"));
    return true;
}

bool SqlStore::beginSnapshot()
{
    if (!isSqlite()) {
        if (!openReader() || !readerPipeline({{QStringLiteral("BEGIN ISOLATION LEVEL REPEATABLE READ READ ONLY"), {}, nullptr}}))
            return false;
        inSnapshot_ = true;
        return true;
    }
    if (!open(Purpose::Read))
        return false;
    QSqlQuery q(database());
    if (!q.exec(QStringLiteral("BEGIN")))
        return fail(QStringLiteral("cannot read the record store"), q.lastError());
    inSnapshot_ = true;
    return true;
}

void SqlStore::endSnapshot()
{
    if (!inSnapshot_)
        return;
    inSnapshot_ = false;
    if (!isSqlite()) {
        if (reader_ && reader_->connected())
            reader_->run(QStringLiteral("COMMIT"));
        return;
    }
    QSqlQuery(database()).exec(QStringLiteral("COMMIT"));
}

std::optional<std::vector<Record>> SqlStore::history(const std::optional<QString>& serial,
                                                     const std::optional<QDateTime>& sinceUtc)
{
    std::vector<Record> found;
    if (!history(serial, sinceUtc, [&found](Record&& r) {
            found.push_back(std::move(r));
            return true;
        }))
        return std::nullopt;
    return found;
}

}  // namespace records
