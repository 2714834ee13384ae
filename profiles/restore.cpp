#include "profiles/restore.h"


#include "app/command_line.h"
#include "records/operation_record.h"
#include "records/profile_run.h"
#include "records/recorder.h"
#include "records/records_language.h"
#include "records/spool.h"
#include "records/sql_store.h"

#include <QFileInfo>
#include <QJsonDocument>

ValuesProfile profileOfValues(const QJsonObject& values, int modelCount, ProfileLanguage lang)
{
    QStringList unknown;
    for (auto it = values.begin(); it != values.end(); ++it)
        if (it.value().isString() && it.value().toString() == QLatin1String("?"))
            unknown << it.key();
    if (!unknown.isEmpty())
        return {std::nullopt, inLanguage(lang, "the record's values are incomplete: %1 was not read back",
                                         "i valori del record sono incompleti: %1 non è stato riletto")
                                  .arg(unknown.join(QStringLiteral(", ")))};
    // The values are a profile's keys without the document's own two: the profile reader checks
    // them whole, so a restore takes nothing that an apply of a file would refuse.
    QJsonObject document = values;
    document.insert(QStringLiteral("format"), QJsonDocument::fromJson(writeProfile(Profile{})).object().value("format"));
    document.insert(QStringLiteral("version"), 1);
    ProfileReadResult read =
        readProfile(QJsonDocument(document).toJson(QJsonDocument::Indented), modelCount, EncoderFamily::None, lang);
    if (!read.profile)
        return {std::nullopt, inLanguage(lang, "the record's values are incomplete: %1",
                                         "i valori del record sono incompleti: %1")
                                  .arg(read.error)};
    return {read.profile, QString()};
}

QString restoreSourceProblem(const records::Record& record, int modelCount, ProfileLanguage lang)
{
    if (record.verdict != records::Verdict::Ok)
        return inLanguage(lang, "only a record whose verdict is \"ok\" can be restored",
                          "si può ripristinare solo un record con esito \"ok\"");
    if (record.operation != QLatin1String("apply") && record.operation != QLatin1String("restore") &&
        !isRowOperation(record.operation))
        return inLanguage(lang, "only an apply's, a restore's or a parameter row's record holds every setting (this one is \"%1\")",
                          "solo il record di un'applicazione, di un ripristino o di un parametro contiene ogni impostazione (questo è \"%1\")")
            .arg(record.operation);
    if (isRowOperation(record.operation) && !record.after.value(QStringLiteral("settings")).isObject())
        return inLanguage(lang, "the record holds the row's setting only, not every setting",
                          "il record contiene solo l'impostazione del parametro, non tutte le impostazioni");
    return profileOfValues(restorableValues(record), modelCount, lang).problem;
}

QJsonObject restorableValues(const records::Record& record)
{
    return isRowOperation(record.operation) ? record.after.value(QStringLiteral("settings")).toObject() : record.after;
}

bool isRowOperation(const QString& operation)
{
    static const QStringList rows{QStringLiteral("resolution"),     QStringLiteral("direction"),
                                  QStringLiteral("index-length"),   QStringLiteral("index-position"),
                                  QStringLiteral("output-circuit"), QStringLiteral("max-speed")};
    return rows.contains(operation);
}

QString restoreSessionProblem(const records::Record& record, const std::vector<const records::Record*>& newerNearestFirst,
                              ProfileLanguage lang)
{
    if (!isRowOperation(record.operation))
        return QString();
    for (const records::Record* newer : newerNearestFirst) {
        const bool sameSession = isRowOperation(newer->operation) &&
                                 newer->station.station == record.station.station &&
                                 newer->station.operatorName == record.station.operatorName &&
                                 newer->interfaceSerial == record.interfaceSerial;
        if (!sameSession)
            return QString();
        if (newer->verdict == records::Verdict::Ok)
            return inLanguage(lang,
                              "a later record of the same session (%1, \"%2\") holds the settings the session left; restore that one",
                              "un record successivo della stessa sessione (%1, \"%2\") contiene le impostazioni lasciate dalla sessione; ripristinare quello")
                .arg(newer->timeUtc.toOffsetFromUtc(newer->utcOffsetSeconds).toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")),
                     newer->operation);
    }
    return QString();
}

