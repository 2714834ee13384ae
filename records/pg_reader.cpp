/*
 * Runs PostgreSQL statements through libpq, which is loaded with dlopen on first use, and streams
 * result rows one at a time to a caller's callback. connect opens a connection. query, run and
 * pipeline first read any answer still owed by post, then send with sendQueryParams and read the
 * results through receive, which passes each single-row result to the caller's Row and keeps the
 * first error. Every failure goes through failed, which stores the message and SQLSTATE and closes
 * the connection.
 */
#include "records/pg_reader.h"

#include <libpq-fe.h>

#include <dlfcn.h>

#include <memory>
#include <mutex>

namespace records {

namespace {

// libpq is loaded when the first read needs it, as Qt loads its PostgreSQL driver: a process
// that never reads a line's server (the window on a station's own file) does not load and
// relocate libpq and its twenty libraries at start, which cost the window's first paint 4 ms.
struct Libpq {
    // One pointer per libpq function used, each typed by decltype on libpq-fe.h's declaration, so
    // the calls are checked against the real signatures.
    decltype(&PQconnectdbParams) connectdbParams = nullptr;
    decltype(&PQstatus) status = nullptr;
    decltype(&PQerrorMessage) errorMessage = nullptr;
    decltype(&PQfinish) finish = nullptr;
    decltype(&PQresultStatus) resultStatus = nullptr;
    decltype(&PQresultErrorField) resultErrorField = nullptr;
    decltype(&PQresultErrorMessage) resultErrorMessage = nullptr;
    decltype(&PQclear) clear = nullptr;
    decltype(&PQsendQueryParams) sendQueryParams = nullptr;
    decltype(&PQsetSingleRowMode) setSingleRowMode = nullptr;
    decltype(&PQgetResult) getResult = nullptr;
    decltype(&PQnfields) nfields = nullptr;
    decltype(&PQgetisnull) getisnull = nullptr;
    decltype(&PQgetvalue) getvalue = nullptr;
    decltype(&PQgetlength) getlength = nullptr;
    decltype(&PQenterPipelineMode) enterPipelineMode = nullptr;
    decltype(&PQexitPipelineMode) exitPipelineMode = nullptr;
    decltype(&PQpipelineSync) pipelineSync = nullptr;
    QString error;  // why it could not be loaded
};

// Returns false when the symbol is missing, which stops the && chain in libpq() at the first
// missing name.
template <class F>
bool resolve(void* library, F& function, const char* name)
{
    function = reinterpret_cast<F>(dlsym(library, name));
    return function != nullptr;
}

// call_once loads once per process, and concurrent first callers wait for that one load. A failed
// load is not retried: every later call sees the same error.
const Libpq& libpq()
{
    static Libpq pq;
    static std::once_flag loaded;
    std::call_once(loaded, [] {
        // RTLD_NOW resolves all of libpq's own symbols here, so a broken library fails at load;
        // RTLD_LOCAL keeps its symbols out of the global namespace.
        void* h = dlopen("libpq.so.5", RTLD_NOW | RTLD_LOCAL);
        const bool all =
            h && resolve(h, pq.connectdbParams, "PQconnectdbParams") && resolve(h, pq.status, "PQstatus") &&
            resolve(h, pq.errorMessage, "PQerrorMessage") && resolve(h, pq.finish, "PQfinish") &&
            resolve(h, pq.resultStatus, "PQresultStatus") &&
            resolve(h, pq.resultErrorField, "PQresultErrorField") &&
            resolve(h, pq.resultErrorMessage, "PQresultErrorMessage") && resolve(h, pq.clear, "PQclear") &&
            resolve(h, pq.sendQueryParams, "PQsendQueryParams") &&
            resolve(h, pq.setSingleRowMode, "PQsetSingleRowMode") && resolve(h, pq.getResult, "PQgetResult") &&
            resolve(h, pq.nfields, "PQnfields") && resolve(h, pq.getisnull, "PQgetisnull") &&
            resolve(h, pq.getvalue, "PQgetvalue") && resolve(h, pq.getlength, "PQgetlength") &&
            resolve(h, pq.enterPipelineMode, "PQenterPipelineMode") &&
            resolve(h, pq.exitPipelineMode, "PQexitPipelineMode") && resolve(h, pq.pipelineSync, "PQpipelineSync");
        if (!all) {
            pq.error = QStringLiteral("cannot load PostgreSQL's client library libpq.so.5 (Debian package libpq5): ") +
                       QString::fromLocal8Bit(dlerror());
            // connect() checks only connectdbParams, so nulling it is enough to make every connect
            // fail with pq.error.
            pq.connectdbParams = nullptr;
        }
    });
    return pq;
}

// Deleter for Result, so a PGresult is freed with PQclear on every path out of a loop, break
// included.
struct Clear {
    void operator()(PGresult* r) const { libpq().clear(r); }
};
using Result = std::unique_ptr<PGresult, Clear>;

// Empty when the result carries no SQLSTATE, as for a connection failure.
QString stateOf(const PGresult* r)
{
    const char* state = libpq().resultErrorField(r, PG_DIAG_SQLSTATE);
    return state ? QString::fromLatin1(state) : QString();
}

}  // namespace

// Returns false so callers can write return failed(...). Closing here means a later query reports
// not connected until connect succeeds again.
bool PgReader::failed(const QString& message, const QString& state)
{
    error_ = message.trimmed();
    sqlState_ = state;
    close();
    return false;
}

// PQconnectdbParams takes null-terminated arrays; the pointers point into the caller's
// QByteArrays, which outlive the call. expand_dbname 0 stops a value from being read as a
// connection string.
bool PgReader::connect(const Parameters& parameters)
{
    close();
    const Libpq& pq = libpq();
    if (!pq.connectdbParams)
        return failed(pq.error);
    std::vector<const char*> keywords, values;
    for (const auto& [keyword, value] : parameters) {
        keywords.push_back(keyword.constData());
        values.push_back(value.constData());
    }
    keywords.push_back(nullptr);
    values.push_back(nullptr);
    conn_ = pq.connectdbParams(keywords.data(), values.data(), 0);
    if (!conn_)
        return failed(QStringLiteral("out of memory"));
    // A connection object in a bad state still needs freeing, which failed() does through close().
    if (pq.status(conn_) != CONNECTION_OK)
        return failed(QString::fromUtf8(pq.errorMessage(conn_)));
    error_.clear();
    sqlState_.clear();
    return true;
}

// Also forgets an owed answer, since it goes with the connection.
void PgReader::close()
{
    if (conn_)
        libpq().finish(conn_);
    conn_ = nullptr;
    posted_ = false;
}

// Without a connection it does nothing. posted_ is set only when the send succeeded, so settle()
// waits only for an answer that is really coming.
void PgReader::post(const QString& sql)
{
    if (!conn_)
        return;
    settle();
    posted_ = send({sql, {}, nullptr});
}

// libpq allows one statement in flight per connection; this drains the posted statement's results
// until getResult returns null.
void PgReader::settle()
{
    if (!posted_)
        return;
    posted_ = false;
    while (PGresult* next = libpq().getResult(conn_))
        libpq().clear(next);
}

// No row callback: receive drops any rows.
bool PgReader::run(const QString& sql, const QStringList& values) { return query(sql, values, nullptr); }

bool PgReader::query(const QString& sql, const QStringList& values, const Row& row)
{
    if (!conn_)
        return failed(QStringLiteral("not connected"));
    settle();
    // Single-row mode must be set right after sending and before the first getResult.
    if (!send({sql, values, row}) || !libpq().setSingleRowMode(conn_))
        return failed(QString::fromUtf8(libpq().errorMessage(conn_)));
    bool ok = true;
    QString message, state;
    // False here means the callback stopped the rows and receive closed the connection; that
    // counts as success.
    if (!receive(row, ok, message, state))
        return true;
    return ok || failed(message, state);
}

// Each statement's results end with a null from getResult; the sync marker then closes the
// pipeline before exitPipelineMode.
bool PgReader::pipeline(const std::vector<Statement>& statements)
{
    if (!conn_)
        return failed(QStringLiteral("not connected"));
    settle();
    const Libpq& pq = libpq();
    if (!pq.enterPipelineMode(conn_))
        return failed(QString::fromUtf8(pq.errorMessage(conn_)));
    for (const Statement& statement : statements)
        if (!send(statement))
            return failed(QString::fromUtf8(pq.errorMessage(conn_)));
    if (!pq.pipelineSync(conn_))
        return failed(QString::fromUtf8(pq.errorMessage(conn_)));
    bool ok = true;
    QString message, state;
    for (const Statement& statement : statements) {
        // Row by row, set per statement before its first result is asked for.
        if (statement.row && ok && !pq.setSingleRowMode(conn_))
            return failed(QString::fromUtf8(pq.errorMessage(conn_)));
        // ok is shared across statements: after the first failure, later rows are not passed on
        // and later errors do not replace the first message.
        if (!receive(statement.row, ok, message, state))
            return true;
    }
    // The end of the pipeline, then one statement at a time again.
    bool synced = false;
    // Reads up to the sync marker, freeing anything before it; exitPipelineMode fails while that
    // marker is still unread.
    while (PGresult* next = pq.getResult(conn_)) {
        const Result r(next);
        synced = synced || pq.resultStatus(next) == PGRES_PIPELINE_SYNC;
        if (synced)
            break;
    }
    if (!synced || !pq.exitPipelineMode(conn_))
        return failed(ok ? QString::fromUtf8(pq.errorMessage(conn_)) : message, state);
    return ok || failed(message, state);
}

// Parameters go as text with types inferred by the server, and results come back as text (format
// 0). The reserve keeps texts from reallocating, so each pointer taken from an earlier element
// stays valid until the call.
bool PgReader::send(const Statement& statement)
{
    std::vector<QByteArray> texts;
    std::vector<const char*> pointers;
    texts.reserve(std::size_t(statement.values.size()));
    for (const QString& v : statement.values)
        pointers.push_back(texts.emplace_back(v.toUtf8()).constData());
    return libpq().sendQueryParams(conn_, statement.sql.toUtf8().constData(), int(pointers.size()), nullptr,
                                   pointers.data(), nullptr, nullptr, 0);
}

// Example in a pipeline: BEGIN succeeds, DECLARE fails and sets ok with its message and SQLSTATE,
// and the FETCH after it comes back PIPELINE_ABORTED and is skipped.
bool PgReader::receive(const Row& row, bool& ok, QString& message, QString& state)
{
    const Libpq& pq = libpq();
    std::vector<const char*> cells;
    std::vector<int> lengths;
    while (PGresult* next = pq.getResult(conn_)) {
        const Result r(next);
        switch (pq.resultStatus(next)) {
        case PGRES_SINGLE_TUPLE: {
            if (!ok || !row)
                break;
            const int columns = pq.nfields(next);
            cells.resize(std::size_t(columns));
            lengths.resize(std::size_t(columns));
            for (int c = 0; c < columns; ++c) {
                // Single-row mode gives one row per result, so the row index is 0; NULL becomes a
                // null pointer.
                cells[std::size_t(c)] = pq.getisnull(next, 0, c) ? nullptr : pq.getvalue(next, 0, c);
                lengths[std::size_t(c)] = pq.getlength(next, 0, c);
            }
            if (!row(cells.data(), lengths.data(), columns)) {
                close();  // the rows still coming go with the connection
                return false;
            }
            break;
        }
        case PGRES_TUPLES_OK:          // the end of the rows
        case PGRES_COMMAND_OK:         // a statement without rows
        case PGRES_PIPELINE_ABORTED:  // not run: an earlier statement failed
            break;
        default:
            if (ok) {
                ok = false;
                message = QString::fromUtf8(pq.resultErrorMessage(next));
                state = stateOf(next);
            }
        }
    }
    return true;
}

}  // namespace records
