/*
 * Keeps records that a store has not accepted in a local SQLite file, in one table keyed by the
 * store's key. A row whose `refused` is NULL is still waiting to be sent, and a row that has a
 * reason is set aside for good. Each Spool holds its own named Qt SQL connection, which open()
 * opens lazily and which fail() closes after recording the error, so the next call opens it again.
 * Records go in through append() or adoptUnaddressed() and leave through forwardTo().
 * spoolCountsAt reads the counts with a separate read-only sqlite3 handle, so no Spool object is
 * needed.
 */
#include "records/spool.h"

#include <sqlite3.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QSqlError>
#include <QSqlQuery>
#include <QVariant>

#include <atomic>
#include <functional>
#include <memory>

namespace records {

namespace {
// Qt SQL connections are looked up by name. Numbering each Spool gives every instance its own
// connection, such as "encoder-spool-2". The counter is atomic, so Spools built on different
// threads still get distinct names.
std::atomic<int> spoolCount{0};

// Records are stored as compact JSON text in the `record` column, and recordOf turns that text
// back into a Record through fromJson.
QString recordText(const Record& r) { return QString::fromUtf8(QJsonDocument(toJson(r)).toJson(QJsonDocument::Compact)); }
Record recordOf(const QString& text) { return fromJson(QJsonDocument::fromJson(text.toUtf8()).object()); }
}  // namespace

// The constructor only registers the connection, and nothing touches the file until open(). The
// busy timeout lets SQLite wait up to that many milliseconds for a lock held by another connection
// or process before an operation fails.
Spool::Spool(const QString& path, int busyTimeoutMs)
    : path_(path), name_(QStringLiteral("encoder-spool-%1").arg(++spoolCount)), busyTimeoutMs_(busyTimeoutMs)
{
    QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name_);
    db.setDatabaseName(path_);
    db.setConnectOptions(QStringLiteral("QSQLITE_BUSY_TIMEOUT=%1").arg(busyTimeoutMs));
}

// The inner scope releases this QSqlDatabase handle before removeDatabase. Qt expects no handles
// to the connection to remain when it is removed.
Spool::~Spool()
{
    {
        QSqlDatabase db = QSqlDatabase::database(name_, false);
        db.close();
    }
    QSqlDatabase::removeDatabase(name_);
}

// This builds "what path: detail", for example "cannot open the spool /x/s.db: <driver text>", in
// the shape the records table expects. It always returns false, so callers can write `return
// fail(...)`. Clearing ready_ and closing the connection make the next open() start over.
bool Spool::fail(const QString& what, const QString& detail)
{
    error_ = QStringLiteral("%1 %2: %3").arg(what, path_, detail.trimmed());
    ready_ = false;
    QSqlDatabase::database(name_, false).close();
    return false;
}

bool Spool::open()
{
    QSqlDatabase db = QSqlDatabase::database(name_, false);
    if (ready_ && db.isOpen())
        return true;
    // The connection is invalid when Qt has no QSQLITE driver. The detail then lists the drivers
    // that Qt does have.
    if (!db.isValid())
        return fail(QStringLiteral("no Qt SQL driver for the spool"), QSqlDatabase::drivers().join(QLatin1Char(' ')));
    // SQLite does not create missing directories, so the spool's directory is created before
    // opening.
    QDir().mkpath(QFileInfo(path_).absolutePath());
    if (!db.open())
        return fail(QStringLiteral("cannot open the spool"), db.lastError().text());
    QSqlQuery q(db);
    // `refused` is empty while the record waits, and the store's reason once it is set aside.
    if (!q.exec(QStringLiteral("CREATE TABLE IF NOT EXISTS spooled (seq INTEGER PRIMARY KEY AUTOINCREMENT, "
                               "store TEXT NOT NULL, id TEXT NOT NULL, record TEXT NOT NULL, refused TEXT)")))
        return fail(QStringLiteral("cannot open the spool"), q.lastError().text());
    ready_ = true;
    return true;
}

// An empty reason is bound as NULL, so the record waits. A non-empty reason spools the record
// already set aside.
bool Spool::append(const Record& record, const QString& storeKey, const QString& refusedReason)
{
    if (!open())
        return false;
    QSqlQuery q(QSqlDatabase::database(name_, false));
    q.prepare(QStringLiteral("INSERT INTO spooled (store, id, record, refused) VALUES (?, ?, ?, ?)"));
    q.addBindValue(storeKey);
    q.addBindValue(record.id);
    q.addBindValue(recordText(record));
    q.addBindValue(refusedReason.isEmpty() ? QVariant() : QVariant(refusedReason));
    return q.exec() || fail(QStringLiteral("cannot write to the spool"), q.lastError().text());
}

