#include "records/sql_store.h"

#include <QDir>
#include <QFileInfo>
#include <QJsonDocument>
#include <QSqlError>
#include <QSqlQuery>
#include <QVariant>

#include <atomic>

namespace records {

namespace {

std::atomic<int> connectionCount{0};

// How long a SQLite writer waits for another writer (another tool on the station).
constexpr int kSqliteBusyTimeoutMs = 5000;
// Serialises schema changes of stations that start at once against one server.
constexpr qint64 kSchemaLockKey = 0x656e636f646572;  // "encoder"

QString json(const QJsonObject& o) { return QString::fromUtf8(QJsonDocument(o).toJson(QJsonDocument::Compact)); }
QJsonObject object(const QString& text) { return QJsonDocument::fromJson(text.toUtf8()).object(); }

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
constexpr Migration kMigrations[] = {
    {1, "CREATE TABLE records (seq INTEGER PRIMARY KEY AUTOINCREMENT, " RECORD_COLUMNS_V1,
     "CREATE TABLE records (seq BIGSERIAL PRIMARY KEY, " RECORD_COLUMNS_V1},
};
#undef RECORD_COLUMNS_V1

}  // namespace

const QStringList& recordColumns()
{
    static const QStringList columns{
        "id", "time_utc", "utc_offset", "station", "operator", "tool_version", "edition", "interface",
        "interface_serial", "model_entry", "family", "encoder_serial", "operation", "values_before",
        "values_after", "profile_name", "profile_sha256", "verdict", "verdict_detail", "duration_ms"};
    return columns;
}

void bindRecord(QSqlQuery& q, const Record& r)
{
    const QVariantList values{r.id, storedTime(r.timeUtc), r.utcOffsetSeconds, r.station.station,
                              r.station.operatorName, r.station.toolVersion, r.station.edition,
                              r.interfaceDescription, r.interfaceSerial, r.modelEntry, r.family,
                              r.encoderSerial, r.operation, json(r.before), json(r.after), r.profileName,
                              r.profileSha256, verdictName(r.verdict), r.verdictDetail, r.durationMs};
    for (int i = 0; i < values.size(); ++i) {
        // Empty text is stored as '' (the columns are NOT NULL), never as NULL.
        const QVariant& v = values[i];
        q.bindValue(i, v.typeId() == QMetaType::QString && v.toString().isNull() ? QVariant(QString(""))
                                                                                  : v);
    }
}

Record recordFromQuery(const QSqlQuery& q)
{
    Record r;
    int i = 0;
    auto text = [&] { return q.value(i++).toString(); };
    r.id = text();
    r.timeUtc = timeFromStored(text());
    r.utcOffsetSeconds = q.value(i++).toInt();
    r.station.station = text();
    r.station.operatorName = text();
    r.station.toolVersion = text();
    r.station.edition = text();
    r.interfaceDescription = text();
    r.interfaceSerial = text();
    r.modelEntry = q.value(i++).toInt();
    r.family = text();
    r.encoderSerial = text();
    r.operation = text();
    r.before = object(text());
    r.after = object(text());
    r.profileName = text();
    r.profileSha256 = text();
    r.verdict = verdictFromName(text()).value_or(Verdict::Failed);
    r.verdictDetail = text();
    r.durationMs = q.value(i++).toLongLong();
    return r;
}

SqlStore::SqlStore(StoreLocation location, int connectTimeoutSeconds)
    : location_(std::move(location)), timeoutSeconds_(connectTimeoutSeconds),
      name_(QStringLiteral("encoder-records-%1").arg(++connectionCount))
{
    QSqlDatabase db = QSqlDatabase::addDatabase(isSqlite() ? QStringLiteral("QSQLITE") : QStringLiteral("QPSQL"), name_);
    if (isSqlite()) {
        db.setDatabaseName(location_.sqlitePath);
        db.setConnectOptions(QStringLiteral("QSQLITE_BUSY_TIMEOUT=%1").arg(kSqliteBusyTimeoutMs));
    } else {
        db.setHostName(location_.host);
        if (location_.port != 0)
            db.setPort(location_.port);
        db.setDatabaseName(location_.database);
        if (!location_.user.isEmpty())
            db.setUserName(location_.user);
        // No password is ever set here: libpq reads ~/.pgpass, PGPASSFILE or PGPASSWORD itself.
        db.setConnectOptions(QStringLiteral("connect_timeout=%1").arg(std::max(1, timeoutSeconds_)));
    }
}

SqlStore::~SqlStore()
{
    {
        QSqlDatabase db = QSqlDatabase::database(name_, false);
        db.close();
    }
    QSqlDatabase::removeDatabase(name_);
}

QSqlDatabase SqlStore::database() const { return QSqlDatabase::database(name_, false); }

bool SqlStore::fail(const QString& what, const QString& detail)
{
    error_ = QStringLiteral("%1 %2: %3").arg(what, location_.shown(), detail.trimmed());
    ready_ = false;
    database().close();
    return false;
}

bool SqlStore::open(Purpose purpose)
{
    if (ready_ && database().isOpen())
        return true;
    QSqlDatabase db = database();
    if (!db.isValid())
        return fail(QStringLiteral("no Qt SQL driver for"), QSqlDatabase::drivers().join(QLatin1Char(' ')));
    if (isSqlite() && location_.sqlitePath == QFileInfo(location_.sqlitePath).absoluteFilePath())
        QDir().mkpath(QFileInfo(location_.sqlitePath).absolutePath());
    if (!db.open())
        return fail(QStringLiteral("cannot open the record store"), db.lastError().text());
    if (purpose == Purpose::Read) {
        QSqlQuery q(db);
        if (q.exec(QStringLiteral("SELECT COALESCE(MAX(version), 0) FROM schema_version")) && q.next() &&
            q.value(0).toInt() == kSchemaVersion) {
            ready_ = true;
            return true;
        }
        // Anything else (a new store, an older or newer schema, not a database) takes the full way.
    }
    if (isSqlite()) {
        // A file that is not a database fails here, before anything is written to it.
        QSqlQuery q(db);
        if (!q.exec(QStringLiteral("PRAGMA journal_mode=WAL")) || !q.next())
            return fail(QStringLiteral("cannot open the record store"), q.lastError().text());
    }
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
        return fail(QStringLiteral("cannot write to the record store"), begin.lastError().text());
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
        return fail(QStringLiteral("cannot write to the record store"), commit.lastError().text());
    return true;
}

bool SqlStore::migrate()
{
    QSqlDatabase db = database();
    int found = 0;
    const bool ok = writeTransaction([&] {
        QSqlQuery q(db);
        if (!isSqlite() && !q.exec(QStringLiteral("SELECT pg_advisory_xact_lock(%1)").arg(kSchemaLockKey)))
            return fail(QStringLiteral("cannot read the schema of the record store"), q.lastError().text());
        if (!q.exec(QStringLiteral("CREATE TABLE IF NOT EXISTS schema_version (version INTEGER NOT NULL)")) ||
            !q.exec(QStringLiteral("SELECT COALESCE(MAX(version), 0) FROM schema_version")) || !q.next())
            return fail(QStringLiteral("cannot read the schema of the record store"), q.lastError().text());
        found = q.value(0).toInt();
        if (found > kSchemaVersion) {
            error_ = QStringLiteral("the record store %1 has schema version %2, newer than this tool's %3: "
                                    "it is left as it is; update the tool to write to it.")
                         .arg(location_.shown())
                         .arg(found)
                         .arg(kSchemaVersion);
            return false;
        }
        for (const Migration& m : kMigrations) {
            if (m.version <= found)
                continue;
            const QString script = QLatin1String(isSqlite() ? m.sqlite : m.postgresql);
            for (const QString& statement : script.split(QLatin1Char(';'), Qt::SkipEmptyParts))
                if (!q.exec(statement))
                    return fail(QStringLiteral("cannot update the schema of the record store"), q.lastError().text());
            q.prepare(QStringLiteral("INSERT INTO schema_version (version) VALUES (?)"));
            q.addBindValue(m.version);
            if (!q.exec())
                return fail(QStringLiteral("cannot update the schema of the record store"), q.lastError().text());
        }
        return true;
    });
    return ok;
}

bool SqlStore::append(const Record& record)
{
    if (!open())
        return false;
    QSqlDatabase db = database();
    static const QString insert =
        QStringLiteral("INSERT INTO records (%1) VALUES (%2) ON CONFLICT (id) DO NOTHING")
            .arg(recordColumns().join(QLatin1String(", ")),
                 QStringList(recordColumns().size(), QStringLiteral("?")).join(QLatin1String(", ")));
    auto statement = [&] {
        QSqlQuery q(db);
        if (!q.prepare(insert))
            return fail(QStringLiteral("cannot write to the record store"), q.lastError().text());
        bindRecord(q, record);
        if (!q.exec())
            return fail(QStringLiteral("cannot write to the record store"), q.lastError().text());
        return true;
    };
    // One statement commits on its own on PostgreSQL; SQLite takes the write lock up front.
    return isSqlite() ? writeTransaction(statement) : statement();
}

std::optional<std::vector<Record>> SqlStore::history(const std::optional<QString>& serial,
                                                     const std::optional<QDateTime>& sinceUtc)
{
    if (!open(Purpose::Read))
        return std::nullopt;
    QString sql = QStringLiteral("SELECT %1 FROM records WHERE time_utc >= ?").arg(recordColumns().join(QLatin1String(", ")));
    if (serial)
        sql += QStringLiteral(" AND encoder_serial = ?");
    sql += QStringLiteral(" ORDER BY time_utc DESC, seq DESC");
    QSqlQuery q(database());
    q.setForwardOnly(true);
    if (!q.prepare(sql))
        return fail(QStringLiteral("cannot read the record store"), q.lastError().text()), std::nullopt;
    q.addBindValue(sinceUtc ? storedTime(*sinceUtc) : QStringLiteral(""));
    if (serial)
        q.addBindValue(serial->isNull() ? QStringLiteral("") : *serial);  // "no serial" is stored as 
    if (!q.exec())
        return fail(QStringLiteral("cannot read the record store"), q.lastError().text()), std::nullopt;
    std::vector<Record> found;
    while (q.next())
        found.push_back(recordFromQuery(q));
    return found;
}

}  // namespace records
