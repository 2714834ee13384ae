/*
 * Builds, commits and reports the record of one operation on the encoder. An OperationRecord takes
 * the session's in-effect values and starts its timer when constructed. finish() copies the
 * record, adds the after values, verdict and duration, and hands it with an encoder snapshot to
 * commitAndReport. That function stamps the time, station and serial, commits through the current
 * recorder and reports the outcome. The serial, headless flag and lost flag below are shared by
 * every commit in the process, and resetRecording puts all three back to their start.
 */
#include "records/operation_record.h"

#include "app/Unit1.h"
#include "app/lang.h"
#include "app/session_state.h"
#include "app/terminal_language.h"
#include "encoder/picture.h"
#include "link/interface_session.h"
#include "parameters/speed_lists.h"
#include "profiles/profile.h"
#include "records/records_language.h"
#include "protocol/register_map.h"
#include "protocol/spi_access.h"

#include <QCryptographicHash>
#include <QJsonDocument>
#include <QMessageBox>

#include <cstdio>

namespace records {

namespace {

// Stamped on every record commitAndReport commits until set again; cleared by forgetEncoderSerial
// in the window and by resetRecording.
QString currentSerial;
// When true, commitAndReport reports every outcome on standard error, and forgetEncoderSerial
// keeps the serial.
bool headless = false;
// Set once a commit lands Nowhere and cleared only by resetRecording; recordLost reads it.
bool lost = false;

// Prints one line for each case that holds: spooled, with the waiting count; records set aside for
// good, with their count; lost, with the whole record as compact JSON. A record stored directly
// with nothing set aside prints nothing.
void reportOnStderr(const CommitResult& result, const Record& record)
{
    const QString lang = terminalLanguage();
    auto print = [](const QString& line) { std::fprintf(stderr, "encoder-setup: %s\n", line.toLocal8Bit().constData()); };
    if (result.where == CommitResult::Where::Spool)
        print(textIn(lang, "%1; the record waits in the spool (%2 waiting).", "%1; il record attende nello spool (%2 in attesa).")
                  .arg(recordsText(result.reason, lang), QString::number(result.waiting)));
    if (result.setAside > 0)
        print(textIn(lang, "the record store refused %1 record(s) for good; set aside in the spool: %2",
                     "l'archivio dei record ha rifiutato definitivamente %1 record; messi da parte nello spool: %2")
                  .arg(QString::number(result.setAside), recordsText(result.setAsideReason, lang)));
    if (result.where == CommitResult::Where::Nowhere)
        print(textIn(lang, "record NOT saved: %1. Record:\n%2", "record NON salvato: %1. Record:\n%2")
                  .arg(recordsText(result.reason, lang),
                       QString::fromUtf8(QJsonDocument(toJson(record)).toJson(QJsonDocument::Compact))));
}

// Shown only for a record that reached neither store nor spool. Italian when Lang1 exists and its
// language is "it" in any letter case; otherwise English, including when Lang1 is null.
void showLost(const TForm1& form, const CommitResult& result, const Record& record)
{
    const bool italian = form.Lang1 && form.Lang1->language().compare(QStringLiteral("it"), Qt::CaseInsensitive) == 0;
    const QString message = (italian ? QStringLiteral("Record NON salvato: %1. Record:")
                                     : QStringLiteral("Record NOT saved: %1. Record:"))
                                .arg(recordsText(result.reason, italian ? QStringLiteral("it") : QStringLiteral("en")));
    // Not modal in the blocking sense: the operation's handler returns at once.
    auto* box = new QMessageBox(QMessageBox::Warning, italian ? QStringLiteral("Record") : QStringLiteral("Records"),
                                message + QLatin1Char('\n') +
                                    QString::fromUtf8(QJsonDocument(toJson(record)).toJson(QJsonDocument::Indented)),
                                QMessageBox::Ok, const_cast<TForm1*>(&form));
    box->setObjectName(QStringLiteral("recordNotStoredBox"));
    // The record's indented JSON can be selected and copied from the box.
    box->setTextInteractionFlags(Qt::TextSelectableByMouse);
    // Nothing else keeps the pointer, so the box deletes itself when dismissed.
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->open();
}

}  // namespace

QJsonObject sessionValues()
{
    // Settings from the picture, in effect, so a record never carries a value the tool only
    // intended (an SPI direction no SPI path ever set, a speed the handler meant to write).
    QJsonObject v;
    // A key is written only when the picture has a value in effect; a setting without one is left
    // out rather than written as null.
    auto put = [&v](const char* key, const auto& setting, const auto& toJson) {
        if (setting.inEffect)
            v[QLatin1String(key)] = toJson(*setting.inEffect);
    };
    auto number = [](auto n) { return QJsonValue(qint64(n)); };
    const EncoderFamily f = session.encoderFamily;
    // Picture values are used only when the picture describes the session's family; otherwise only
    // the status read from the session goes in.
    const bool known = picture::family() == f;
    if (f == EncoderFamily::SpiRotary) {
        if (known) {
            put("resolution", picture::spiResolution(), number);
            // Derived from the in-effect resolution, so maxRpm is absent whenever resolution is.
            if (const auto pulses = picture::spiResolution().inEffect)
                v["maxRpm"] = qint64(spiMaxRpmFor(*pulses));
            put("speedField", picture::spiSpeedField(), number);
            put("indexLengthCode", picture::indexLengthCode(), number);
            put("outputCircuit", picture::outputCircuit(), number);
        }
        // The status registers come from the last SPI read table whether or not the picture
        // matches.
        v["chipStatus"] = spiReadTable[reg::SPI_CHIP_STATUS];
        v["controllerError"] = spiReadTable[reg::SPI_CONTROLLER_ERROR];
        v["controllerStatus"] = spiReadTable[reg::SPI_CONTROLLER_STATUS];
    } else if (isPulseWidthFamily(f)) {
        if (known) {
            put("countsPerPeriod", picture::countsPerPeriod(), number);
            // Only linear families get a resolution in micrometres, computed from the counts per
            // period.
            if (const auto counts = picture::countsPerPeriod().inEffect; counts && isLinearFamily(f))
                v["resolutionUm"] = linearResolutionUm(f, std::int32_t(*counts));
            put("indexLengthCode", picture::indexLengthCode(), number);
            put("filterCode", picture::filterCode(), number);
        }
        v["statusWord1"] = session.statusWord1;
        v["statusWord2"] = session.statusWord2;
    }
    // Direction goes in for either family when the picture matches, never for EncoderFamily::None.
    if (f != EncoderFamily::None && known)
        put("direction", picture::directionStandard(),
            [](bool standard) { return QJsonValue(standard ? "standard" : "inverted"); });
    return v;
}

// The before values are taken here, so setBefore must come after construction to replace them; the
// timer started here gives durationMs in finish().
OperationRecord::OperationRecord(const TForm1& form, const QString& operation)
    : form_(form), record_(newRecord())
{
    record_.operation = operation;
    record_.before = sessionValues();
    started_.start();
}

void OperationRecord::setProfile(const QString& fileName, const QByteArray& bytes)
{
    record_.profileName = fileName;
    record_.profileSha256 = QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex());
}