// Counting never creates the spool. A missing file gives all-zero counts, and the file is opened
// read-only.
std::optional<SpoolCounts> spoolCountsAt(const QString& path, int busyTimeoutMs, QString* error)
{
    if (!QFileInfo::exists(path))
        return SpoolCounts{};
    sqlite3* db = nullptr;
    auto failed = [&]() -> std::optional<SpoolCounts> {
        // The handle is null only when sqlite3 could not allocate one. sqlite3_close accepts null,
        // so failed() is correct on both paths.
        if (error)
            *error = db ? QString::fromUtf8(sqlite3_errmsg(db)) : QStringLiteral("out of memory");
        sqlite3_close(db);
        return std::nullopt;
    };
    if (sqlite3_open_v2(QFile::encodeName(path).constData(), &db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK)
        return failed();
    sqlite3_busy_timeout(db, busyTimeoutMs);
    SpoolCounts c;
    // Each statement's rows, its columns as UTF-8 text.
    auto each = [&](const char* sql, const std::function<void(sqlite3_stmt*)>& row) {
        sqlite3_stmt* st = nullptr;
        if (sqlite3_prepare_v2(db, sql, -1, &st, nullptr) != SQLITE_OK)
            return sqlite3_finalize(st), false;
        int rc;
        while ((rc = sqlite3_step(st)) == SQLITE_ROW)
            row(st);
        sqlite3_finalize(st);
        // A scan counts as successful only if it ended with SQLITE_DONE. Stopping with any other
        // code, such as SQLITE_BUSY after the busy timeout, fails the whole count.
        return rc == SQLITE_DONE;
    };
    auto text = [](sqlite3_stmt* st, int column) {
        return QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(st, column)),
                                 sqlite3_column_bytes(st, column));
    };
    // One read transaction: the counts are of one moment, and the file is locked once.
    bool made = false;
    // A file that exists but never got its table gives zero counts instead of an error.
    if (!each("BEGIN", [](sqlite3_stmt*) {}) ||
        !each("SELECT 1 FROM sqlite_master WHERE type = 'table' AND name = 'spooled'",
              [&](sqlite3_stmt*) { made = true; }))
        return failed();
    if (made &&
        (!each("SELECT store, COUNT(*) FROM spooled WHERE refused IS NULL GROUP BY store",
               [&](sqlite3_stmt* st) { c.waiting.insert(text(st, 0), sqlite3_column_int(st, 1)); }) ||
         !each("SELECT COUNT(*), (SELECT refused FROM spooled WHERE refused IS NOT NULL ORDER BY seq DESC LIMIT 1) "
               "FROM spooled WHERE refused IS NOT NULL",
               [&](sqlite3_stmt* st) {
                   c.refused = sqlite3_column_int(st, 0);
                   c.lastRefusal = text(st, 1);
               })))
        return failed();
    // Closing the handle is enough to end the transaction, because the read-only transaction has
    // nothing to commit.
    sqlite3_close(db);  // ends the read transaction
    return c;
}

// open() runs first so that this Spool's own failures are reported under its error. The counts
// themselves come through the separate handle.
std::optional<SpoolCounts> Spool::counts()
{
    if (!open())
        return std::nullopt;
    QString error;
    std::optional<SpoolCounts> c = spoolCountsAt(path_, busyTimeoutMs_, &error);
    if (!c)
        fail(QStringLiteral("cannot read the spool"), error);
    return c;
}

// Ordering by seq returns the records in the order they were spooled.
std::optional<std::vector<Record>> Spool::pending(const QString& storeKey)
{
    if (!open())
        return std::nullopt;
    QSqlQuery q(QSqlDatabase::database(name_, false));
    q.prepare(QStringLiteral("SELECT record FROM spooled WHERE store = ? AND refused IS NULL ORDER BY seq"));
    q.addBindValue(storeKey);
    if (!q.exec())
        return fail(QStringLiteral("cannot read the spool"), q.lastError().text()), std::nullopt;
    std::vector<Record> found;
    while (q.next())
        found.push_back(recordOf(q.value(0).toString()));
    return found;
}

std::optional<std::vector<std::pair<Record, QString>>> Spool::refused()
{
    if (!open())
        return std::nullopt;
    QSqlQuery q(QSqlDatabase::database(name_, false));
    if (!q.exec(QStringLiteral("SELECT record, refused FROM spooled WHERE refused IS NOT NULL ORDER BY seq")))
        return fail(QStringLiteral("cannot read the spool"), q.lastError().text()), std::nullopt;
    std::vector<std::pair<Record, QString>> found;
    while (q.next())
        found.emplace_back(recordOf(q.value(0).toString()), q.value(1).toString());
    return found;
}

