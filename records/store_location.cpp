#include "records/store_location.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSettings>

#include <algorithm>
#include <utility>
#include <cctype>

namespace records {

namespace {

QString xdgFolder(const char* variable, const char* fallbackUnderHome)
{
    const QString set = QString::fromLocal8Bit(qgetenv(variable));
    // The XDG rules: a relative path is invalid and ignored.
    if (!set.isEmpty() && QDir::isAbsolutePath(set))
        return set;
    return QDir::homePath() + QLatin1Char('/') + QLatin1String(fallbackUnderHome);
}

// The connection keywords of libpq 15 (PQconndefaults), which its URIs take as query parameters.
const char* const kLibpqKeywords[] = {
    "host", "hostaddr", "port", "dbname", "user", "password", "passfile", "channel_binding",
    "connect_timeout", "client_encoding", "options", "application_name", "fallback_application_name",
    "keepalives", "keepalives_idle", "keepalives_interval", "keepalives_count", "tcp_user_timeout",
    "replication", "gssencmode", "sslmode", "requiressl", "sslcompression", "sslcert", "sslkey",
    "sslpassword", "sslrootcert", "sslcrl", "sslcrldir", "sslsni", "requirepeer",
    "ssl_min_protocol_version", "ssl_max_protocol_version", "krbsrvname", "gsslib", "service",
    "target_session_attrs"};

bool knownKeyword(const QString& k)
{
    for (const char* known : kLibpqKeywords)
        if (k == QLatin1String(known))
            return true;
    return false;
}

const QString kUsage = QStringLiteral("--records: expected postgresql://[user@][host][:port][/database][?keyword=value&...] "
                                      "or the path of a SQLite file");

// libpq's percent-decoding: "%" and two hex digits, never %00.
std::optional<QString> decode(const QString& text, QString* error)
{
    QByteArray out;
    const QByteArray in = text.toUtf8();
    for (qsizetype i = 0; i < in.size(); ++i) {
        if (in[i] != '%') {
            out += in[i];
            continue;
        }
        if (i + 2 >= in.size() || !std::isxdigit(static_cast<unsigned char>(in[i + 1])) ||
            !std::isxdigit(static_cast<unsigned char>(in[i + 2]))) {
            *error = QStringLiteral("--records: a \"%\" is followed by two hexadecimal digits.");
            return std::nullopt;
        }
        const int value = in.mid(i + 1, 2).toInt(nullptr, 16);
        if (value == 0) {
            *error = QStringLiteral("--records: %00 cannot be part of a location.");
            return std::nullopt;
        }
        out += char(value);
        i += 2;
    }
    return QString::fromUtf8(out);
}

LocationResult refuse(const QString& message)
{
    LocationResult r;
    r.error = message;
    return r;
}

const QString kNoPassword = QStringLiteral(
    "--records: a password does not go into the location; put it in ~/.pgpass (or PGPASSFILE, "
    "PGPASSWORD), where the PostgreSQL client library finds it.");

bool isPasswordKeyword(const QString& keyword)
{
    return keyword == QLatin1String("password") || keyword == QLatin1String("sslpassword");
}

// A keyword quoted in a message, " (\"sslmode\")": only when it is one (letters, digits, "_"), so
// a value typed in its place, a password perhaps, is never echoed.
QString namedKeyword(const QString& keyword)
{
    static const QRegularExpression plain(QStringLiteral("^[A-Za-z0-9_]{1,64}$"));
    return plain.match(keyword).hasMatch() ? QStringLiteral(" (\"%1\")").arg(keyword) : QString();
}

// A port quoted in a message: digits only. "user:secret/x@host" puts the password where libpq
// reads a port.
QString shownPort(const QString& port)
{
    static const QRegularExpression digits(QStringLiteral("^[0-9]{1,12}$"));
    return digits.match(port).hasMatch() ? QStringLiteral("\"%1\"").arg(port) : QStringLiteral("a port that is not a number");
}

LocationResult parsePostgresql(const QString& text, qsizetype prefixLength)
{
    QString error;
    StoreLocation l;
    l.kind = StoreLocation::Kind::Postgresql;
    l.typed = text;
    QString rest = text.mid(prefixLength);

    // The user part ends at the first "@" before any "/" (as libpq looks for it).
    qsizetype p = 0;
    while (p < rest.size() && rest[p] != QLatin1Char('@') && rest[p] != QLatin1Char('/'))
        ++p;
    if (p < rest.size() && rest[p] == QLatin1Char('@')) {
        const QString userPart = rest.left(p);
        // The location is shown in messages and may sit in a shell history: no secret belongs in it.
        if (userPart.contains(QLatin1Char(':')))
            return refuse(kNoPassword);
        const auto user = decode(userPart, &error);
        if (!user)
            return refuse(error);
        l.user = *user;
        rest = rest.mid(p + 1);
    }

    // Hosts and ports: host[:port][,host[:port]]..., a host in brackets being an IPv6 address.
    QStringList hosts, ports;
    qsizetype i = 0;
    for (;;) {
        QString host;
        if (i < rest.size() && rest[i] == QLatin1Char('[')) {
            const qsizetype close = rest.indexOf(QLatin1Char(']'), i);
            if (close < 0)
                return refuse(QStringLiteral("--records: an IPv6 address in \"[\" has no closing \"]\"."));
            host = rest.mid(i + 1, close - i - 1);
            if (host.isEmpty())
                return refuse(QStringLiteral("--records: an IPv6 address in \"[]\" is empty."));
            i = close + 1;
            if (i < rest.size() && !QStringLiteral(":/?,").contains(rest[i]))
                return refuse(QStringLiteral("--records: \"%1\" after an IPv6 address; expected \":\", \"/\", \"?\" or \",\".")
                                  .arg(rest[i]));
        } else {
            const qsizetype start = i;
            while (i < rest.size() && !QStringLiteral(":/?,").contains(rest[i]))
                ++i;
            const auto decoded = decode(rest.mid(start, i - start), &error);
            if (!decoded)
                return refuse(error);
            host = *decoded;
        }
        QString port;
        if (i < rest.size() && rest[i] == QLatin1Char(':')) {
            const qsizetype start = ++i;
            while (i < rest.size() && !QStringLiteral("/?,").contains(rest[i]))
                ++i;
            const auto decoded = decode(rest.mid(start, i - start), &error);
            if (!decoded)
                return refuse(error);
            port = *decoded;
        }
        hosts << host;
        ports << port;
        if (i < rest.size() && rest[i] == QLatin1Char(','))
            ++i;
        else
            break;
    }
    // "Empty" is one host: libpq's default.
    const bool anyHost = std::any_of(hosts.begin(), hosts.end(), [](const QString& h) { return !h.isEmpty(); });
    QString hostText = anyHost || hosts.size() > 1 ? hosts.join(QLatin1Char(',')) : QString();
    QString portText = std::all_of(ports.begin(), ports.end(), [](const QString& s) { return s.isEmpty(); })
                           ? QString()
                           : ports.join(QLatin1Char(','));

    if (i < rest.size() && rest[i] == QLatin1Char('/')) {
        const qsizetype start = ++i;
        while (i < rest.size() && rest[i] != QLatin1Char('?'))
            ++i;
        const auto db = decode(rest.mid(start, i - start), &error);
        if (!db)
            return refuse(error);
        l.database = *db;
    }
    if (i < rest.size() && rest[i] != QLatin1Char('?'))
        return refuse(kUsage + QStringLiteral(", found \"%1\" after the hosts.").arg(rest[i]));

    // The query: keyword=value pairs, each handed to the driver as libpq would take it.
    if (i < rest.size()) {
        const QString query = rest.mid(i + 1);
        for (const QString& pair : query.split(QLatin1Char('&'))) {
            if (pair.isEmpty())
                continue;
            // A message names a parameter by its keyword, never by its value, which may be a secret.
            const qsizetype eq = pair.indexOf(QLatin1Char('='));
            if (eq < 0)
                return refuse(QStringLiteral("--records: a query parameter%1 has no \"=\".").arg(namedKeyword(pair)));
            const auto keyword = decode(pair.left(eq), &error);
            if (!keyword)
                return refuse(error);
            if (isPasswordKeyword(*keyword))
                return refuse(kNoPassword);
            if (pair.indexOf(QLatin1Char('='), eq + 1) >= 0)
                return refuse(QStringLiteral("--records: a query parameter%1 has more than one \"=\".")
                                  .arg(namedKeyword(*keyword)));
            auto value = decode(pair.mid(eq + 1), &error);
            if (!value)
                return refuse(error);
            QString k = *keyword;
            if (k == QLatin1String("ssl") && *value == QLatin1String("true")) {
                k = QStringLiteral("sslmode");
                value = QStringLiteral("require");
            }
            if (isPasswordKeyword(k))
                return refuse(kNoPassword);
            if (!knownKeyword(k))
                return refuse(QStringLiteral("--records: \"%1\" is not a parameter the PostgreSQL client library knows.")
                                  .arg(k));
            // Qt's driver turns ";" into a space in what it passes on.
            if (value->contains(QLatin1Char(';')))
                return refuse(QStringLiteral("--records: the value of \"%1\" cannot hold \";\".").arg(k));
            if (k == QLatin1String("host"))
                hostText = *value;
            else if (k == QLatin1String("port"))
                portText = *value;
            else if (k == QLatin1String("dbname"))
                l.database = *value;
            else if (k == QLatin1String("user"))
                l.user = *value;
            else {
                l.parameters.removeIf([&k](const QPair<QString, QString>& p) { return p.first == k; });
                l.parameters.append({k, *value});
            }
        }
    }
    // Ports are checked here rather than at the first connection, so a typing error stops the run.
    for (const QString& port : portText.split(QLatin1Char(','))) {
        bool ok = false;
        const int n = port.toInt(&ok);
        if (!port.isEmpty() && (!ok || n <= 0 || n > 65535))
            return refuse(kUsage + QStringLiteral(" (a port 1 to 65535, found %1).").arg(shownPort(port)));
    }
    l.host = hostText;
    bool single = false;
    const int port = portText.toInt(&single);
    if (single)
        l.port = port;
    else if (!portText.isEmpty())
        l.parameters.append({QStringLiteral("port"), portText});
    LocationResult result;
    result.location = l;
    return result;
}

}  // namespace

QString StoreLocation::shown() const { return kind == Kind::Sqlite ? sqlitePath : typed; }

QString StoreLocation::key() const
{
    return kind == Kind::Sqlite ? QStringLiteral("sqlite:") + sqlitePath : typed;
}

std::optional<QString> StoreLocation::parameter(const QString& keyword) const
{
    for (const auto& [k, v] : parameters)
        if (k == keyword)
            return v;
    return std::nullopt;
}

LocationResult parseStoreLocation(const QString& text)
{
    const bool postgresql = text.startsWith(QLatin1String("postgresql://")) || text.startsWith(QLatin1String("postgres://"));
    // A C string ends at a NUL: the file opened, or the server reached, would not be the one shown.
    if (text.contains(QChar(0)))
        return refuse(postgresql ? QStringLiteral("--records: a postgresql:// location cannot hold a NUL character.")
                                 : QStringLiteral("--records: a SQLite file's path cannot hold a NUL character."));
    for (const char* prefix : {"postgresql://", "postgres://"})
        if (text.startsWith(QLatin1String(prefix)))
            return parsePostgresql(text, qsizetype(qstrlen(prefix)));
    // "postgresql:/x", "mysql://x", "file:x": a URL this tool does not take, never a file name.
    static const QRegularExpression scheme(QStringLiteral("^[A-Za-z][A-Za-z0-9+.-]*:"));
    const QRegularExpressionMatch m = scheme.match(text);
    if (text.isEmpty() || m.hasMatch()) {
        // Quoted whole only when it cannot carry a password (user:secret@host, ?password=secret,
        // escaped or not); otherwise only its scheme.
        static const QRegularExpression secretBearing(QStringLiteral("[@=%]|//"));
        if (!text.isEmpty() && secretBearing.match(text).hasMatch())
            return refuse(kUsage + QStringLiteral(", found a location that starts \"%1\" (a SQLite file whose name "
                                                  "holds a colon: ./NAME).")
                                       .arg(m.captured()));
        return refuse(kUsage + QStringLiteral(", found \"%1\" (a SQLite file whose name holds a colon: ./%1).")
                                   .arg(text));
    }
    StoreLocation l;
    l.sqlitePath = QFileInfo(text).absoluteFilePath();
    l.typed = text;
    LocationResult result;
    result.location = l;
    return result;
}

QString dataFolder()
{
    // A systemd service's StateDirectory=: the account may have no home at all.
    const QString state = QString::fromLocal8Bit(qgetenv("STATE_DIRECTORY")).section(QLatin1Char(':'), 0, 0);
    if (!state.isEmpty() && QDir::isAbsolutePath(state))
        return state;
    return xdgFolder("XDG_DATA_HOME", ".local/share") + QStringLiteral("/encoder-setup");
}
QString defaultStorePath() { return dataFolder() + QStringLiteral("/records.sqlite"); }
QString spoolPath() { return dataFolder() + QStringLiteral("/spool.sqlite"); }

QString configPath()
{
    return xdgFolder("XDG_CONFIG_HOME", ".config") + QStringLiteral("/encoder-setup/encoder-setup.conf");
}

namespace {

// The last line "key = value" of the file's general part (before any [group], or in [General]),
// its value as written: up to a ";" comment, blanks at its ends left out.
std::optional<QString> writtenValue(const QString& path, const QString& key)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    std::optional<QString> found;
    bool general = true;
    static const QRegularExpression lineEnds(QStringLiteral("[\r\n]"));
    for (const QString& line : QString::fromUtf8(file.readAll()).split(lineEnds)) {
        const QString t = line.trimmed();
        if (t.startsWith(QLatin1Char('['))) {
            general = t == QLatin1String("[General]");
            continue;
        }
        const qsizetype eq = t.indexOf(QLatin1Char('='));
        if (general && eq > 0 && t.left(eq).trimmed() == key)
            found = t.mid(eq + 1).section(QLatin1Char(';'), 0, 0).trimmed();
    }
    return found;
}

// A value of the file, whole. QSettings splits a value at each comma outside quotes into a list,
// and a list reads as no text at all: "records = postgresql://db1,db2/x", several hosts as libpq
// writes them, would quietly become the default store. Such a value is taken as written when
// nothing in it is quoted or escaped; otherwise nullopt (what QSettings made of it is not known).
std::optional<QString> wholeValue(const QSettings& settings, const QString& path, const QString& key)
{
    const QVariant value = settings.value(key);
    // Commas make a list; an item that starts with "@" makes it a list of variants, whose
    // toString() is empty: that value would have named no store at all.
    if (value.typeId() != QMetaType::QStringList && value.typeId() != QMetaType::QVariantList)
        return value.toString().trimmed();
    const std::optional<QString> written = writtenValue(path, key);
    if (!written || written->contains(QLatin1Char('"')) || written->contains(QLatin1Char('\\')))
        return std::nullopt;
    // The line read is the one QSettings read: the same items between the commas.
    QStringList items = written->split(QLatin1Char(','));
    for (QString& item : items)
        item = item.trimmed();
    if (items != value.toStringList())
        return std::nullopt;
    return *written;
}

}  // namespace

