// The actions the sweep drives: every action that writes to an encoder, each with the state it
// starts from, how it is done, the tool's own sign of success and the target it must leave the
// encoder holding, in effect and saved.
#include "sweep/sweep_bench.h"

#include "app/command_line.h"
#include "app/headless_run.h"
#include "app/session_state.h"
#include "calibration/parameter_block.h"
#include "link/log_sink.h"
#include "calibration/register_image.h"
#include "profiles/apply_dialog.h"
#include "profiles/profile_command.h"
#include "profiles/profile_encoders.h"
#include "profiles/profile_file.h"
#include "protocol/register_map.h"
#include "records/operation_record.h"
#include "records/profile_run.h"

#include <QFile>
#include <QLabel>

#include <cstdio>
#include <unistd.h>

namespace sweep {

namespace {

using profile_test::hold;
using profile_test::make;

constexpr int kSpi = 0, kRotary = 1, kLxm7A = 3, kLxm3B = 6;

bool ticked(Bench& b, TImage* TForm1::* icon)
{
    return !(b.form.get()->*icon)->isHidden() &&
           (b.form.get()->*icon)->pictureKey() == b.form->successPicture()->pictureKey();
}

// The target as profile values: every key in `keys` of `target`, in effect and saved.
QString missesProfile(Bench& b, const Profile& target, const QStringList& keys)
{
    QStringList misses;
    for (const bool saved : {false, true}) {
        const Held h = b.held(saved);
        for (const QString& key : keys)
            if (h.text(key) != profileValueText(target, key))
                misses << QStringLiteral("%1 %2 %3").arg(saved ? "saved" : "in effect", key, h.text(key));
    }
    if (b.spi && keys.contains(kKeyResolution) && b.spi->effectiveCounts() != 4u * std::uint32_t(target.resolution))
        misses << QStringLiteral("in use %1 counts").arg(b.spi->effectiveCounts());
    return misses.join(QStringLiteral(", "));
}

// The profile the encoder starts each row from, as read from it.
Profile startProfile(Bench& b) { return b.held(false).profile; }

void typeInto(TEdit* field, const char* text, void (TForm1::*exit)(QObject*), TForm1& f)
{
    field->setText(text);
    (f.*exit)(field);
}

// ---- parameter rows ----

struct RowSpec {
    const char* row;
    TImage* TForm1::* icon;
    QString operation;
    std::function<void(TForm1&)> act;
    std::function<void(Profile&)> change;  // from the profile the encoder starts with
    QStringList keys;
};

void preparePwm(Bench& b, int model)
{
    b.attachPwm();
    b.pwm->setShaft(1000);
    b.connect(model);
}

void prepareSpi(Bench& b)
{
    b.attachSpi();
    // Bits the rows must keep: 7 Standard with bits 0-3 and 6, 14 90°el with speed entry 2.
    b.spi->setStoredReg(reg::SPI_DIRECTION, 0x6F);
    b.spi->setStoredReg(reg::SPI_INDEX_SPEED, 0x5A);
    b.spi->setStoredReg(reg::SPI_RESOLUTION_2, 0x50);
    b.spi->setShaft(1000);
    b.connect(kSpi);
}

Action rowAction(const std::string& family, int model, const RowSpec& row)
{
    Action a;
    a.name = family + " " + row.row;
    a.kind = Kind::Row;
    a.model = model;
    a.operation = row.operation;
    auto target = std::make_shared<Profile>();
    a.prepare = [model, row, target](Bench& b) {
        if (model == kSpi)
            prepareSpi(b);
        else
            preparePwm(b, model);
        *target = startProfile(b);
        row.change(*target);
    };
    a.act = [row](Bench& b) { row.act(*b.form); };
    a.shownGood = [row](Bench& b) { return ticked(b, row.icon); };
    a.missesTarget = [row, target](Bench& b) { return missesProfile(b, *target, row.keys); };
    return a;
}

// The speed list entry `entry` of the list the encoder's resolution gives.
std::function<void(Profile&)> speedEntry(int entry)
{
    return [entry](Profile& p) {
        p.maxSpeed = speedEntriesFor(p.family, isLinearFamily(p.family) ? p.interpolation : p.resolution).value(entry);
    };
}

void addPulseWidthRows(std::vector<Action>& out, const std::string& family, int model, int speedEntryIndex)
{
    const bool linear = model != kRotary;
    out.push_back(rowAction(family, model,
                            {"resolution", &TForm1::Image10, "resolution",
                             linear ? std::function<void(TForm1&)>([](TForm1& f) { typeInto(f.Edit2, "3", &TForm1::Edit2Exit, f); })
                                    : [](TForm1& f) { typeInto(f.Edit2, "2048", &TForm1::Edit2Exit, f); },
                             // 5000 µm / 3 µm: 1666 counts per pole.
                             [linear](Profile& p) { (linear ? p.interpolation : p.resolution) = linear ? 1666 : 2048; },
                             {linear ? kKeyInterpolation : kKeyResolution}}));
    // The other direction and index length than the encoder holds (a linear encoder as it
    // comes reads Inverted).
    out.push_back(rowAction(family, model,
                            {"direction", &TForm1::Image11, "direction",
                             [](TForm1& f) { f.ComboBox3->setItemIndex(1 - f.ComboBox3->itemIndex()); },
                             [](Profile& p) { p.directionStandard = !p.directionStandard; }, {kKeyDirection}}));
    out.push_back(rowAction(family, model,
                            {"index length", &TForm1::Image12, "index-length",
                             [](TForm1& f) { f.ComboBox4->setItemIndex(1 - f.ComboBox4->itemIndex()); },
                             // The direction written again after it shows its own outcome
                             // in its own icon (Image11): this row's tick is the index length's.
                             [](Profile& p) { p.index90 = !p.index90; }, {kKeyIndexLength}}));
    out.push_back(rowAction(family, model,
                            {"max speed", &TForm1::Image18, "max-speed",
                             [speedEntryIndex](TForm1& f) { f.ComboBox6->setItemIndex(speedEntryIndex); },
                             speedEntry(speedEntryIndex), {kKeyMaxSpeed}}));

    // The index position (rotary only): the shaft at 1000 counts of 4096 is word 4000.
    if (linear)
        return;
    Action a;
    a.name = family + " index position";
    a.model = model;
    a.operation = QStringLiteral("index-position");
    a.prepare = [model](Bench& b) { preparePwm(b, model); };
    a.act = [](Bench& b) { b.form->Button3->click(); };
    a.shownGood = [](Bench& b) { return ticked(b, &TForm1::Image13); };
    a.missesTarget = [](Bench& b) {
        const std::uint16_t now = b.pwm->wordAt(reg::PWM_INDEX_POSITION), saved = b.pwm->savedWord(reg::PWM_INDEX_POSITION);
        return now == 4000 && saved == 4000 ? QString() : QStringLiteral("index position %1, saved %2").arg(now).arg(saved);
    };
    out.push_back(a);
}

void addSpiRows(std::vector<Action>& out)
{
    const std::string family = "SPI";
    out.push_back(rowAction(family, kSpi,
                            {"resolution", &TForm1::Image10, "resolution",
                             [](TForm1& f) { typeInto(f.Edit2, "2000", &TForm1::Edit2Exit, f); },
                             [](Profile& p) { p.resolution = 2000; }, {kKeyResolution}}));
    out.push_back(rowAction(family, kSpi,
                            {"direction", &TForm1::Image11, "direction", [](TForm1& f) { f.ComboBox3->setItemIndex(1); },
                             [](Profile& p) { p.directionStandard = false; }, {kKeyDirection}}));
    out.push_back(rowAction(family, kSpi,
                            {"index length", &TForm1::Image12, "index-length",
                             [](TForm1& f) { f.ComboBox4->setItemIndex(1); }, [](Profile& p) { p.index90 = false; },
                             {kKeyIndexLength}}));
    out.push_back(rowAction(family, kSpi,
                            {"output circuit", &TForm1::Image17, "output-circuit",
                             [](TForm1& f) { f.ComboBox5->setItemIndex(1); }, [](Profile& p) { p.outputCircuit = 1; },
                             {kKeyOutputCircuit}}));
    out.push_back(rowAction(family, kSpi,
                            {"max speed", &TForm1::Image18, "max-speed", [](TForm1& f) { f.ComboBox6->setItemIndex(1); },
                             speedEntry(1), {kKeyMaxSpeed}}));

    // Mode 4 places the index at the shaft, mode 1 stores it.
    Action a;
    a.name = family + " index position";
    a.model = kSpi;
    a.operation = QStringLiteral("index-position");
    a.prepare = [](Bench& b) { prepareSpi(b); };
    a.act = [](Bench& b) { b.form->Button3->click(); };
    a.shownGood = [](Bench& b) { return ticked(b, &TForm1::Image13); };
    a.missesTarget = [](Bench& b) {
        return b.spi->indexPosition() == 1000 && b.spi->stores() > 0
                   ? QString()
                   : QStringLiteral("index at %1, %2 stores").arg(b.spi->indexPosition()).arg(b.spi->stores());
    };
    out.push_back(a);
}

// ---- apply ----

struct ApplySpec {
    std::string family;
    int model;
    Profile start, target;
};

const ApplySpec kApplies[] = {
    {"pulse-width", kRotary, make(kRotary, EncoderFamily::PwmRotary, 1024, true, true, 1),
     make(kRotary, EncoderFamily::PwmRotary, 2048, false, false, 0)},
    {"SPI", kSpi, make(kSpi, EncoderFamily::SpiRotary, 1024, true, true, 0, 0),
     make(kSpi, EncoderFamily::SpiRotary, 2000, false, false, 1, 1)},
};

// The pulse-width start is the simulated encoder as it comes (1024 pulses, Standard, 90°el,
// filter 26: entry 1 of its list), in effect and saved alike.
void prepareApply(Bench& b, const ApplySpec& spec)
{
    if (spec.model == kSpi) {
        b.attachSpi();
        hold(*b.spi, spec.start);
        for (std::uint8_t r = 0; r <= reg::SPI_OUTPUT_CIRCUIT; ++r)
            b.spi->setStoredReg(r, b.spi->reg(r));
    } else {
        b.attachPwm();
    }
    const QString path = b.dir.filePath(QString::fromStdString(spec.family) + ".json");
    if (!QFile::exists(path))
        writeProfileFile(path, spec.target, ProfileLanguage::English);
}

Action applyDialogAction(const ApplySpec& spec)
{
    Action a;
    a.name = spec.family + " apply (dialog)";
    a.kind = Kind::ApplyDialog;
    a.model = spec.model;
    a.operation = QStringLiteral("apply");
    a.prepare = [spec](Bench& b) {
        prepareApply(b, spec);
        b.connect(spec.model);
        b.dialog = b.form->openApplyDialog(b.dir.filePath(QString::fromStdString(spec.family) + ".json"), false);
        // Its texts and outcome are what the checks read: painting it at every row's repaint
        // would only cost time, thousands of cases over.
        if (b.dialog)
            b.dialog->setUpdatesEnabled(false);
    };
    a.act = [](Bench& b) {
        if (b.dialog)
            b.dialog->program();
    };
    a.shownGood = [](Bench& b) {
        return b.dialog && b.dialog->outcome() && b.dialog->outcome()->verified();
    };
    a.missesTarget = [spec](Bench& b) { return missesProfile(b, spec.target, profileKeys(spec.target.family)); };
    return a;
}

// Runs the headless command in this process with its standard output and error in a file.
int runApplyHeadless(Bench& b, const ApplySpec& spec)
{
    ProfileCommand command;
    command.kind = ProfileCommand::Kind::Apply;
    command.profilePath = b.dir.filePath(QString::fromStdString(spec.family) + ".json");
    command.model = QString::number(spec.model);
    const QString capture = b.dir.filePath("headless.out");
    std::fflush(stdout);
    std::fflush(stderr);
    const int savedOut = dup(STDOUT_FILENO), savedErr = dup(STDERR_FILENO);
    FILE* file = std::fopen(capture.toLocal8Bit().constData(), "w");
    dup2(fileno(file), STDOUT_FILENO);
    dup2(fileno(file), STDERR_FILENO);
    records::setHeadlessRecording(true);
    setLogToStderr(true);  // a run without a display gives its reasons there
    const int rc = runHeadless([&] { return runProfileCommand(command); });
    records::setHeadlessRecording(false);
    setLogToStderr(false);
    std::fflush(stdout);
    std::fflush(stderr);
    dup2(savedOut, STDOUT_FILENO);
    dup2(savedErr, STDERR_FILENO);
    close(savedOut);
    close(savedErr);
    std::fclose(file);
    QFile back(capture);
    if (back.open(QIODevice::ReadOnly))
        b.output = QString::fromLocal8Bit(back.readAll());
    return rc;
}

Action applyHeadlessAction(const ApplySpec& spec)
{
    Action a;
    a.name = spec.family + " apply (--apply)";
    a.kind = Kind::ApplyHeadless;
    a.model = spec.model;
    a.operation = QStringLiteral("apply");
    a.prepare = [spec](Bench& b) {
        prepareApply(b, spec);
    };
    a.act = [spec](Bench& b) { b.exitCode = runApplyHeadless(b, spec); };
    a.shownGood = [](Bench&) { return false; };  // the exit code is its verdict
    a.missesTarget = [spec](Bench& b) { return missesProfile(b, spec.target, profileKeys(spec.target.family)); };
    return a;
}

// ---- configuration page ----

QString missesClearStatus(Bench& b)
{
    const std::uint16_t s1 = b.pwm->wordAt(reg::PWM_STATUS_1), s2 = b.pwm->wordAt(reg::PWM_STATUS_2);
    return s1 == 0 && s2 == 0 ? QString() : QStringLiteral("status words %1 %2").arg(s1, 4, 16).arg(s2, 4, 16);
}

void prepareConfigPage(Bench& b)
{
    QFile::remove(b.dir.filePath("block.txt"));
    setParameterBlockPath(b.dir.filePath("block.txt"));
    b.attachPwm();
    b.connect(kRotary);
    b.form->Button11Click(b.form->Button11);
    b.form->Memo3->clearLines();
}

// The image differs from the encoder in the filter, which the sequence must write and save.
Action configureAction()
{
    Action a;
    a.name = "configure sequence";
    a.kind = Kind::Configure;
    a.operation = QStringLiteral("configure");
    a.prepare = [](Bench& b) {
        b.attachPwm();
        b.pwm->setByte(reg::PWM_FILTER, 55);  // in effect only: the sequence writes and saves 26
        QFile::remove(b.dir.filePath("block.txt"));
        setParameterBlockPath(b.dir.filePath("block.txt"));
        b.connect(kRotary);
        b.form->Button11Click(b.form->Button11);
        b.form->Memo3->clearLines();
        b.form->CheckBox1->setChecked(false);
    };
    a.act = [](Bench& b) {
        TForm1& f = *b.form;
        f.Button12Click(f.Button12);
        for (int ticks = 0; f.Timer3->isActive() && ticks < 400; ++ticks) {
            f.Timer3Timer(f.Timer3);
            if (session.configStep == 4 && f.Panel4->isVisibleTo(&f)) {
                b.pwm->powerCycle();
                b.pwm->raiseStatus(reg::PWM_STATUS_1, 0x0004);  // for the clearing at the end
                f.Button16Click(f.Button16);
            }
        }
        f.Timer3->stop();
    };
    a.shownGood = [](Bench& b) {
        return !b.form->Memo3->lines().contains(QStringLiteral("Configurazione errata, ripetere l'operazione ")) &&
               session.configStep >= 10;
    };
    a.missesTarget = [](Bench& b) {
        fillRegisterImage();
        QStringList misses;
        for (std::uint16_t a = reg::PWM_IMAGE_FIRST; a < reg::PWM_IMAGE_END; ++a) {
            const std::uint8_t want = registerImage[std::size_t(a - reg::PWM_CHIP_BASE)];
            if (b.pwm->byteAt(a) != want || b.pwm->savedByte(a) != want)
                misses << QStringLiteral("0x%1 %2/%3 not %4").arg(a, 4, 16).arg(b.pwm->byteAt(a)).arg(b.pwm->savedByte(a)).arg(want);
        }
        if (const QString status = missesClearStatus(b); !status.isEmpty())
            misses << status;
        return misses.join(QStringLiteral(", "));
    };
    return a;
}

// The end of a calibration run: the tick that finds the values settled (the aux line back
// high, the status words cleared, the prompt), the serial typed, the tick that records.
Action calibrationEndAction()
{
    Action a;
    a.name = "calibration end";
    a.kind = Kind::CalibrationEnd;
    a.operation = QStringLiteral("calibration");
    a.prepare = [](Bench& b) {
        prepareConfigPage(b);
        b.pwm->setSettleMs(1);
        const std::uint16_t settled[7] = {30000, 12, 65530, 200, 100, 5, 250};
        for (int i = 0; i < 7; ++i)
            b.pwm->setCalibrationTarget(i, settled[i]);
        TForm1& f = *b.form;
        f.Button13Click(f.Button13);
        for (int tick = 1; tick < 35; ++tick)
            f.Timer2Timer(f.Timer2);
        b.pwm->raiseStatus(reg::PWM_STATUS_2, 0x0002);
    };
    a.act = [](Bench& b) {
        TForm1& f = *b.form;
        for (int tick = 0; tick < 40 && !f.Panel7->isVisibleTo(&f) && f.Timer2->isActive(); ++tick)
            f.Timer2Timer(f.Timer2);
        if (!f.Panel7->isVisibleTo(&f))
            return;
        f.Edit5->setText(QStringLiteral("12345678"));
        f.Button17Click(f.Button17);
        f.Timer2Timer(f.Timer2);
    };
    a.shownGood = [](Bench& b) {
        return !b.form->Image26->isHidden() ||
               b.form->Memo3->lines().contains(QStringLiteral("Taratura conclusa correttamente"));
    };
    a.missesTarget = [](Bench& b) {
        QString misses = missesClearStatus(b);
        if (b.pwm->auxLow())
            misses += QStringLiteral(" calibration line still low");
        return misses.trimmed();
    };
    return a;
}

// ---- clear error ----

Action clearErrorAction(bool spiFamily)
{
    Action a;
    a.name = spiFamily ? "SPI clear error" : "pulse-width clear error";
    a.kind = Kind::ClearError;
    a.model = spiFamily ? kSpi : kRotary;
    a.operation = QStringLiteral("clear-errors");
    a.prepare = [spiFamily](Bench& b) {
        if (spiFamily) {
            b.attachSpi();
            b.spi->setStoredReg(reg::SPI_RESOLUTION_2, 0x50);
            b.spi->raise(reg::SPI_CONTROLLER_ERROR, 0x02);
            b.spi->raise(reg::SPI_CONTROLLER_STATUS, 0x01);
            b.connect(kSpi);
        } else {
            b.attachPwm();
            b.pwm->raiseStatus(reg::PWM_STATUS_1, 0x0004);
            b.pwm->raiseStatus(reg::PWM_STATUS_2, 0x0002);
            b.connect(kRotary);
        }
    };
    a.act = [](Bench& b) { b.form->Button5Click(b.form->Button5); };
    a.shownGood = [](Bench& b) { return ticked(b, &TForm1::Image14); };
    a.missesTarget = [spiFamily](Bench& b) {
        if (!spiFamily)
            return missesClearStatus(b);
        const std::uint8_t e = b.spi->reg(reg::SPI_CONTROLLER_ERROR), s = b.spi->reg(reg::SPI_CONTROLLER_STATUS);
        return e == 0 && s == 0 ? QString() : QStringLiteral("registers 23 %1, 24 %2").arg(e, 2, 16).arg(s, 2, 16);
    };
    return a;
}

}  // namespace

std::vector<Action> actions()
{
    std::vector<Action> out;
    addPulseWidthRows(out, "pulse-width rotary", kRotary, 0);
    addPulseWidthRows(out, "linear LXM7-A", kLxm7A, 4);
    // The LXM3 entries program the interpolation in counts per pole.
    out.push_back(rowAction("linear LXM3-B", kLxm3B,
                            {"interpolation", &TForm1::Image10, "resolution",
                             [](TForm1& f) { typeInto(f.Edit7, "2048", &TForm1::Edit7Exit, f); },
                             [](Profile& p) { p.interpolation = 2048; }, {kKeyInterpolation}}));
    addSpiRows(out);
    for (const ApplySpec& spec : kApplies) {
        out.push_back(applyDialogAction(spec));
        out.push_back(applyHeadlessAction(spec));
    }
    out.push_back(configureAction());
    out.push_back(calibrationEndAction());
    out.push_back(clearErrorAction(false));
    out.push_back(clearErrorAction(true));
    return out;
}

}  // namespace sweep
