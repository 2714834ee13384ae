/*
 * Turns stored records into the --history output as an aligned text table, CSV or a JSON array.
 * Every format goes through format(), which pulls records, newest first, from a Source callback
 * and pushes text into a Sink. A Sink either grows a QString (formatHistory) or buffers UTF-8 for
 * a FILE and writes it out in 64 KiB steps (writeHistory). The table needs its column widths
 * before its first row, so its Source is called twice. writeHistory therefore either keeps up to
 * 2000 records in memory or reads the store twice inside one snapshot. Its answer reports a store
 * that could not be read and output that was not fully written as two separate things.
 */
#include "records/history.h"

#include "app/terminal_language.h"
#include "records/csv_cell.h"
#include "records/record_json.h"
#include "records/sql_store.h"

#include <QFileInfo>
#include <QJsonDocument>

#include <functional>
#include <string>

namespace records {

namespace {

// Single-line JSON for a record's before and after values, for example {"a":1} with no spaces or
// line breaks, so each fits in one CSV cell.
QString compact(const QJsonObject& o) { return QString::fromUtf8(QJsonDocument(o).toJson(QJsonDocument::Compact)); }

// One line of a table cell: a serial or reason with a line break stays on its row.
QString oneLine(QString text)
{
    // Each character in Qt's Other_Control category, tab, CR and LF among them, becomes one space,
    // so the length stays the same and the widths measured from these cells match what is written.
    for (QChar& c : text)
        if (c.category() == QChar::Other_Control)
            c = QLatin1Char(' ');
    return text;
}

// Formats an offset in seconds as a sign, hours and minutes: 7200 gives m = 120 and "+02:00",
// -16200 gives m = 270 and "-04:30", and 0 gives "+00:00".
QString offsetText(int seconds)
{
    const int m = std::abs(seconds) / 60;
    return QStringLiteral("%1%2:%3").arg(seconds < 0 ? QLatin1Char('-') : QLatin1Char('+'))
        .arg(m / 60, 2, 10, QLatin1Char('0'))
        .arg(m % 60, 2, 10, QLatin1Char('0'));
}

// The table's head in the terminal's language (the CSV's is a file format's and stays as it is).
QStringList tableHead(const QString& languageCode)
{
    // Any code that isIntaliano does not accept gets the English head. Both heads have ten entries
    // that match tableRow's ten cells by position.
    if (isItalian(languageCode))
        return {"ora (UTC)", "seriale", "operazione", "esito", "stazione", "operatore", "interfaccia", "modello",
                "profilo", "ms"};
    return {"time (UTC)", "serial", "operation", "verdict", "station", "operator", "interface", "model", "profile", "ms"};
}

// The model cell is "entry family" when modelEntry is 0 or more (3 and "X" give "3 X") and the
// family alone when it is negative. A cut serial gets a trailing ellipsis. Every cell is passed
// through oneLine before it is measured or written.
QStringList tableRow(const Record& r)
{
    const QString iface = r.interfaceSerial.isEmpty() ? r.interfaceDescription
                                                      : r.interfaceDescription + QLatin1Char(' ') + r.interfaceSerial;
    QStringList row{storedTime(r.timeUtc), r.encoderSerial + (r.serialCut ? QStringLiteral("…") : QString()),
                    r.operation, verdictText(r), r.station.station, r.station.operatorName, iface,
                    r.modelEntry < 0 ? r.family : QStringLiteral("%1 %2").arg(r.modelEntry).arg(r.family),
                    r.profileName, QString::number(r.durationMs)};
    for (QString& cell : row)
        cell = oneLine(cell);
    return row;
}

// Cells are joined by two spaces, and every cell but the last is padded to its column's width.
// leftJustified only pads and never cuts, and each width is the largest cell measured, so the
// columns line up. A row whose cells are all blank gives an empty string, with no newline.
QString tableLine(const QStringList& row, const std::vector<qsizetype>& width)
{
    QString line;
    for (int i = 0; i < row.size(); ++i)
        line += (i ? QStringLiteral("  ") : QString()) + (i + 1 < row.size() ? row[i].leftJustified(width[i]) : row[i]);
    return line.trimmed().isEmpty() ? QString() : line + QLatin1Char('\n');
}

// 23 column names in the same order as csvLine's fields: a column added or moved in one place must
// be added or moved in the other. The head stays in English whatever the language code.
const char* const kCsvHead =
    "id,time_utc,utc_offset,station,operator,tool_version,edition,interface,interface_serial,model,family,"
    "serial,serial_cut,operation,values_before,values_after,profile,profile_sha256,verdict,verdict_detail,"
    "duration_ms,received,source_id";

// Unlike the table, the CSV writes modelEntry as a number even when it is negative, writes
// received as empty when it is not valid, and sends every field through csvCell for formula
// guarding and quoting. Each line ends in CRLF.
QString csvLine(const Record& r)
{
    const QStringList fields{r.id, storedTime(r.timeUtc), offsetText(r.utcOffsetSeconds), r.station.station,
                             r.station.operatorName, r.station.toolVersion, r.station.edition,
                             r.interfaceDescription, r.interfaceSerial, QString::number(r.modelEntry), r.family,
                             r.encoderSerial, r.serialCut ? QStringLiteral("true") : QStringLiteral("false"),
                             r.operation, compact(r.before), compact(r.after), r.profileName, r.profileSha256,
                             verdictName(r.verdict), r.verdictDetail, QString::number(r.durationMs),
                             r.received.isValid() ? storedTime(r.received) : QString(), r.sourceId};
    QStringList cells;
    for (const QString& f : fields)
        cells << csvCell(f);
    return cells.join(QLatin1Char(',')) + QLatin1String(kCsvLineEnd);
}

// Where the rows go: a string (tests) or a file, in large writes.
class Sink {
public:
    // Reserves 128 KiB, twice the 64 KiB point at which write() and written() flush, so one more
    // row appended below that point usually fits without growing the buffer.
    explicit Sink(std::FILE* file) : file_(file) { buffer_.reserve(1 << 17); }
    // A string sink appends straight to *text. It uses buffer_ only between bytes() and written(),
    // and its flush() writes nothing and stays true.
    explicit Sink(QString* text) : text_(text) {}
    // The destructor flushes whatever is left, but it drops the result. Callers that must know
    // whether the output was taken call flush() themselves, as writeHistory does.
    ~Sink() { flush(); }
    // For a file, each piece is converted to UTF-8 and held until the buffer reaches 64 KiB.
    void write(const QString& s)
    {
        if (text_) {
            *text_ += s;
            return;
        }
        const QByteArray utf8 = s.toUtf8();
        buffer_.append(utf8.constData(), std::size_t(utf8.size()));
        if (buffer_.size() >= 1 << 16)
            flush();
    }
    // The buffer to append UTF-8 to, then written() (rows written as bytes skip the QString).
    std::string& bytes() { return buffer_; }
    // Called after a caller has appended UTF-8 through bytes(). A string sink decodes those bytes
    // into the text and clears the buffer. A file sink flushes once the 64 KiB point is reached.
    void written()
    {
        if (text_) {
            *text_ += QString::fromUtf8(buffer_.data(), qsizetype(buffer_.size()));
            buffer_.clear();
        } else if (buffer_.size() >= 1 << 16) {
            flush();
        }
    }
    // ok_ only ever goes from true to false. After a short fwrite or a failed fflush, later fwrite
    // calls are skipped by the && but the buffer is still cleared. fflush also runs when nothing
    // was buffered.
    bool flush()
    {
        if (file_ && !buffer_.empty()) {
            ok_ = ok_ && std::fwrite(buffer_.data(), 1, buffer_.size(), file_) == buffer_.size();
            buffer_.clear();
        }
        if (file_)
            ok_ = ok_ && std::fflush(file_) == 0;
        return ok_;
    }
    // format's callbacks return this, so a failed write stops the store read at the next record.
    bool ok() const { return ok_; }

private:
    // Exactly one of file_ and text_ is set, by the constructor that was used.
    std::FILE* file_ = nullptr;
    QString* text_ = nullptr;
    std::string buffer_;
    bool ok_ = true;
};

// A table of at most this many records is read once and kept in memory.
constexpr std::size_t kKeptForTable = 2000;

// Calls `each` with every record, newest first; returns false when the store cannot be read.
using Source = std::function<bool(const std::function<bool(Record&&)>& each)>;

// Returns what the last call of the source returned, which tells whether the store could be read.
// Output failures reach the caller only through Sink::ok and flush. A callback that returns false
// stops the source early.
bool format(const Source& source, HistoryFormat format, Sink& out, const QString& languageCode)
{
    const QStringList head = tableHead(languageCode);
    switch (format) {
    // The head is measured too, so a column is never narrower than its heading. width has as many
    // entries as the head, which matches tableRow's cell count.
    case HistoryFormat::Table: {
        // The columns' widths come first: one pass to measure, one to write.
        std::vector<qsizetype> width(head.size(), 0);
        auto measure = [&width](const QStringList& row) {
            for (int i = 0; i < row.size(); ++i)
                width[i] = std::max(width[i], row[i].size());
        };
        measure(head);
        if (!source([&](Record&& r) {
                measure(tableRow(r));
                return true;
            }))
            return false;
        // The head is written only once the first pass has succeeded, so a table from an
        // unreadable store writes nothing.
        out.write(tableLine(head, width));
        // The second pass must yield the same records as the first, or the widths no longer fit.
        // writeHistory makes sure of that with its kept vector or a snapshot.
        return source([&](Record&& r) {
            out.write(tableLine(tableRow(r), width));
            return out.ok();
        });
    }
    // With no records, the output is the header line alone.
    case HistoryFormat::Csv:
        out.write(QLatin1String(kCsvHead) + QLatin1String(kCsvLineEnd));
        return source([&](Record&& r) {
            out.write(csvLine(r));
            return out.ok();
        });
    // Each record's JSON is appended as UTF-8 straight into the sink's buffer, after a newline and
    // four spaces, with a comma before every element but the first. Two records give "[\n
    // {...},\n    {...}\n]\n", and none gives "[\n]\n". The closing bracket is written even after
    // a failed read.
    case HistoryFormat::Json: {
        out.write(QStringLiteral("["));
        bool first = true;
        const bool read = source([&](Record&& r) {
            out.bytes().append(first ? "\n    " : ",\n    ");
            appendRecordElement(out.bytes(), r);
            out.written();
            first = false;
            return out.ok();
        });
        out.write(first ? QStringLiteral("\n]\n") : QStringLiteral("\n]\n"));
        return read;
    }
    }
    // Reached only by a HistoryFormat value that none of the cases names.
    return true;
}

}  // namespace

// The names must match exactly and are case-sensitive: "Table", or an empty string, gives nullopt.
std::optional<HistoryFormat> historyFormatFromName(const QString& name)
{
    if (name == QLatin1String("table"))
        return HistoryFormat::Table;
    if (name == QLatin1String("csv"))
        return HistoryFormat::Csv;
    if (name == QLatin1String("json"))
        return HistoryFormat::Json;
    return std::nullopt;
}

// Only a text of exactly ten characters that reads as a day is taken as a bare day, meaning the
// start of that local day, converted to UTC. Any other text goes to the date-time parse, where a
// time with no zone is local and one ending in Z or an offset keeps that zone. For example,
// "...T07:30Z" gives 07:30 UTC. Text that parses as neither gives nullopt.
std::optional<QDateTime> parseSince(const QString& text)
{
    const QDate day = QDate::fromString(text, Qt::ISODate);
    if (day.isValid() && text.size() == 10)
        return day.startOfDay().toUTC();
    QDateTime t = QDateTime::fromString(text, Qt::ISODateWithMs);
    if (!t.isValid())
        return std::nullopt;
    return t.toUTC();
}

// The source copies each record in the order given, so the caller's vector is left as it was. The
// source always returns true, so format's result says nothing and is ignored here.
QString formatHistory(const std::vector<Record>& records, HistoryFormat f, const QString& languageCode)
{
    QString text;
    Sink out(&text);
    format(
        [&records](const std::function<bool(Record&&)>& each) {
            for (Record r : records)
                if (!each(std::move(r)))
                    break;
            return true;
        },
        f, out, languageCode);
    return text;
}

// Takes one of three paths: a missing SQLite file, a table of up to 2000 records kept in memory,
// or a single streamed read (with a snapshot and two passes for a larger table).
HistoryAnswer writeHistory(const HistoryRequest& request, std::FILE* file)
{
    HistoryAnswer answer;
    Sink out(file);
    // Asking creates nothing: a station that never recorded has an empty history.
    if (request.store.kind == StoreLocation::Kind::Sqlite && !QFileInfo::exists(request.store.sqlitePath)) {
        // An empty source still writes the format's frame: the table's head line, the CSV header
        // or "[\n]\n".
        format([](const auto&) { return true; }, request.format, out, request.languageCode);
        answer.outputFailed = !out.flush();
        return answer;
    }
    SqlStore store(request.store, request.timeoutMs);
    // The table measures its columns before it writes a row. A short answer (one encoder's) is
    // read once and kept; a long one is read twice within one snapshot, so memory stays flat.
    if (request.format == HistoryFormat::Table) {
        // Records are collected until the count passes 2000. The 2001st record sets whole to
        // false, and returning false stops the read. For example, 1500 records keep whole true and
        // are written from memory after a single store read.
        std::vector<Record> kept;
        bool whole = true;
        const bool read = store.history(request.serial, request.sinceUtc, [&](Record&& r) {
            kept.push_back(std::move(r));
            whole = kept.size() <= kKeptForTable;
            return whole;
        });
        // A failed read returns the store's error with nothing written.
        if (!read) {
            answer.error = store.error();
            return answer;
        }
        // The source moves the kept records out, and both table passes read the same vector.
        if (whole) {
            format(
                [&kept](const std::function<bool(Record&&)>& each) {
                    for (Record& r : kept)
                        if (!each(std::move(r)))
                            break;
                    return true;
                },
                request.format, out, request.languageCode);
            answer.outputFailed = !out.flush();
            return answer;
        }
    }
    // A table of more than 2000 records falls through to here: kept has gone out of scope, and the
    // store is read again from the start. CSV and JSON come straight here and read once, with no
    // snapshot.
    const bool twoPasses = request.format == HistoryFormat::Table;
    // Both table passes run inside one snapshot, so the second pass sees the same rows the first
    // one measured.
    if (twoPasses && !store.beginSnapshot()) {
        answer.error = store.error();
        return answer;
    }
    const bool read = format(
        [&](const std::function<bool(Record&&)>& each) { return store.history(request.serial, request.sinceUtc, each); },
        request.format, out, request.languageCode);
    // The snapshot ends after both passes, including when a pass failed.
    if (twoPasses)
        store.endSnapshot();
    // A store error is reported only when a read failed. An output failure is reported separately,
    // through the final flush.
    if (!read)
        answer.error = store.error();
    answer.outputFailed = !out.flush();
    return answer;
}

}  // namespace records
