// The local spool: records that the configured store could not take yet, in a SQLite file
// beside the default store. They leave it, oldest first, only once the store holds them; the
// store skips an id it already has, so a record interrupted between the two is never doubled.
#pragma once

#include "records/sql_store.h"

namespace records {

class Spool {
public:
    explicit Spool(const QString& path);

    bool append(const Record& record) { return store_.append(record); }
    // Oldest first.
    std::optional<std::vector<Record>> pending();
    std::optional<int> count();
    QString error() const { return store_.error(); }

    // Moves every waiting record into `store`, in order, and stops at the first the store does
    // not take. Returns how many are still waiting, or nothing when the spool cannot be read.
    std::optional<int> forwardTo(SqlStore& store);

private:
    bool remove(const QString& id);
    SqlStore store_;
};

}  // namespace records