// Interface fields are filled only when an interface is connected and the current slot is in range
// and open; otherwise they stay empty. modelEntry stays -1 without a form, and family stays empty
// for EncoderFamily::None.
EncoderSnapshot snapshotEncoder(const TForm1* form)
{
    EncoderSnapshot e;
    if (session.interfaceConnected && currentSlot >= 0 && currentSlot < kDeviceSlotCount && deviceSlots[currentSlot].open) {
        const FT_DEVICE_LIST_INFO_NODE& node = deviceList[std::size_t(currentSlot)];
        e.interfaceDescription = QString::fromLatin1(node.Description);
        e.interfaceSerial = QString::fromLatin1(node.SerialNumber);
    }
    if (form)
        e.modelEntry = form->ComboBox1->itemIndex();
    if (session.encoderFamily != EncoderFamily::None)
        e.family = familyName(session.encoderFamily);
    return e;
}

// Without a recorder it returns Where::Off and does nothing else: no fields filled, nothing
// reported, lost untouched.
CommitResult commitAndReport(const TForm1* form, Record r, const EncoderSnapshot& encoder)
{
    Recorder* recorder = currentRecorder();
    if (!recorder) {
        CommitResult off;
        off.where = CommitResult::Where::Off;
        return off;
    }
    r.interfaceDescription = encoder.interfaceDescription;
    r.interfaceSerial = encoder.interfaceSerial;
    r.modelEntry = encoder.modelEntry;
    r.family = encoder.family;
    // The serial last set, not a field of the snapshot.
    r.encoderSerial = currentSerial;
    // The record's time is its verdict's: the operation started durationMs earlier.
    const QDateTime now = QDateTime::currentDateTime();
    r.timeUtc = now.toUTC();
    r.utcOffsetSeconds = now.offsetFromUtc();
    // As it is stored: a record printed because it was lost is the whole record.
    r.station = recorder->options().station;
    // The serial is truncated and serialCut set before the commit, so the store receives the
    // shortened serial.
    cutSerial(r);
    const CommitResult result = recorder->commit(r);
    if (result.where == CommitResult::Where::Nowhere)
        lost = true;
    // Headless runs and calls without a form (recordProfileRun passes null) report every outcome
    // on standard error; the window reports only a lost record.
    if (headless || !form)
        reportOnStderr(result, r);
    else if (result.where == CommitResult::Where::Nowhere)
        showLost(*form, result, r);
    return result;
}

// Works on a copy, leaving record_ unchanged. Values given with setAfter win; otherwise the
// session's values are read now, at finish.
CommitResult OperationRecord::finish(Verdict verdict, const QString& detail)
{
    Record r = record_;
    r.after = after_.value_or(sessionValues());
    r.verdict = verdict;
    r.verdictDetail = detail;
    r.durationMs = started_.elapsed();
    return commitAndReport(&form_, r, snapshotEncoder(&form_));
}

void setEncoderSerial(const QString& serial) { currentSerial = serial; }
QString encoderSerial() { return currentSerial; }

void forgetEncoderSerial()
{
    if (!headless)
        currentSerial.clear();
}

// Length is checked before characters, and only the first problem is returned. Example: a
// 70-character serial gives a message naming 64 and 70. Length counts UTF-16 units. Characters of
// the control or format categories, such as a tab, are refused.
QString serialProblem(const QString& serial, const QString& languageCode)
{
    if (serial.size() > kMaxSerialLength)
        return textIn(languageCode, "a serial number has at most %1 characters; this one has %2.",
                      "un numero di serie ha al massimo %1 caratteri; questo ne ha %2.")
            .arg(kMaxSerialLength)
            .arg(serial.size());
    for (const QChar c : serial)
        if (c.category() == QChar::Other_Control || c.category() == QChar::Other_Format)
            return textIn(languageCode, "a serial number cannot hold control characters (NUL, tab, line breaks).",
                          "un numero di serie non può contenere caratteri di controllo (NUL, tabulazioni, "
                          "ritorni a capo).");
    return QString();
}

void setHeadlessRecording(bool on) { headless = on; }
bool recordLost() { return lost; }

// Clears the lost flag, headless mode and serial together.
void resetRecording()
{
    lost = false;
    headless = false;
    currentSerial.clear();
}

}  // namespace records