QString restoreTargetProblem(const records::Record& record, EncoderFamily connected, int connectedModel,
                             ProfileLanguage lang)
{
    const QJsonObject values = restorableValues(record);
    const QString family = values.value(QStringLiteral("family")).toString();
    if (familyName(connected) != family)
        return inLanguage(lang, "the connected encoder is %1; the record is of a %2 encoder",
                          "l'encoder collegato è %1; il record è di un encoder %2")
            .arg(familyName(connected), family.isEmpty() ? QStringLiteral("?") : family);
    const int model = values.value(QStringLiteral("model")).toInt(-1);
    if (model != connectedModel)
        return inLanguage(lang, "the connected encoder is model entry %1; the record is of model entry %2",
                          "l'encoder collegato è la voce modello %1; il record è della voce modello %2")
            .arg(connectedModel)
            .arg(model);
    return QString();
}

QString restoreProfileName(const records::Record& record)
{
    return QStringLiteral("restore of %1 %2").arg(record.encoderSerial, records::storedTime(record.timeUtc));
}

RestoreCommandSource restoreCommandSource(const QString& serial, int modelCount, ProfileLanguage lang)
{
    const QString code = lang == ProfileLanguage::Italian ? QStringLiteral("it") : QStringLiteral("en");
    if (const QString problem = records::serialProblem(serial, code); !problem.isEmpty())
        return {std::nullopt, QStringLiteral("--restore: ") + problem, kExitUsage};
    // The encoder is the one whose settings are restored, unless --serial says otherwise: then
    // nothing is programmed (in the window the operator may confirm; a script cannot).
    const QString given = records::encoderSerial();
    if (!given.isEmpty() && given != serial)
        return {std::nullopt,
                inLanguage(lang, "--serial %1 is not the encoder %2 whose settings are restored; nothing was programmed.",
                           "--serial %1 non è l'encoder %2 di cui si ripristinano le impostazioni; nulla è stato programmato.")
                    .arg(given, serial),
                kExitUsage};
    records::setEncoderSerial(serial);
    const records::Recorder* recorder = records::currentRecorder();
    if (!recorder)
        return {std::nullopt, inLanguage(lang, "no record store to restore from.", "nessun archivio record da cui ripristinare."),
                kExitRecordNotSaved};
    const records::Recorder::Options& o = recorder->options();
    records::RecordFilter filter;
    filter.serial = serial;
    filter.verdicts = {records::Verdict::Ok};
    auto isApply = [](const records::Record& r) { return r.operation == QLatin1String("apply"); };
    std::optional<records::Record> newest;
    if (o.store.kind != records::StoreLocation::Kind::Sqlite || QFileInfo::exists(o.store.sqlitePath)) {
        records::SqlStore store(o.store, o.timeoutMs);
        if (!store.records(filter, [&](records::Record&& r) {
                if (!isApply(r))
                    return true;
                newest = std::move(r);
                return false;
            }))
            return {std::nullopt,
                    records::recordsText(store.error(), code),
                    kExitRecordNotSaved};
    }
    // An apply whose record still waits for the store counts as well.
    if (!o.spoolPath.isEmpty() && QFileInfo::exists(o.spoolPath)) {
        records::Spool spool(o.spoolPath, o.timeoutMs);
        if (const auto pending = spool.pending(o.store.key()))
            for (const records::Record& r : *pending)
                if (filter.matches(r) && isApply(r) && (!newest || r.timeUtc > newest->timeUtc))
                    newest = r;
    }
    if (!newest)
        return {std::nullopt,
                inLanguage(lang, "no \"ok\" apply of encoder %1 is recorded in %2; nothing was programmed.",
                           "nessuna applicazione \"ok\" dell'encoder %1 è registrata in %2; nulla è stato programmato.")
                    .arg(serial, o.store.shown()),
                kExitUsage};
    if (const QString problem = restoreSourceProblem(*newest, modelCount, lang); !problem.isEmpty())
        return {std::nullopt,
                inLanguage(lang, "the newest \"ok\" apply of encoder %1 (record %2) cannot be restored: %3.",
                           "l'ultima applicazione \"ok\" dell'encoder %1 (record %2) non può essere ripristinata: %3.")
                    .arg(serial, newest->id, problem),
                kExitUsage};
    const Profile profile = *profileOfValues(newest->after, modelCount, lang).profile;
    records::ProfileRun& run = records::profileRun();
    run.sourceId = newest->id;
    run.profileName = restoreProfileName(*newest);
    run.profileBytes = writeProfile(profile);
    return {profile, QString(), 0};
}
