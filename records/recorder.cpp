#include "records/recorder.h"

#include "records/spool.h"
#include "records/sql_store.h"

#include <QEventLoop>
#include <QObject>
#include <QTimer>

#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

namespace records {

namespace {

Recorder* installed = nullptr;

// The worker's own connections; made on its thread, as Qt SQL requires.
struct Connections {
    std::unique_ptr<SqlStore> store;
    std::unique_ptr<Spool> spool;
};

struct Outcome {
    bool stored = false;
    bool refusedForGood = false;  // the store refuses this record for good
    bool timedOut = false;        // the server's time limit ran out
    QString reason;
    int setAside = 0;             // spooled records refused for good on the way
    std::optional<SpoolCounts> counts;
};

// Forwards what waits in the spool for this store, then stores `record` (when given) unless
// earlier records still wait: then it queues behind them, so the store keeps the order.
Outcome forwardThenAppend(Connections& c, const Record* record)
{
    Outcome o;
    const Spool::Forwarded f = c.spool->forwardTo(*c.store);
    o.setAside = f.setAside;
    o.timedOut = f.timedOut;
    if (f.waiting && *f.waiting > 0) {
        o.reason = f.reason;
    } else if (record) {
        o.stored = c.store->append(*record);
        if (!o.stored) {
            o.reason = c.store->error();
            o.refusedForGood = c.store->refusedForGood();
            o.timedOut = c.store->timedOut();
        }
    }
    o.counts = c.spool->counts();
    return o;
}

// A server that times out may hold a statement a moment longer than its own limit says; the
// wait for the worker allows for that before it gives up on its own.
constexpr int kServerLimitGraceMs = 500;

}  // namespace

void installRecorder(Recorder* recorder) { installed = recorder; }
Recorder* currentRecorder() { return installed; }

// What the recorder's thread and the worker share. The worker may outlive the recorder when a
// frozen server holds it in a query at exit, so both hold this by shared pointer.
struct Recorder::Shared {
    std::mutex mutex;
    std::condition_variable wake;
    std::deque<std::function<void(Connections&)>> jobs;
    bool stopping = false;
    bool exited = false;
    bool stuck = false;          // a commit gave up waiting for the job that still runs
    bool giveUpAfterTimeout = false;
    QString gaveUp;              // the server timed out in this run: why (the rest goes to the spool)
    QObject* context = nullptr;  // lives on the recorder's thread; null once it is gone

