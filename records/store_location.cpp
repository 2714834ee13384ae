#include "records/store_location.h"

#include <QDir>
#include <QFileInfo>
#include <QSettings>
#include <QStandardPaths>
#include <QUrl>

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

}  // namespace

QString StoreLocation::shown() const
{
    if (kind == Kind::Sqlite)
        return sqlitePath;
    QString text = QStringLiteral("postgresql://");
    if (!user.isEmpty())
        text += user + QLatin1Char('@');
    text += host.startsWith(QLatin1Char('/')) ? QString::fromLatin1(QUrl::toPercentEncoding(host)) : host;
    if (port != 0)
        text += QLatin1Char(':') + QString::number(port);
    return text + QLatin1Char('/') + database;
}

LocationResult parseStoreLocation(const QString& text)
{
    LocationResult result;
    const bool postgres = text.startsWith(QLatin1String("postgresql://")) ||
                          text.startsWith(QLatin1String("postgres://"));
    if (!postgres) {
        if (text.isEmpty() || text.contains(QLatin1String("://"))) {
            result.error = QStringLiteral("--records: expected postgresql://[user@]host[:port]/database "
                                          "or the path of a SQLite file, found \"%1\".")
                               .arg(text);
            return result;
        }
        StoreLocation l;
        l.sqlitePath = QFileInfo(text).absoluteFilePath();
        result.location = l;
        return result;
    }
    const QString rest = text.mid(text.indexOf(QLatin1String("://")) + 3);
    const qsizetype slash = rest.indexOf(QLatin1Char('/'));
    const QString authority = slash < 0 ? rest : rest.left(slash);
    const QString database = slash < 0 ? QString() : rest.mid(slash + 1);
    const qsizetype at = authority.lastIndexOf(QLatin1Char('@'));
    const QString userPart = at < 0 ? QString() : authority.left(at);
    const QString hostPart = at < 0 ? authority : authority.mid(at + 1);
    const QString usage = QStringLiteral("--records: expected postgresql://[user@]host[:port]/database");
    if (userPart.contains(QLatin1Char(':'))) {
        // The location is shown in messages and may sit in a shell history: no secret belongs in it.
        result.error = QStringLiteral("--records: a password does not go into the location; put it in "
                                      "~/.pgpass (or PGPASSFILE, PGPASSWORD), where the PostgreSQL client "
                                      "library finds it.");
        return result;
    }
    StoreLocation l;
    l.kind = StoreLocation::Kind::Postgresql;
    l.user = QUrl::fromPercentEncoding(userPart.toUtf8());
    QString host = hostPart;
    if (const qsizetype colon = hostPart.lastIndexOf(QLatin1Char(':')); colon >= 0 && !hostPart.endsWith(QLatin1Char(']'))) {
        bool ok = false;
        const int port = hostPart.mid(colon + 1).toInt(&ok);
        if (!ok || port <= 0 || port > 65535) {
            result.error = usage + QStringLiteral(" (a port 1 to 65535).");
            return result;
        }
        l.port = port;
        host = hostPart.left(colon);
    }
    l.host = QUrl::fromPercentEncoding(host.toUtf8());
    l.database = QUrl::fromPercentEncoding(database.toUtf8());
    if (l.host.isEmpty() || l.database.isEmpty() || l.database.contains(QLatin1Char('/')) ||
        l.database.contains(QLatin1Char('?'))) {
        result.error = usage + QStringLiteral(", found \"%1\".").arg(l.shown());
        return result;
    }
    result.location = l;
    return result;
}

QString dataFolder() { return xdgFolder("XDG_DATA_HOME", ".local/share") + QStringLiteral("/encoder-setup"); }
QString defaultStorePath() { return dataFolder() + QStringLiteral("/records.sqlite"); }
QString spoolPath() { return dataFolder() + QStringLiteral("/spool.sqlite"); }

QString configPath()
{
    return xdgFolder("XDG_CONFIG_HOME", ".config") + QStringLiteral("/encoder-setup/encoder-setup.conf");
}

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
    config.records = settings.value(QStringLiteral("records")).toString().trimmed();
    config.station = settings.value(QStringLiteral("station")).toString().trimmed();
    return config;
}

}  // namespace records
