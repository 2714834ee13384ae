#include "profiles/restore.h"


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
    if (record.operation != QLatin1String("apply") && record.operation != QLatin1String("restore"))
        return inLanguage(lang, "only an apply's or a restore's record holds every setting (this one is \"%1\")",
                          "solo il record di un'applicazione o di un ripristino contiene ogni impostazione (questo è \"%1\")")
            .arg(record.operation);
    return profileOfValues(record.after, modelCount, lang).problem;
}

QString restoreTargetProblem(const records::Record& record, EncoderFamily connected, int connectedModel,
                             ProfileLanguage lang)
{
    const QString family = record.after.value(QStringLiteral("family")).toString();
    if (familyName(connected) != family)
        return inLanguage(lang, "the connected encoder is %1; the record is of a %2 encoder",
                          "l'encoder collegato è %1; il record è di un encoder %2")
            .arg(familyName(connected), family.isEmpty() ? QStringLiteral("?") : family);
    const int model = record.after.value(QStringLiteral("model")).toInt(-1);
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
