// Record locations (--records, and the records key of the configuration file) into the location
// parser. A text is either refused with a message that names the part at fault, or read into a
// location that prints back: its shown form reads again into the same location. A password never
// reaches a message or a location: each URL-like text is also tried with a known secret put
// where a password goes (after the user, and as the password parameter).
//
// Input: byte 0 bit 0 set: the text is the value of "records = " in a configuration file read
// through readRecordsConfig(); the rest is the text.
#include "records/store_location.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QUrl>

#include <cstdint>
#include <cstdlib>
#include <unistd.h>

using records::LocationResult;
using records::StoreLocation;

namespace {

const QString kSecret = QStringLiteral("Pw4Fz9Qk");

void check(bool condition)
{
    if (!condition)
        std::abort();
}

bool holdsSecret(const QString& text)
{
    return text.contains(kSecret, Qt::CaseInsensitive) ||
           QUrl::fromPercentEncoding(text.toUtf8()).contains(kSecret, Qt::CaseInsensitive);
}

// The parts of a location a refusal can name: one of these, or in quotes a keyword the text
// gives a value to.
bool namesAPart(const QString& error, const QString& text)
{
    static const char* const parts[] = {"password", "port", "host", "IPv6", "database", "user",
                                        "parameter", "%", "SQLite", "postgresql://"};
    for (const char* part : parts)
        if (error.contains(QLatin1String(part)))
            return true;
    static const QRegularExpression quoted(QStringLiteral("\"([^\"]+)\""));
    for (const QRegularExpressionMatch& m : quoted.globalMatch(error))
        if (text.contains(m.captured(1) + QLatin1Char('=')))
            return true;
    return false;
}

bool sameLocation(const StoreLocation& a, const StoreLocation& b)
{
    return a.kind == b.kind && a.sqlitePath == b.sqlitePath && a.user == b.user && a.host == b.host &&
           a.port == b.port && a.database == b.database;
}

void checkLocation(const QString& text)
{
    const LocationResult r = records::parseStoreLocation(text);
    if (!r.location) {
        check(!r.error.isEmpty());
        check(namesAPart(r.error, text));
        check(!r.error.contains(kSecret));
        return;
    }
    check(r.error.isEmpty());
    const StoreLocation& l = *r.location;
    const QString shown = l.shown();
    check(!shown.isEmpty());
    for (const QString& part : {shown, l.sqlitePath, l.user, l.host, l.database})
        check(!part.contains(kSecret));
    if (l.kind == StoreLocation::Kind::Sqlite)
        check(QDir::isAbsolutePath(l.sqlitePath));
    else
        check(l.port >= 0 && l.port <= 65535);
    const LocationResult again = records::parseStoreLocation(shown);
    check(again.location.has_value());
    check(sameLocation(*again.location, l));
    check(again.location->shown() == shown);
}

// A value the file's syntax leaves as it is: printable, no quotes, escapes or comments, no
// spaces at its ends, no "@" first. It is read as written, commas and all.
bool writtenAsIs(const QByteArray& value)
{
    if (value.isEmpty() || value.front() == ' ' || value.back() == ' ' || value.front() == '@')
        return false;
    for (const char c : value)
        if (c < 0x20 || c > 0x7E || c == '"' || c == '\\' || c == ';' || c == '#')
            return false;
    return true;
}

// The text as the configuration file's records key gives it. Each input has a file of its own:
// a file rewritten within the same millisecond could be taken for the one read before.
const QString& configBase()
{
    static const QString base = QDir::tempPath() + QStringLiteral("/fuzz_store_location.") +
                                QString::number(::getpid());
    return base;
}

QString throughConfigFile(const QByteArray& text)
{
    static const bool removedAtExit = std::atexit([] { QDir(configBase()).removeRecursively(); }) == 0;
    check(removedAtExit);
    static unsigned long serial = 0;
    const QString home = configBase() + QLatin1Char('/') + QString::number(++serial);
    QDir().mkpath(home + QStringLiteral("/encoder-setup"));
    qputenv("XDG_CONFIG_HOME", home.toLocal8Bit());
    const QString path = records::configPath();
    check(path.startsWith(home));
    {
        QFile file(path);
        check(file.open(QIODevice::WriteOnly));
        file.write("records = " + text + '\n');
    }
    const records::RecordsConfig config = records::readRecordsConfig();
    QDir(home).removeRecursively();
    if (!config.error.isEmpty()) {
        check(config.error.contains(path));
        check(!config.error.contains(kSecret));
        return QString();
    }
    if (writtenAsIs(text))
        check(config.records == QString::fromLatin1(text));
    return config.records;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size == 0)
        return 0;
    const QByteArray bytes(reinterpret_cast<const char*>(data + 1), qsizetype(size - 1));
    const QString text = (data[0] & 1) ? throughConfigFile(bytes) : QString::fromUtf8(bytes);
    // A text that holds the secret itself could show it rightly (as a host, a file name).
    if (holdsSecret(text))
        return 0;
    if (text.isEmpty() && (data[0] & 1))
        return 0;  // no records key: the default store, not a location
    checkLocation(text);

    static const QRegularExpression url(QStringLiteral("^[A-Za-z][A-Za-z0-9+.-]*://"));
    const QRegularExpressionMatch m = url.match(text);
    if (!m.hasMatch())
        return 0;
    const qsizetype after = m.capturedEnd();
    checkLocation(text.left(after) + QStringLiteral("recorder:") + kSecret + QLatin1Char('@') + text.mid(after));
    if (!text.startsWith(QLatin1String("postgresql://")) && !text.startsWith(QLatin1String("postgres://")))
        return 0;
    // As libpq reads a URI: the user part ends at the first "@" before any "/"; the query starts
    // at the first "?" after it that is not inside a bracketed host ("[" opening a host).
    qsizetype p = after;
    while (p < text.size() && text[p] != QLatin1Char('@') && text[p] != QLatin1Char('/'))
        ++p;
    const qsizetype hosts = p < text.size() && text[p] == QLatin1Char('@') ? p + 1 : after;
    bool query = false;
    for (qsizetype i = hosts; i < text.size() && !query; ++i) {
        const bool hostStart = i == hosts || text[i - 1] == QLatin1Char(',');
        if (text[i] == QLatin1Char('[') && hostStart) {
            i = text.indexOf(QLatin1Char(']'), i);
            if (i < 0)
                return 0;  // refused whatever follows
        } else if (text[i] == QLatin1Char('/')) {
            query = text.indexOf(QLatin1Char('?'), i) >= 0;
            break;
        } else {
            query = text[i] == QLatin1Char('?');
        }
    }
    checkLocation(text + (query ? QLatin1Char('&') : QLatin1Char('?')) + QStringLiteral("password=") + kSecret);
    return 0;
}