// All waiting rows for this store are read first, and the query is finished before any row is
// changed. Records go out in seq order. The first failure that is not a permanent refusal stops
// the loop, so a later record never overtakes an earlier one. For example, if 3 records wait, the
// first is stored and the second times out, the result is waiting 2 and timedOut true. A record
// refused for good is set aside, and the loop goes on.
Spool::Forwarded Spool::forwardTo(SqlStore& store)
{
    Forwarded f;
    if (!open()) {
        f.reason = error_;
        return f;
    }
    QSqlDatabase db = QSqlDatabase::database(name_, false);
    QSqlQuery q(db);
    q.prepare(QStringLiteral("SELECT seq, record FROM spooled WHERE store = ? AND refused IS NULL ORDER BY seq"));
    q.addBindValue(store.location().key());
    if (!q.exec()) {
        fail(QStringLiteral("cannot read the spool"), q.lastError().text());
        f.reason = error_;
        return f;
    }
    std::vector<std::pair<qint64, QString>> waiting;
    while (q.next())
        waiting.emplace_back(q.value(0).toLongLong(), q.value(1).toString());
    q.finish();
    int left = int(waiting.size());
    for (const auto& [seq, text] : waiting) {
        const bool stored = store.append(recordOf(text));
        if (!stored && !store.refusedForGood()) {
            f.reason = store.error();
            f.timedOut = store.timedOut();
            f.waiting = left;
            return f;
        }
        // Stored: it leaves the spool. Refused for good: it stays, set aside with the reason.
        QSqlQuery change(db);
        if (stored) {
            change.prepare(QStringLiteral("DELETE FROM spooled WHERE seq = ?"));
        } else {
            change.prepare(QStringLiteral("UPDATE spooled SET refused = ? WHERE seq = ?"));
            change.addBindValue(store.error());
            ++f.setAside;
        }
        change.addBindValue(seq);
        if (!change.exec()) {
            fail(QStringLiteral("cannot update the spool"), change.lastError().text());
            f.reason = error_;
            return f;
        }
        --left;
    }
    f.waiting = left;
    return f;
}

// This runs inside a BEGIN IMMEDIATE transaction, which takes the write lock at once. All old rows
// are read before any is inserted under `storeKey`. After that the old tables are dropped. On any
// failure it rolls back, so the old table stays in place for a later run to try again.
bool Spool::adoptUnaddressed(const QString& storeKey)
{
    if (!open())
        return false;
    QSqlDatabase db = QSqlDatabase::database(name_, false);
    QSqlQuery q(db);
    // An earlier version's spool: a table "records" of the first schema, meant for whatever store
    // the next run had. Each record moves over once, in its order, within one transaction.
    if (!q.exec(QStringLiteral("SELECT COUNT(*) FROM sqlite_master WHERE type = 'table' AND name = 'records'")) ||
        !q.next())
        return fail(QStringLiteral("cannot read the spool"), q.lastError().text());
    // A spool that has no table named "records" has nothing to move.
    if (q.value(0).toInt() == 0)
        return true;
    if (!q.exec(QStringLiteral("BEGIN IMMEDIATE")))
        return fail(QStringLiteral("cannot update the spool"), q.lastError().text());
    QSqlQuery old(db);
    old.setForwardOnly(true);
    QStringList v1 = recordColumns();
    v1.removeAll(QStringLiteral("serial_cut"));
    bool ok = old.exec(QStringLiteral("SELECT %1, 0, NULL FROM records ORDER BY seq").arg(v1.join(QLatin1String(", "))));
    std::vector<Record> moved;
    while (ok && old.next())
        moved.push_back(recordFromQuery(old));
    old.finish();
    for (const Record& r : moved) {
        if (!ok)
            break;
        QSqlQuery in(db);
        in.prepare(QStringLiteral("INSERT INTO spooled (store, id, record) VALUES (?, ?, ?)"));
        in.addBindValue(storeKey);
        in.addBindValue(r.id);
        in.addBindValue(recordText(r));
        ok = in.exec();
    }
    ok = ok && q.exec(QStringLiteral("DROP TABLE records")) && q.exec(QStringLiteral("DROP TABLE IF EXISTS schema_version"));
    if (!ok) {
        // The reported reason is taken from the statement that runs BEGIN and the DROPs if that
        // statement failed, and otherwise from the query that read the old rows.
        const QString why = q.lastError().isValid() ? q.lastError().text() : old.lastError().text();
        QSqlQuery(db).exec(QStringLiteral("ROLLBACK"));
        return fail(QStringLiteral("cannot update the spool"), why);
    }
    return q.exec(QStringLiteral("COMMIT")) || fail(QStringLiteral("cannot update the spool"), q.lastError().text());
}

}  // namespace records