    // Runs `call` on the recorder's thread, unless the recorder is gone. Called with `mutex` held.
    void postLocked(std::function<void()> call)
    {
        if (context)
            QMetaObject::invokeMethod(context, std::move(call), Qt::QueuedConnection);
    }
};

Recorder::Recorder(Options options) : options_(std::move(options)), shared_(std::make_shared<Shared>())
{
    context_ = new QObject;
    shared_->context = context_;
    shared_->giveUpAfterTimeout = options_.giveUpAfterTimeout;
    worker_ = std::thread([shared = shared_, store = options_.store, spoolPath = options_.spoolPath, timeoutMs = options_.timeoutMs] {
        Connections c;
        c.store = std::make_unique<SqlStore>(store, timeoutMs);
        c.spool = std::make_unique<Spool>(spoolPath, timeoutMs);
        c.spool->adoptUnaddressed(store.key());
        std::unique_lock lock(shared->mutex);
        for (;;) {
            shared->wake.wait(lock, [&] { return shared->stopping || !shared->jobs.empty(); });
            if (shared->jobs.empty())
                break;
            auto job = std::move(shared->jobs.front());
            shared->jobs.pop_front();
            lock.unlock();
            job(c);
            lock.lock();
        }
        lock.unlock();
        c = {};
        lock.lock();
        shared->exited = true;
        shared->wake.notify_all();
    });

    // Records left in the spool by an earlier run go first.
    std::lock_guard lock(shared_->mutex);
    shared_->jobs.push_back([this, shared = shared_](Connections& c) {
        const Outcome o = forwardThenAppend(c, nullptr);
        std::lock_guard lock(shared->mutex);
        if (o.timedOut && shared->giveUpAfterTimeout && shared->gaveUp.isEmpty())
            shared->gaveUp = o.reason;
        // Runs only while the recorder (the context's owner) exists.
        if (o.counts)
            shared->postLocked([this, counts = *o.counts, setAside = o.setAside] {
                setAsideThisRun_ += setAside;
                setCounts(counts);
            });
    });
    shared_->wake.notify_all();
}

Recorder::~Recorder()
{
    if (installed == this)
        installed = nullptr;
    std::unique_lock lock(shared_->mutex);
    shared_->context = nullptr;
    shared_->stopping = true;
    shared_->wake.notify_all();
    // A worker held in a frozen server's query is left behind rather than waited for again: the
    // run has waited its timeout for that server once already.
    const bool exited = !shared_->stuck && shared_->wake.wait_for(lock, std::chrono::milliseconds(options_.timeoutMs),
                                                                   [&] { return shared_->exited; });
    lock.unlock();
    // A worker that finished is joined, so its thread-exit cleanup (the TLS library's per-thread
    // state) is done before the program ends; only one still held by a server is let go.
    if (exited)
        worker_.join();
    else
        worker_.detach();
    delete context_;
}

bool Recorder::held() const
{
    std::lock_guard lock(shared_->mutex);
    return shared_->stuck;
}

void Recorder::setWaiting(int count)
{
    if (count == waiting_)
        return;
    waiting_ = count;
    if (onWaitingChanged)
        onWaitingChanged(count);
}

void Recorder::setCounts(const SpoolCounts& counts)
{
    const QString mine = options_.store.key();
    elsewhere_.clear();
    for (auto it = counts.waiting.begin(); it != counts.waiting.end(); ++it)
        if (it.key() != mine) {
            // The key of a SQLite store is "sqlite:" and its path: shown as the path.
            const QString shown = it.key().startsWith(QLatin1String("sqlite:")) ? it.key().mid(7) : it.key();
            elsewhere_.insert(shown, it.value());
        }
    setWaiting(counts.waitingFor(mine));
    if (counts.refused != refused_ || counts.lastRefusal != refusedReason_) {
        refused_ = counts.refused;
        refusedReason_ = counts.lastRefusal;
        if (onRefusedChanged)
            onRefusedChanged(refused_, refusedReason_);
    }
}

CommitResult Recorder::toSpool(Record record, const QString& reason, const QString& refusedReason)
{
    CommitResult result;
    result.reason = reason;
    Spool spool(options_.spoolPath, options_.timeoutMs);
    if (spool.append(record, options_.store.key(), refusedReason)) {
        result.where = refusedReason.isEmpty() ? CommitResult::Where::Spool : CommitResult::Where::SetAside;
        if (const std::optional<SpoolCounts> counts = spool.counts())
            setCounts(*counts);
        else
            setWaiting(waiting_ + (refusedReason.isEmpty() ? 1 : 0));
        result.waiting = waiting_;
    } else {
        result.reason = reason + QStringLiteral("; ") + spool.error();
        result.waiting = waiting_;
    }
    return result;
}

QString Recorder::checkDestination()
{
    Spool spool(options_.spoolPath, options_.timeoutMs);
    if (spool.counts())
        return QString();
    // No spool: the store itself must take the record, now.
    SqlStore store(options_.store, options_.timeoutMs);
    if (store.open())
        return QString();
    return store.error() + QStringLiteral("; ") + spool.error();
}

CommitResult Recorder::commit(Record record)
{
    record.station = options_.station;
    cutSerial(record);

    struct Wait {
        bool done = false;
        bool abandoned = false;  // the recorder stopped waiting; its loop is gone
        Outcome outcome;
    };
    auto wait = std::make_shared<Wait>();
    QEventLoop loop;
    QObject waiter;  // destroyed before the loop, and with it any quit still queued for it
    bool held = false;
    {
        std::lock_guard lock(shared_->mutex);
        // Still on an earlier record (a frozen server): nothing more queues behind it.
        held = shared_->stuck;
        if (!held) {
            shared_->jobs.push_back([wait, shared = shared_, record, w = &waiter, l = &loop](Connections& c) {
                QString gaveUp;
                {
                    std::lock_guard lock(shared->mutex);
                    gaveUp = shared->gaveUp;
                }
                Outcome o;
                if (gaveUp.isEmpty()) {
                    o = forwardThenAppend(c, &record);
                } else {
                    // The server timed out earlier in this run: not asked again.
                    o.reason = gaveUp;
                    o.timedOut = true;
                }
                std::lock_guard lock(shared->mutex);
                if (o.timedOut && shared->giveUpAfterTimeout && shared->gaveUp.isEmpty())
                    shared->gaveUp = o.reason;
                wait->done = true;
                wait->outcome = o;
                shared->stuck = false;
                if (!wait->abandoned)
                    QMetaObject::invokeMethod(w, [l] { l->quit(); }, Qt::QueuedConnection);
            });
            shared_->wake.notify_all();
        }
    }
    if (held)
        return toSpool(std::move(record),
                       QStringLiteral("the record store %1 still holds an earlier record").arg(options_.store.shown()));

    // The window keeps painting meanwhile; clicks wait until the record is committed.
    QTimer::singleShot(options_.timeoutMs + kServerLimitGraceMs, &loop, &QEventLoop::quit);
    loop.exec(QEventLoop::ExcludeUserInputEvents);
    Outcome outcome;
    bool done = false;
    {
        std::lock_guard lock(shared_->mutex);
        wait->abandoned = true;
        done = wait->done;
        if (!done)
            shared_->stuck = true;
        outcome = wait->outcome;
    }
    if (!done && options_.giveUpAfterTimeout) {
        std::lock_guard lock(shared_->mutex);
        if (shared_->gaveUp.isEmpty())
            shared_->gaveUp = QStringLiteral("the record store %1 did not answer within %2 ms")
                              .arg(options_.store.shown(), QString::number(options_.timeoutMs));
    }
    if (done && outcome.counts)
        setCounts(*outcome.counts);
    CommitResult result;
    if (done && outcome.stored) {
        result.where = CommitResult::Where::Store;
        result.waiting = waiting_;
    } else {
        // A record the worker stores after all is skipped by its id when the spool forwards it.
        const QString reason = done ? outcome.reason
                                    : QStringLiteral("the record store %1 did not answer within %2 ms")
                                          .arg(options_.store.shown(), QString::number(options_.timeoutMs));
        result = toSpool(record, reason, done && outcome.refusedForGood ? reason : QString());
    }
    setAsideThisRun_ += (done ? outcome.setAside : 0) + (result.where == CommitResult::Where::SetAside ? 1 : 0);
    result.setAside = setAsideThisRun_;
    if (result.setAside > 0)
        result.setAsideReason = refusedReason_;
    return result;
}

}  // namespace records
