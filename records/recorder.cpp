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
    QString reason;
    std::optional<int> waiting;
};

// Forwards what waits in the spool, then stores `record` (when given) unless earlier records
// still wait: then it queues behind them, so the store keeps the order.
Outcome forwardThenAppend(Connections& c, const Record* record)
{
    Outcome o;
    o.waiting = c.spool->forwardTo(*c.store);
    if (o.waiting && *o.waiting > 0) {
        o.reason = c.store->error();
        return o;
    }
    if (!record)
        return o;
    o.stored = c.store->append(*record);
    if (!o.stored)
        o.reason = c.store->error();
    return o;
}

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
    const int timeoutSeconds = std::max(1, (options_.timeoutMs + 999) / 1000);
    std::thread([shared = shared_, store = options_.store, spoolPath = options_.spoolPath, timeoutSeconds] {
        Connections c;
        c.store = std::make_unique<SqlStore>(store, timeoutSeconds);
        c.spool = std::make_unique<Spool>(spoolPath);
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
    }).detach();

    // Records left in the spool by an earlier run go first.
    std::lock_guard lock(shared_->mutex);
    shared_->jobs.push_back([this, shared = shared_](Connections& c) {
        const Outcome o = forwardThenAppend(c, nullptr);
        std::lock_guard lock(shared->mutex);
        // Runs only while the recorder (the context's owner) exists.
        if (const std::optional<int> waiting = o.waiting)
            shared->postLocked([this, n = *waiting] { setWaiting(n); });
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
    // A worker held in a frozen server's query is left behind rather than waited for forever.
    shared_->wake.wait_for(lock, std::chrono::milliseconds(options_.timeoutMs), [&] { return shared_->exited; });
    lock.unlock();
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

CommitResult Recorder::toSpool(Record record, const QString& reason)
{
    CommitResult result;
    result.reason = reason;
    Spool spool(options_.spoolPath);
    if (spool.append(record)) {
        result.where = CommitResult::Where::Spool;
        result.waiting = spool.count().value_or(waiting_ + 1);
    } else {
        result.reason = reason + QStringLiteral("; ") + spool.error();
        result.waiting = waiting_;
    }
    setWaiting(result.waiting);
    return result;
}

CommitResult Recorder::commit(Record record)
{
    record.station = options_.station;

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
                Outcome o = forwardThenAppend(c, &record);
                std::lock_guard lock(shared->mutex);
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
                       QStringLiteral("the record store %1 does not answer").arg(options_.store.shown()));

    // The window keeps painting meanwhile; clicks wait until the record is committed.
    QTimer::singleShot(options_.timeoutMs, &loop, &QEventLoop::quit);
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
    if (done && outcome.stored) {
        CommitResult result;
        result.where = CommitResult::Where::Store;
        result.waiting = outcome.waiting.value_or(waiting_);
        setWaiting(result.waiting);
        return result;
    }
    // A record the worker stores after all is skipped by its id when the spool forwards it.
    const QString reason = done ? outcome.reason
                                : QStringLiteral("the record store %1 did not answer within %2 ms")
                                      .arg(options_.store.shown())
                                      .arg(options_.timeoutMs);
    return toSpool(std::move(record), reason);
}

}  // namespace records
