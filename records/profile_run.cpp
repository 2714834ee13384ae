#include "records/profile_run.h"

#include "profiles/profile_apply.h"
#include "profiles/profile_file.h"

#include <QCryptographicHash>
#include <QJsonDocument>

namespace records {

namespace {
QElapsedTimer& runClock()
{
    static QElapsedTimer clock = [] {
        QElapsedTimer t;
        t.start();
        return t;
    }();
    return clock;
}
const Record started = [] {
    runClock();
    return newRecord();
}();
}  // namespace

QJsonObject readingValues(const Reading& reading)
{
    QJsonObject values = QJsonDocument::fromJson(writeProfile(reading.profile)).object();
    for (const char* key : {"format", "version"})
        values.remove(QLatin1String(key));
    for (const QString& key : reading.unreadable)
        values[key] = QStringLiteral("?");
    return values;
}

void noteOutcome(const ApplyOutcome& outcome)
{
    ProfileRun& run = profileRun();
    run.before = readingValues(outcome.before);
    run.after = readingValues(outcome.after);
    run.differing = outcome.differing;
}

ReportPlace reportPlace()
{
    ReportPlace place;
    place.serial = encoderSerial();
    if (const Recorder* recorder = currentRecorder())
        place.station = recorder->options().station.station;
    const EncoderSnapshot encoder = profileRun().encoder.value_or(EncoderSnapshot{});
    place.interfaceDescription = encoder.interfaceDescription;
    place.interfaceSerial = encoder.interfaceSerial;
    place.timeUtc = storedTime(QDateTime::currentDateTimeUtc());
    return place;
}

ProfileRun& profileRun()
{
    static ProfileRun run;
    return run;
}

int recordProfileRun(int rc)
{
    const ProfileRun& run = profileRun();
    Record r = started;
    r.operation = run.operation;
    r.profileName = run.profileName;
    if (!run.profileBytes.isEmpty())
        r.profileSha256 = QString::fromLatin1(QCryptographicHash::hash(run.profileBytes, QCryptographicHash::Sha256).toHex());
    r.before = run.before;
    r.after = run.after;
    switch (rc) {
    case 0:
        r.verdict = Verdict::Ok;
        break;
    case 1:
        r.verdict = Verdict::Differs;
        r.verdictDetail = run.differing.isEmpty() ? run.error : run.differing.join(QLatin1Char(' '));
        break;
    case 2:
        r.verdict = Verdict::Refused;
        r.verdictDetail = run.error;
        break;
    default:
        r.verdict = Verdict::Failed;
        r.verdictDetail = run.error;
        break;
    }
    r.durationMs = runClock().elapsed();
    const CommitResult result = commitAndReport(nullptr, r, run.encoder.value_or(EncoderSnapshot{}));
    return result.where == CommitResult::Where::Nowhere ? kExitRecordNotSaved : rc;
}

}  // namespace records
