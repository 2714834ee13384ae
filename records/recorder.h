// The recorder: takes each record of an operation and commits it, to the configured store or,
// when that cannot take it in time, to the local spool, before the caller shows a verdict.
// Store work runs on a thread of its own, so a server that is down, slow or frozen costs the
// caller at most the timeout, during which the window keeps painting.
#pragma once

#include "records/record.h"
#include "records/store_location.h"

#include <QMap>

#include <functional>
#include <memory>
#include <thread>

namespace records {

struct SpoolCounts;

struct CommitResult {
    // Off: no recorder is installed (tests of other parts), nothing was recorded.
    // SetAside: the store refuses it for good; it is kept in the spool, set aside with the reason.
    enum class Where { Store, Spool, Nowhere, Off, SetAside } where = Where::Nowhere;
    QString reason;   // why the record is not in the store
    int waiting = 0;  // records in the spool for this store, this one included
    int setAside = 0;         // records the store refused for good since the recorder started, this one included
    QString setAsideReason;   // the store's reason for the last of them
    bool committed() const { return where == Where::Store || where == Where::Spool || where == Where::SetAside; }
};

class Recorder {
public:
    struct Options {
        StoreLocation store;
        QString spoolPath;
        Station station;
        // Connecting, statements and lock waits of one commit: past it the record goes to the spool.
        int timeoutMs = 5000;
        // One run of a command: once the store has timed out, the rest goes straight to the spool.
        bool giveUpAfterTimeout = false;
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
    // Records in the spool for this recorder's store, as last counted.
    int waiting() const { return waiting_; }
    // Records set aside in the spool as refused for good (any store), and the newest one's reason.
    int refused() const { return refused_; }
    QString refusedReason() const { return refusedReason_; }
    // Records in the spool for other stores, by their location as shown.
    QMap<QString, int> waitingElsewhere() const { return elsewhere_; }
    // Before anything reaches an encoder: empty when the spool (or else the store) can take a
    // record, otherwise why neither can.
    QString checkDestination();
    const Options& options() const { return options_; }
    // Called on the recorder's thread whenever the count of waiting records changes.
    std::function<void(int)> onWaitingChanged;
    // Called on the recorder's thread whenever the count of records set aside changes.
    std::function<void(int, const QString&)> onRefusedChanged;

private:
    struct Shared;
    void setWaiting(int count);
    void setCounts(const SpoolCounts& counts);
    CommitResult toSpool(Record record, const QString& reason, const QString& refusedReason = QString());

    Options options_;
    std::shared_ptr<Shared> shared_;
    std::thread worker_;
    class QObject* context_;
    int waiting_ = 0;
    int refused_ = 0;
    QString refusedReason_;
    QMap<QString, int> elsewhere_;
    int setAsideThisRun_ = 0;
};

// The recorder of this process; operations are not recorded while none is installed.
void installRecorder(Recorder* recorder);
Recorder* currentRecorder();

}  // namespace records
