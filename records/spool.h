// The local spool: records that their store could not take yet, in a SQLite file beside the
// default store. Each remembers the store it was meant for and goes only there, oldest first,
// leaving the spool once the store holds it; the store skips an id it already has, so a record
// interrupted between the two is never doubled. A record the store refuses for good (a
// constraint, a value too long) is set aside, kept with the store's reason, and the records
// behind it go on.
#pragma once

#include "records/sql_store.h"

#include <QMap>

namespace records {

struct SpoolCounts {
    QMap<QString, int> waiting;  // by the store each record is meant for (StoreLocation::key())
    int refused = 0;             // set aside
    QString lastRefusal;         // the store's reason for the newest one set aside
    int waitingFor(const QString& storeKey) const { return waiting.value(storeKey); }
};

// What the spool file at `path` holds, read through SQLite itself and without changing the file:
// an asker's one look (`--history`) loads no Qt driver. Nothing, with the reason in `error`, when
// it cannot be read (SQLite's message); a spool that was never made holds nothing.
std::optional<SpoolCounts> spoolCountsAt(const QString& path, int busyTimeoutMs, QString* error = nullptr);

class Spool {
public:
    explicit Spool(const QString& path, int busyTimeoutMs = 5000);
    ~Spool();
    Spool(const Spool&) = delete;
    Spool& operator=(const Spool&) = delete;

    // Keeps `record` for the store `storeKey`; set aside at once when `refusedReason` is given.
    bool append(const Record& record, const QString& storeKey, const QString& refusedReason = QString());
    std::optional<SpoolCounts> counts();
    // The records waiting for `storeKey`, oldest first.
    std::optional<std::vector<Record>> pending(const QString& storeKey);
    // The records set aside, oldest first, with the store's reason.
    std::optional<std::vector<std::pair<Record, QString>>> refused();
    QString error() const { return error_; }

    struct Forwarded {
        std::optional<int> waiting;  // still waiting for this store; nothing when the spool cannot be read
        int setAside = 0;            // refused for good on the way
        QString reason;              // why the first record still waiting is not in the store
        bool timedOut = false;
    };
    // Moves the records meant for `store` into it, in order, setting aside those it refuses
    // for good, and stops at the first it cannot take now.
    Forwarded forwardTo(SqlStore& store);
    // Records an earlier version spooled without naming their store are meant for `storeKey`.
    bool adoptUnaddressed(const QString& storeKey);

private:
    bool open();
    bool fail(const QString& what, const QString& detail);

    QString path_;
    QString name_;
    int busyTimeoutMs_;
    bool ready_ = false;
    QString error_;
};

}  // namespace records
