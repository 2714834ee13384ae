// The calibration run: Button13 starts and stops it, Timer2 reads the seven iC-TW8 values every
// tick, keeps their history, and ends the run once all of them have stayed put long enough;
// then the serial number prompt opens and the confirmed serial leads to the record.
#include "calibration/calibration_monitor.h"

#include "app/Unit1.h"
#include "app/session_state.h"
#include "calibration/calibration_chart.h"
#include "calibration/calibration_state.h"
#include "calibration/serial_entry.h"
#include "calibration/tick_guard.h"
#include "diagnostics/status_outcome.h"
#include "link/aux_line.h"
#include "link/clock.h"
#include "protocol/pwm_codec.h"
#include "protocol/silent_failures.h"
#include "records/window_records.h"

#include <algorithm>
#include <cstdlib>

namespace {

constexpr int kAgeShort = 4;
constexpr int kAgeLong = 14;
constexpr int kTicksToFinish = 20;  // the run ends when stableTicks passes this

bool tickRunning = false;

}  // namespace

bool withinTolerance(std::uint16_t a, std::uint16_t b)
{
    const int d = std::abs(int(a) - int(b));
    return d < stableTolerance || d > 65535 - stableTolerance;
}

void TForm1::Button13Click(QObject* /*sender*/)
{
    if (Timer1->isActive())
        stopPositionOutput();
    // Stopped at the serial prompt: the run ended and cleared the status words, but nothing
    // goes to the parameter-block file; its record says so.
    const bool stoppedAtPrompt = Timer2->isActive() && session.calibrationFinished;
    Image26->hide();
    Panel7->hide();
    session.serialConfirmed = false;
    session.calibrationFinished = false;
    if (stoppedAtPrompt)
        records::recordCalibrationFailed(
            *this, QStringLiteral("stopped at the serial number prompt: not appended to the parameter-block file"),
            true);
    if (Timer2->isActive())
        stopCalibration();
    else
        startCalibration();
}

void TForm1::stopCalibration()
{
    auxLineHigh();
    Timer2->stop();
    if (calibrationChart)
        calibrationChart->endRun();
    Button13->setText(QStringLiteral("Start taratura"));
}

void TForm1::startCalibration()
{
    Button13->setText(QStringLiteral("Stop taratura"));
    for (CalibrationValue& v : calibrationValues) {
        v.icon->show();
        v.icon->copyPicture(pendingPicture());
        // The starting history is compared like real samples.
        for (std::size_t age = 0; age < v.history.size(); ++age)
            v.history[age] = std::uint16_t(256 + age);
    }
    stableTicks = 0;
    if (calibrationChart)
        calibrationChart->beginRun();
    Memo3->addLine(QStringLiteral("Taratura attivata"));
    Memo3->scrollToEnd();
    auxLineLow();  // low for the whole run
    Timer2->start();
}

void TForm1::Timer2Timer(QObject* /*sender*/)
{
    const TickGuard tick(tickRunning);
    if (!tick.entered())
        return;

    bool allStable = true;
    bool allZero = true;
    const QuietReplies quiet;  // ten reads a second: the pending icons show an unanswered value
    std::array<bool, calibrationValueCount> answeredNow{};
    for (CalibrationValue& v : calibrationValues) {
        const bool answered = pwmQuery(v.readCommand, v.address);
        answeredNow[std::size_t(&v - calibrationValues.data())] = answered;
        if (answered) {
            v.lastSample = v.readCommand == PWM_READ_BYTE ? (pwmReplyWord & 0xFF) : pwmReplyWord;
            v.label->setText(QString::fromLatin1(v.labelPrefix) +
                             QString::number(v.lastSample, 16).toUpper().rightJustified(4, QLatin1Char('0')));
        }
        std::copy_backward(v.history.begin(), v.history.end() - 1, v.history.end());
        v.history[0] = v.lastSample;
        // A value that did not answer this tick is not known to be stable: frozen samples of
        // an encoder that stopped answering must never end a run as settled.
        v.stable = answered && withinTolerance(v.history[0], v.history[kAgeShort]) &&
                   withinTolerance(v.history[0], v.history[kAgeLong]);
        v.icon->copyPicture(v.stable ? successPicture() : pendingPicture());
        allStable = allStable && v.stable;
        allZero = allZero && v.history[0] == 0;
    }
    if (calibrationChart)
        calibrationChart->addTick(calibrationValues, answeredNow);  // what this tick read, nothing more

    if (allStable) {
        if (!allZero)
            ++stableTicks;
    } else if (stableTicks > 0) {
        --stableTicks;
    }

    if (stableTicks > kTicksToFinish && !session.calibrationFinished) {
        if (calibrationChart)
            calibrationChart->endRun();
        const bool lineHigh = auxLineHigh();
        const bool clear = clearStatusWords();
        if (!lineHigh || !clear) {
            // Settled, but the calibration line stayed low, or the encoder still reports errors or
            // did not answer: no success, no serial prompt and no line in the parameter-block
            // file; the record says why.
            const StatusReading status = lastStatusClearing();
            if (!clear)
                Memo3->addLine(statusNotClearedLine(status, session.statusWord1, session.statusWord2));
            if (!lineHigh)
                Memo3->addLine(QStringLiteral("Linea di taratura non rialzata "));
            Memo3->addLine(QStringLiteral("Taratura non conclusa, ripetere l'operazione "));
            Memo3->scrollToEnd();
            Button13->setText(QStringLiteral("Start taratura"));
            Timer2->stop();
            records::recordCalibrationFailed(
                *this,
                !lineHigh ? QStringLiteral("the calibration line could not be set high")
                          : statusNotClearedReason(status, session.statusWord1, session.statusWord2),
                status.read);
            return;
        }
        Image26->show();
        Memo3->addLine(QStringLiteral("Taratura conclusa correttamente"));
        Button13->setText(QStringLiteral("Start taratura"));
        Memo3->scrollToEnd();
        session.serialConfirmed = false;
        openSerialPrompt(*this);
        session.calibrationFinished = true;
    }

    if (session.calibrationFinished)
        waitMs(100);  // a slower monitor while the prompt is open

    if (session.serialConfirmed) {
        session.calibrationFinished = false;
        appendParameterBlock();
        session.serialConfirmed = false;
        Timer2->stop();
    }
}
