#include "sweep/sweep_bench.h"

#include "app/app_exceptions.h"
#include "app/session_state.h"
#include "calibration/calibration_state.h"
#include "encoder/picture.h"
#include "link/interface_session.h"
#include "link/log_sink.h"
#include "parameters/direction_codes.h"
#include "parameters/number_format.h"
#include "parameters/resolution_values.h"
#include "parameters/typed_numbers.h"
#include "parameters/speed_lists.h"
#include "profiles/apply_dialog.h"
#include "protocol/register_map.h"
#include "records/operation_record.h"
#include "records/profile_run.h"
#include "records/sql_store.h"
#include "sim/sim_interface.h"
#include "sim/wire_log.h"
#include "support/process_records.h"

#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QJsonDocument>
#include <QLabel>
#include <QMessageBox>
#include <QSqlQuery>
#include <QTableWidget>

namespace sweep {

// ---- the faulty line ----

FaultyLine::FaultyLine(std::shared_ptr<sim::LineDevice> inner) : inner_(std::move(inner)) {}

void FaultyLine::arm(int spoil)
{
    spoil_ = spoil;
    captures_ = 0;
    captureCalls_.clear();
}

bool FaultyLine::period(const sim::LinePeriod& p)
{
    bool level = inner_->period(p);
    if (p.kind != sim::LinePeriod::ClockIn)
        return level;
    if (!inCapture_) {
        inCapture_ = true;
        bit_ = 0;
        ++captures_;
        captureCalls_.push_back(sim::calls().size());
    }
    if (captures_ == spoil_)
        level = bit_ == 0;
    ++bit_;
    return level;
}

void FaultyLine::burstEnd()
{
    inner_->burstEnd();
    inCapture_ = false;
}

// ---- the bench ----

Bench::Bench()
    : dir(QFileInfo(QStringLiteral("/dev/shm")).isWritable() ? QStringLiteral("/dev/shm/fault-sweep-XXXXXX")
                                                              : QDir::tempPath() + QStringLiteral("/fault-sweep-XXXXXX"))
{
    records::Recorder::Options o;
    o.store.sqlitePath = dir.filePath("records.sqlite");
    o.spoolPath = dir.filePath("spool.sqlite");
    o.station = records::thisStation("sweep", "1.0.0", "standard+service");
    o.timeoutMs = 30000;
    recorder = std::make_unique<records::Recorder>(o);
    records::installRecorder(recorder.get());
    setExceptionPresenter([this](const QString& m) { messages << m; });
    setLogToStderr(false);  // thousands of failures on purpose: the texts are checked, not printed
}

Bench::~Bench()
{
    form.reset();
    closeAllDevices();
    setExceptionPresenter(nullptr);
    setLogToStderr(true);
    records::installRecorder(nullptr);
    sim::clearWireLog();
}

void Bench::reset()
{
    dialog = nullptr;
    form.reset();
    for (QWidget* w : QApplication::topLevelWidgets())
        if (qobject_cast<QMessageBox*>(w) || qobject_cast<QDialog*>(w))
            delete w;
    closeAllDevices();
    // A fresh simulated interface: the call list, wire log and devices of earlier cases go.
    sim::install();
    sim::clearWireLog();
    resetProcessRecords();
    resetCalibrationState();
    records::forgetEncoderSerial();
    records::profileRun() = records::ProfileRun{};
    pwm.reset();
    spi.reset();
    line.reset();
    lockedFrom = 0;
    messages.clear();
    exitCode.reset();
    output.clear();
    linesBefore = 0;
    device = sim::addDevice("KIT_TR/MV40 B", "SIM0001B");
    records::SqlStore store(recorder->options().store, 1);
    if (store.open())
        QSqlQuery(store.database()).exec(QStringLiteral("DELETE FROM records"));
}

void Bench::attachPwm()
{
    pwm = std::make_shared<sim::PwmEncoder>();
    line = std::make_shared<FaultyLine>(pwm);
    sim::attach(device, line);
}

void Bench::attachSpi()
{
    spi = std::make_shared<sim::SpiEncoder>();
    line = std::make_shared<FaultyLine>(spi);
    sim::attach(device, line);
}

TForm1& Bench::connect(int model)
{
    WindowOptions o;
    o.edition = {false, true};
    o.startLanguage = QStringLiteral("en");
    form = std::make_unique<TForm1>(o);
    if (form->ComboBox1->itemIndex() == model)
        form->Button2->click();
    else
        form->ComboBox1->setItemIndex(model);
    return *form;
}

EncoderFamily Bench::family() const { return session.encoderFamily; }

namespace {

double polePitch(EncoderFamily family)
{
    return family == EncoderFamily::LinearLxm7A || family == EncoderFamily::LinearLxm7B ? 5000.0 : 2000.0;
}

struct PwmView {
    std::uint32_t counts;
    std::uint16_t indexLength, directionCode, filter;
};

PwmView pwmView(const sim::PwmEncoder& e, bool saved)
{
    auto word = [&](std::uint16_t a) { return saved ? e.savedWord(a) : e.wordAt(a); };
    auto byte = [&](std::uint16_t a) { return saved ? e.savedByte(a) : e.byteAt(a); };
    const std::uint16_t counts = word(reg::PWM_COUNTS);
    return {counts == 0 ? 65536u : counts, std::uint16_t(byte(reg::PWM_INDEX_LENGTH) & 0x7F),
            std::uint16_t(byte(reg::PWM_DIRECTION) & 0x7F), std::uint16_t(byte(reg::PWM_FILTER) & 0x7F)};
}

// The speed list of a pulse-width encoder and the entry its filter selects (-1: none).
struct PwmSpeed {
    QStringList entries;
    std::int32_t reference = 0;
    int entry = -1;
};

PwmSpeed pwmSpeed(EncoderFamily family, const PwmView& v)
{
    PwmSpeed s;
    const std::int32_t f = filterFrequency(v.filter);
    if (isLinearFamily(family)) {
        if (const auto list = linearSpeedList(family, std::int32_t(v.counts))) {
            s.entries = list->entries;
            s.reference = std::int32_t(1.1 * list->top);
            const int entry = linearSpeedEntry(f);
            s.entry = entry < s.entries.size() ? entry : -1;
        }
    } else if (const auto list = rotarySpeedList(std::int32_t(v.counts >> 2))) {
        s.entries = list->entries;
        s.reference = std::int32_t(1.1 * list->top);
        s.entry = rotarySpeedEntry(f, s.reference, int(s.entries.size())).value_or(-1);
    }
    return s;
}

struct SpiView {
    std::int32_t pulses;
    bool standard, index90;
    int outputCircuit;
    std::uint8_t r14;
};

SpiView spiView(const sim::SpiEncoder& e, bool saved)
{
    auto r = [&](std::uint8_t a) { return saved ? e.savedReg(a) : e.reg(a); };
    return {spiResolutionFrom(r(reg::SPI_RESOLUTION_0), r(reg::SPI_RESOLUTION_1), r(reg::SPI_RESOLUTION_2)),
            (r(reg::SPI_DIRECTION) & 0x20) != 0, (r(reg::SPI_INDEX_SPEED) & 0x10) != 0,
            r(reg::SPI_OUTPUT_CIRCUIT) != 0 ? 1 : 0, r(reg::SPI_INDEX_SPEED)};
}

QStringList spiEntries(std::int32_t pulses) { return spiSpeedList(pulses, spiMaxRpmFor(pulses)); }

QStringList itemsOf(const TComboBox* list)
{
    QStringList items;
    for (int i = 0; i < list->itemCount(); ++i)
        items << list->itemText(i);
    return items;
}

template <typename A, typename B>
void compare(QStringList& out, const char* what, const A& shown, const B& held)
{
    if (!(shown == held))
        out << QStringLiteral("%1 %2 (encoder %3)").arg(QLatin1String(what)).arg(shown).arg(held);
}

// The interpolation a resolution text in Edit2 programs (0: not a number).
std::uint32_t linearCountsFor(EncoderFamily family, const QString& text)
{
    const std::optional<double> resolution = parseDecimal(text);
    if (!resolution)
        return 0;
    const std::uint16_t word = linearCountsWord(linearFromResolution(family, *resolution).interpolation);
    return word == 0 ? 65536u : word;
}

}  // namespace

Held Bench::held(bool saved) const
{
    Held h;
    h.profile.family = family();
    if (pwm) {
        const PwmView v = pwmView(*pwm, saved);
        if (isLinearFamily(h.profile.family))
            h.profile.interpolation = std::int32_t(v.counts);
        else
            h.profile.resolution = std::int32_t(v.counts >> 2);
        if (v.indexLength > 1)
            h.unreadable << kKeyIndexLength;
        h.profile.index90 = v.indexLength == 0;
        if (const auto standard = directionIsStandard(h.profile.family, v.indexLength, std::uint8_t(v.directionCode)))
            h.profile.directionStandard = *standard;
        else
            h.unreadable << kKeyDirection;
        const PwmSpeed s = pwmSpeed(h.profile.family, v);
        if (s.entry < 0)
            h.unreadable << kKeyMaxSpeed;
        else
            h.profile.maxSpeed = s.entries[s.entry];
    } else if (spi) {
        const SpiView v = spiView(*spi, saved);
        h.profile.resolution = v.pulses;
        h.profile.directionStandard = v.standard;
        h.profile.index90 = v.index90;
        h.profile.outputCircuit = v.outputCircuit;
        const QStringList entries = spiEntries(v.pulses);
        const int entry = spiSpeedEntry(v.r14, int(entries.size()));
        if (entry < 0 || entry >= entries.size())
            h.unreadable << kKeyMaxSpeed;
        else
            h.profile.maxSpeed = entries[entry];
    }
    return h;
}

QStringList Bench::fieldMismatches() const
{
    QStringList out;
    if (!form)
        return out;
    TForm1& f = *form;
    if (pwm) {
        const EncoderFamily fam = family();
        const PwmView v = pwmView(*pwm, false);
        compare(out, "session.countsPerPeriod", session.countsPerPeriod, v.counts);
        if (isLinearFamily(fam)) {
            // Edit2 keeps a typed resolution (reformatted) rather than the one recomputed from
            // the truncated interpolation; it stands for the counts held when typing it again
            // would write those counts.
            if (linearCountsFor(fam, f.Edit2->text()) != v.counts)
                compare(out, "Edit2", f.Edit2->text(), formatFixed(polePitch(fam) / v.counts, 4));
            compare(out, "Edit7", f.Edit7->text(), QString::number(v.counts));
        } else {
            compare(out, "Edit2", f.Edit2->text(), QString::number(v.counts / 4));
        }
        compare(out, "session.indexLengthCode", session.indexLengthCode, v.indexLength);
        if (v.indexLength <= 1)
            compare(out, "ComboBox4", f.ComboBox4->itemIndex(), int(v.indexLength));
        if (const auto standard = directionIsStandard(fam, v.indexLength, std::uint8_t(v.directionCode))) {
            compare(out, "session.directionStandard", session.directionStandard, *standard);
            compare(out, "ComboBox3", f.ComboBox3->itemIndex(), *standard ? 0 : 1);
        }
        compare(out, "session.filterCode", session.filterCode, v.filter);
        const PwmSpeed s = pwmSpeed(fam, v);
        if (!s.entries.isEmpty()) {
            compare(out, "ComboBox6 entries", itemsOf(f.ComboBox6).join('|'), s.entries.join('|'));
            if (s.entry >= 0)
                compare(out, "ComboBox6", f.ComboBox6->itemIndex(), s.entry);
        }
    } else if (spi) {
        const SpiView v = spiView(*spi, false);
        // What the position output uses is what is in effect; the registers may hold more.
        const std::int32_t pulses = std::int32_t(spi->effectiveCounts() / 4);
        compare(out, "session.spiResolution", session.spiResolution, pulses);
        compare(out, "Edit2", f.Edit2->text(), QString::number(pulses));
        compare(out, "session.spiMaxRpm", session.spiMaxRpm, spiMaxRpmFor(pulses));
        compare(out, "session.directionStandard", session.directionStandard, v.standard);
        compare(out, "ComboBox3", f.ComboBox3->itemIndex(), v.standard ? 0 : 1);
        compare(out, "ComboBox4", f.ComboBox4->itemIndex(), v.index90 ? 0 : 1);
        compare(out, "ComboBox5", f.ComboBox5->itemIndex(), v.outputCircuit);
        const QStringList entries = spiEntries(pulses);
        compare(out, "ComboBox6 entries", itemsOf(f.ComboBox6).join('|'), entries.join('|'));
        compare(out, "ComboBox6", f.ComboBox6->itemIndex(), spiSpeedEntry(v.r14, int(entries.size())));
    }
    return out;
}

QStringList Bench::pendingProblems() const
{
    QStringList out;
    if (pwm) {
        // A locked encoder activates nothing in its window: what waits there never takes effect.
        for (std::uint16_t a = reg::PWM_CHIP_BASE; a < reg::PWM_IMAGE_END && !lockedFrom; ++a) {
            const auto pending = pwm->pendingByte(a);
            if (pending && *pending != pwm->byteAt(a))
                out << QStringLiteral("pending 0x%1 = %2, in effect %3")
                           .arg(a, 4, 16)
                           .arg(*pending, 2, 16, QLatin1Char('0'))
                           .arg(pwm->byteAt(a), 2, 16, QLatin1Char('0'));
        }
    } else if (spi) {
        const std::uint8_t r17 = spi->reg(reg::SPI_RESOLUTION_2);
        if (r17 & reg::SPI_R17_RESOLUTION_UNLOCK)
            out << QStringLiteral("register 17 counts write enable open (%1)").arg(r17, 2, 16);
        if (!(r17 & reg::SPI_R17_SPEED_LOCK))
            out << QStringLiteral("register 17 speed field unlocked (%1)").arg(r17, 2, 16);
        if (spi->counts() != spi->effectiveCounts())
            out << QStringLiteral("counts %1 written, %2 in use").arg(spi->counts()).arg(spi->effectiveCounts());
    }
    return out;
}

QStringList Bench::unsavedSettings() const
{
    QStringList out;
    const Held now = held(false), saved = held(true);
    for (const QString& key : profileKeys(family()))
        if (now.text(key) != saved.text(key))
            out << QStringLiteral("%1 %2 in effect, %3 saved").arg(key, now.text(key), saved.text(key));
    return out;
}

std::vector<records::Record> Bench::records() const
{
    records::SqlStore store(recorder->options().store, 1);
    if (!store.open(records::SqlStore::Purpose::Read))
        return {};
    std::vector<records::Record> all = store.history(std::nullopt, std::nullopt).value_or(std::vector<records::Record>{});
    std::reverse(all.begin(), all.end());
    return all;
}

QStringList Bench::afterMismatches(const records::Record& record) const
{
    QStringList out;
    const QJsonObject& after = record.after;
    auto check = [&](const char* key, const QJsonValue& held) {
        if (after.contains(QLatin1String(key)) && after.value(QLatin1String(key)) != held)
            out << QStringLiteral("%1 %2 (encoder %3)")
                       .arg(QLatin1String(key), after.value(QLatin1String(key)).toVariant().toString(),
                            held.toVariant().toString());
    };
    if (record.operation == QLatin1String("apply")) {
        const Held h = held(false);
        const QJsonObject values = QJsonDocument::fromJson(writeProfile(h.profile)).object();
        for (const QString& key : profileKeys(family()))
            check(key.toLatin1().constData(), h.unreadable.contains(key) ? QJsonValue(QStringLiteral("?")) : values.value(key));
        return out;
    }
    // A row's restorable settings: each one given is what the encoder works with and keeps.
    if (const QJsonObject settings = after.value(QLatin1String("settings")).toObject(); !settings.isEmpty()) {
        const Held inEffect = held(false), saved = held(true);
        const QJsonObject values = QJsonDocument::fromJson(writeProfile(inEffect.profile)).object();
        for (const QString& key : profileKeys(family()))
            if (settings.value(key) != QJsonValue(QStringLiteral("?")) &&
                (inEffect.unreadable.contains(key) || settings.value(key) != values.value(key) ||
                 inEffect.text(key) != saved.text(key)))
                out << QStringLiteral("settings.%1 %2 (encoder %3, saved %4)")
                           .arg(key, settings.value(key).toVariant().toString(), inEffect.text(key), saved.text(key));
    }
    if (pwm) {
        const PwmView v = pwmView(*pwm, false);
        check("countsPerPeriod", qint64(v.counts));
        check("indexLengthCode", int(v.indexLength));
        check("filterCode", int(v.filter));
        check("statusWord1", int(pwm->wordAt(reg::PWM_STATUS_1)));
        check("statusWord2", int(pwm->wordAt(reg::PWM_STATUS_2)));
        if (const auto standard = directionIsStandard(family(), v.indexLength, std::uint8_t(v.directionCode)))
            check("direction", *standard ? "standard" : "inverted");
    } else if (spi) {
        const SpiView v = spiView(*spi, false);
        const std::int32_t pulses = std::int32_t(spi->effectiveCounts() / 4);
        check("resolution", pulses);
        check("maxRpm", qint64(spiMaxRpmFor(pulses)));
        check("direction", v.standard ? "standard" : "inverted");
        check("controllerError", int(spi->reg(reg::SPI_CONTROLLER_ERROR)));
        check("controllerStatus", int(spi->reg(reg::SPI_CONTROLLER_STATUS)));
    }
    return out;
}

QString Bench::shownText() const
{
    QStringList text;
    if (form) {
        text << form->Memo3->lines().mid(linesBefore);
        text << form->Label9->text();
    }
    if (dialog) {
        text << dialog->status->text();
        for (int r = 0; r < dialog->table->rowCount(); ++r)
            for (int c = 0; c < dialog->table->columnCount(); ++c)
                if (const QTableWidgetItem* item = dialog->table->item(r, c))
                    text << item->text();
    }
    for (QWidget* w : QApplication::allWidgets())
        if (auto* box = qobject_cast<QMessageBox*>(w))
            text << box->text();
    text << messages << output;
    return text.join('\n');
}

bool Bench::warningShown() const
{
    // The encoder was left with unsaved changes: the tool refuses stores to it from then on, and
    // says so in a box (the window) or on standard error (a headless run).
    const std::optional<std::string> refused = picture::storesRefused();
    if (!refused)
        return false;
    for (QWidget* w : QApplication::allWidgets())
        if (auto* box = qobject_cast<QMessageBox*>(w))
            if (box->objectName() != QLatin1String("recordNotStoredBox"))
                return true;
    return exitCode.has_value() && !output.trimmed().isEmpty();
}

bool Bench::storeRefused()
{
    if (!form)
        return true;  // a headless run is over: nothing more can be stored in it
    const std::size_t before = sim::wireEvents().size();
    form->ComboBox3->setItemIndex(form->ComboBox3->itemIndex() == 0 ? 1 : 0);
    for (std::size_t i = before; i < sim::wireEvents().size(); ++i) {
        const auto kind = sim::wireEvents()[i].kind;
        if (kind == sim::WireEvent::PwmWrite || kind == sim::WireEvent::SpiWrite || kind == sim::WireEvent::SpiCommand)
            return false;
    }
    return true;
}

}  // namespace sweep
