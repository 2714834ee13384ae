/*
 * Writes profile files and appends lines to the CSV report of a series. writeProfileFile goes
 * through QSaveFile, so the target is only replaced when commit succeeds. appendReportLine builds
 * its text from reportHeader and reportLine. It writes the header only when the file is empty.
 * When the write or flush fails, it cuts the file back to its earlier size, or deletes a file it
 * created.
 */
#include "profiles/profile_file.h"

#include "profiles/profile_apply.h"
#include "records/csv_cell.h"

#include <QDateTime>
#include <QFile>
#include <QSaveFile>

namespace {

QString csvField(const QString& s) { return records::csvCell(s); }

const char* const kReportColumns[] = {"time", "model", "family", "resolution", "interpolation",
                                      "direction", "indexLength", "outputCircuit", "maxSpeed", "verdict",
                                      "serial", "station", "interface", "interfaceSerial", "timeUtc"};

}  // namespace

QString writeProfileFile(const QString& path, const Profile& profile, ProfileLanguage lang)
{
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(writeProfile(profile)) < 0 || !file.commit())
        return inLanguage(lang, "Cannot write the profile %1: %2.", "Impossibile scrivere il profilo %1: %2.")
            .arg(path, file.errorString());
    return QString();
}

QString reportHeader()
{
    QStringList columns;
    for (const char* c : kReportColumns)
        columns << QLatin1String(c);
    return columns.join(QLatin1Char(','));
}

QString reportLine(const QString& timeStamp, const ApplyOutcome& outcome, const ReportPlace& place)
{
    const Reading& r = outcome.after;
    const Profile& p = r.profile;
    QStringList fields{timeStamp, QString::number(p.model), familyName(p.family)};
    const QStringList keys = profileKeys(p.family);
    for (const char* key : {kKeyResolution, kKeyInterpolation, kKeyDirection, kKeyIndexLength,
                            kKeyOutputCircuit, kKeyMaxSpeed}) {
        const QString k = QLatin1String(key);
        // A value key the family's profile lacks gives an empty cell, so every line keeps six
        // value columns in fixed places; a key the readback could not read gives "?".
        fields << (!keys.contains(k) ? QString() : r.unreadable.contains(k) ? QStringLiteral("?") : profileValueText(p, k));
    }
    // The first matching case wins, so a failed transfer is reported as such even when rows also
    // differ.
    QString verdict;
    if (outcome.verified())
        verdict = QStringLiteral("equal");
    else if (outcome.transferFailed)
        verdict = QStringLiteral("transfer failed");
    else if (!outcome.failedRows().isEmpty())
        verdict = QStringLiteral("failed: ") + outcome.failedRows().join(QLatin1Char(' '));
    else if (!outcome.differing.isEmpty())
        verdict = QStringLiteral("differs: ") + outcome.differing.join(QLatin1Char(' '));
    else if (!outcome.notHeld.isEmpty())
        verdict = QStringLiteral("not saved: ") + outcome.notHeld.join(QLatin1Char(' '));
    else
        verdict = QStringLiteral("failed");
    fields << verdict << place.serial << place.station << place.interfaceDescription << place.interfaceSerial
           << place.timeUtc;
    // Every field, the time stamp and place included, goes through the shared CSV cell quoting.
    for (QString& f : fields)
        f = csvField(f);
    return fields.join(QLatin1Char(','));
}

QString appendReportLine(const QString& path, const ApplyOutcome& outcome, ProfileLanguage lang,
                         const ReportPlace& place)
{
    QFile file(path);
    // Taken before opening, because opening with Append creates a missing file and would hide
    // whether this call made it.
    const bool existed = file.exists();
    auto failed = [&] {
        return inLanguage(lang, "Cannot write the report %1: %2.", "Impossibile scrivere il report %1: %2.")
            .arg(path, file.errorString());
    };
    if (!file.open(QIODevice::WriteOnly | QIODevice::Append))
        return failed();
    // A file created empty beforehand (touch, a script's mktemp) gets its header too.
    const qint64 before = file.size();
    QString text;
    if (before == 0)
        text += reportHeader() + QLatin1String(records::kCsvLineEnd);
    text += reportLine(QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")), outcome, place) +
            QLatin1String(records::kCsvLineEnd);
    const QByteArray bytes = text.toUtf8();
    // A short write counts as a failure just like an error.
    if (file.write(bytes) == bytes.size() && file.flush())
        return QString();
    // No half line and no empty file left behind: the next run appends to a sound report.
    const QString error = failed();
    // Closing first lets any still-buffered bytes land before the truncation instead of after it.
    file.close();
    if (existed)
        QFile::resize(path, before);
    else
        QFile::remove(path);
    return error;
}
