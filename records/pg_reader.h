// Reading a line's PostgreSQL server straight through libpq. A read needs nothing of Qt's
// PostgreSQL driver, whose loading and setup statements cost more than the reading itself
// (`--history SERIAL` is a whole command someone waits for). Writes go through Qt's driver.
#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <functional>
#include <utility>
#include <vector>

struct pg_conn;

namespace records {

class PgReader {
public:
    PgReader() = default;
    ~PgReader() { close(); }
    PgReader(const PgReader&) = delete;
    PgReader& operator=(const PgReader&) = delete;

    // libpq's keywords and values, in order; an empty value leaves libpq's default.
    using Parameters = std::vector<std::pair<QByteArray, QByteArray>>;
    bool connect(const Parameters& parameters);
    bool connected() const { return conn_ != nullptr; }
    void close();

    // `sql` holds $1, $2, ... for `values`, sent apart from it as text. Each row's columns as
    // UTF-8 text (a null pointer for NULL) go to `row` as they arrive, so memory stays flat
    // whatever the count. `row` returns false to stop; the rest of the answer is dropped with the
    // connection.
    using Row = std::function<bool(const char* const* values, const int* lengths, int columns)>;
    bool query(const QString& sql, const QStringList& values, const Row& row);
    // A statement without rows (BEGIN, DECLARE, COMMIT).
    bool run(const QString& sql, const QStringList& values = {});
    // A statement without rows whose answer nobody waits for (the COMMIT that ends a read): it is
    // sent at once and its answer read before the connection's next statement, or dropped with it.
    void post(const QString& sql);

    // Statements sent together and answered in order, in one round trip: a read's schema check,
    // BEGIN, DECLARE and first FETCH wait on the server once, not four times. Each statement's
    // rows go to its own `row` (none for a statement without rows); a `row` that returns false
    // stops the lot as query() does. The first statement that fails ends the rest unrun.
    struct Statement {
        QString sql;
        QStringList values;
        Row row;
    };
    bool pipeline(const std::vector<Statement>& statements);

    // libpq's message for the last failure, and the server's SQLSTATE (empty when the failure
    // was the connection's).
    QString error() const { return error_; }
    QString sqlState() const { return sqlState_; }

private:
    bool failed(const QString& message, const QString& state = QString());
    bool send(const Statement& statement);
    // Reads the answer of a posted statement, if one is owed.
    void settle();
    // One statement's results; false when it stopped (the connection is then gone).
    bool receive(const Row& row, bool& ok, QString& message, QString& state);

    pg_conn* conn_ = nullptr;
    bool posted_ = false;
    QString error_;
    QString sqlState_;
};

}  // namespace records
