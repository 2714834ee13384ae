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
    QString error;  // why it could not be loaded
};

template <class F>
bool resolve(void* library, F& function, const char* name)
{
    function = reinterpret_cast<F>(dlsym(library, name));
    return function != nullptr;
}

const Libpq& libpq()
{
    static Libpq pq;
    static std::once_flag loaded;
    std::call_once(loaded, [] {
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
            resolve(h, pq.getvalue, "PQgetvalue") && resolve(h, pq.getlength, "PQgetlength");
        if (!all) {
            pq.error = QStringLiteral("cannot load PostgreSQL's client library libpq.so.5 (Debian package libpq5): ") +
                       QString::fromLocal8Bit(dlerror());
            pq.connectdbParams = nullptr;
        }
    });
    return pq;
}

struct Clear {
    void operator()(PGresult* r) const { libpq().clear(r); }
};
using Result = std::unique_ptr<PGresult, Clear>;

QString stateOf(const PGresult* r)
{
    const char* state = libpq().resultErrorField(r, PG_DIAG_SQLSTATE);
    return state ? QString::fromLatin1(state) : QString();
}

}  // namespace

bool PgReader::failed(const QString& message, const QString& state)
{
    error_ = message.trimmed();
    sqlState_ = state;
    close();
    return false;
}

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
    if (pq.status(conn_) != CONNECTION_OK)
        return failed(QString::fromUtf8(pq.errorMessage(conn_)));
    error_.clear();
    sqlState_.clear();
    return true;
}

void PgReader::close()
{
    if (conn_)
        libpq().finish(conn_);
    conn_ = nullptr;
}

bool PgReader::run(const QString& sql, const QStringList& values) { return query(sql, values, nullptr); }

bool PgReader::query(const QString& sql, const QStringList& values, const Row& row)
{
    if (!conn_)
        return failed(QStringLiteral("not connected"));
    const Libpq& pq = libpq();
    std::vector<QByteArray> texts;
    std::vector<const char*> pointers;
    texts.reserve(std::size_t(values.size()));
    for (const QString& v : values)
        pointers.push_back(texts.emplace_back(v.toUtf8()).constData());
    if (!pq.sendQueryParams(conn_, sql.toUtf8().constData(), int(pointers.size()), nullptr, pointers.data(), nullptr,
                            nullptr, 0) ||
        !pq.setSingleRowMode(conn_))
        return failed(QString::fromUtf8(pq.errorMessage(conn_)));
    std::vector<const char*> cells;
    std::vector<int> lengths;
    bool ok = true;
    QString message, state;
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
                cells[std::size_t(c)] = pq.getisnull(next, 0, c) ? nullptr : pq.getvalue(next, 0, c);
                lengths[std::size_t(c)] = pq.getlength(next, 0, c);
            }
            if (!row(cells.data(), lengths.data(), columns)) {
                close();  // the rows still coming go with the connection
                return true;
            }
            break;
        }
        case PGRES_TUPLES_OK:    // the end of the rows
        case PGRES_COMMAND_OK:  // a statement without rows
            break;
        default:
            if (ok) {
                ok = false;
                message = QString::fromUtf8(pq.resultErrorMessage(next));
                state = stateOf(next);
            }
        }
    }
    return ok || failed(message, state);
}

}  // namespace records