RecordsConfig readRecordsConfig()
{
    RecordsConfig config;
    const QString path = configPath();
    if (!QFileInfo::exists(path))
        return config;
    QSettings settings(path, QSettings::IniFormat);
    if (settings.status() != QSettings::NoError) {
        config.error = QStringLiteral("cannot read the configuration file %1.").arg(path);
        return config;
    }
    QString timeout;
    const std::pair<const char*, QString*> keys[] = {
        {"records", &config.records}, {"station", &config.station}, {"timeout", &timeout}};
    for (const auto& [key, into] : keys) {
        const std::optional<QString> value = wholeValue(settings, path, QLatin1String(key));
        if (!value) {
            config.error = QStringLiteral("%1 in %2: a value with commas and quotes or escapes; write it whole "
                                          "in double quotes (%1 = \"...\").")
                               .arg(QLatin1String(key), path);
            return config;
        }
        *into = *value;
    }
    if (!timeout.isEmpty()) {
        bool ok = false;
        const double seconds = timeout.toDouble(&ok);
        if (!ok || seconds < 0.1 || seconds > 600) {
            config.error = QStringLiteral("timeout in %1: expected seconds, 0.1 to 600, found \"%2\".").arg(path, timeout);
            return config;
        }
        config.timeoutMs = int(seconds * 1000 + 0.5);
    }
    return config;
}

}  // namespace records
