#include "records/spool.h"

#include <QSqlError>
#include <QSqlQuery>
#include <QVariant>

namespace records {

namespace {
StoreLocation spoolLocation(const QString& path)
{
    StoreLocation l;
    l.sqlitePath = path;
    return l;
}
}  // namespace

Spool::Spool(const QString& path) : store_(spoolLocation(path), 1) {}

std::optional<std::vector<Record>> Spool::pending()
{
    if (!store_.open())
        return std::nullopt;
    QSqlQuery q(store_.database());
    q.setForwardOnly(true);
    if (!q.exec(QStringLiteral("SELECT %1 FROM records ORDER BY seq").arg(recordColumns().join(QLatin1String(", "))))) {
        store_.fail(QStringLiteral("cannot read the spool"), q.lastError().text());
        return std::nullopt;
    }
    std::vector<Record> found;
    while (q.next())
        found.push_back(recordFromQuery(q));
    return found;
}

std::optional<int> Spool::count()
{
    if (!store_.open())
        return std::nullopt;
    QSqlQuery q(store_.database());
    if (!q.exec(QStringLiteral("SELECT COUNT(*) FROM records")) || !q.next()) {
        store_.fail(QStringLiteral("cannot read the spool"), q.lastError().text());
        return std::nullopt;
    }
    return q.value(0).toInt();
}

bool Spool::remove(const QString& id)
{
    // The spool is a queue, not the store: a forwarded record leaves it.
    return store_.writeTransaction([&] {
        QSqlQuery q(store_.database());
        q.prepare(QStringLiteral("DELETE FROM records WHERE id = ?"));
        q.addBindValue(id);
        return q.exec() || store_.fail(QStringLiteral("cannot update the spool"), q.lastError().text());
    });
}

std::optional<int> Spool::forwardTo(SqlStore& store)
{
    const auto waiting = pending();
    if (!waiting)
        return std::nullopt;
    int left = static_cast<int>(waiting->size());
    for (const Record& r : *waiting) {
        if (!store.append(r))
            return left;
        if (!remove(r.id))
            return std::nullopt;
        --left;
    }
    return left;
}

}  // namespace records
