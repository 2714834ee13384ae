// The recorder: takes each record of an operation and commits it, to the configured store or,
// when that cannot take it in time, to the local spool, before the caller shows a verdict.
// Store work runs on a thread of its own, so a server that is down, slow or frozen costs the
// caller at most the timeout, during which the window keeps painting.
#pragma once

#include "records/record.h"
#include "records/store_location.h"

#include <functional>
#include <memory>

namespace records {

struct CommitResult {
    // Off: no recorder is installed (tests of other parts), nothing was recorded.
    enum class Where { Store, Spool, Nowhere, Off } where = Where::Nowhere;
    QString reason;   // why the record is not in the store
    int waiting = 0;  // records in the spool, this one included
    bool committed() const { return where == Where::Store || where == Where::Spool; }
};

class Recorder {
public:
    struct Options {
        StoreLocation store;
        QString spoolPath;
        Station station;
        // Connecting and each commit: past it the record goes to the spool.
        int timeoutMs = 5000;
    };
    explicit Recorder(Options options);
    ~Recorder();
    Recorder(const Recorder&) = delete;
    Recorder& operator=(const Recorder&) = delete;

    // Fills in the station and commits. Call from the thread that made the recorder.
    CommitResult commit(Record record);
    // The worker is still on a record the recorder stopped waiting for (a frozen server): records
    // go straight to the spool until it is done.
    bool held() const;
    // Records in the spool as last counted.
    int waiting() const { return waiting_; }
    const Options& options() const { return options_; }
    // Called on the recorder's thread whenever the count of waiting records changes.
    std::function<void(int)> onWaitingChanged;

private:
    struct Shared;
    void setWaiting(int count);
    CommitResult toSpool(Record record, const QString& reason);

    Options options_;
    std::shared_ptr<Shared> shared_;
    class QObject* context_;
    int waiting_ = 0;
};

// The recorder of this process; operations are not recorded while none is installed.
void installRecorder(Recorder* recorder);
Recorder* currentRecorder();

}  // namespace records
