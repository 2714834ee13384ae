// The configure-and-verify sequence behind Button12, one step per Timer3 tick: write the
// iC-TW8 image, activate and save it (twice), wait for the operator's power cycle, verify and
// rewrite twice, then calibrate or clear the status words. And the register dump of Button10.
#include "app/Unit1.h"
#include "app/lang.h"
#include "app/session_state.h"
#include "calibration/calibration_state.h"
#include "calibration/register_image.h"
#include "calibration/tick_guard.h"
#include "diagnostics/status_outcome.h"
#include "encoder/picture.h"
#include "link/aux_line.h"
#include "parameters/picture_view.h"
#include "link/clock.h"
#include "protocol/command_sequences.h"
#include "protocol/pwm_codec.h"
#include "protocol/silent_failures.h"
#include "protocol/register_map.h"
#include "records/window_records.h"

#include <QMessageBox>

#include <optional>

namespace {

const QString kConfiguring = QStringLiteral("Configurazione in corso ");
const QString kActivatedAndSaved = QStringLiteral("Attiva e salva... ok ");
const QString kVerifying = QStringLiteral("Verifica in corso ");
const QString kVerifyingAgain = QStringLiteral("Seconda verifica in corso ");
const QString kVerified = QStringLiteral("Configurazione verificata... ok ");
const QString kWrong = QStringLiteral("Configurazione errata, ripetere l'operazione ");
const char* const kLeftPending = "The encoder holds unsaved changes: switch it off and on.";

QString hexAddress(int address)
{
    return QString::number(address, 16).toUpper().rightJustified(4, QLatin1Char('0'));
}

// A register whose read failed counts as different: it cannot be called verified.
QString unreadLine(int address)
{
    return QStringLiteral("reg.0x%1 -> nessuna risposta ").arg(hexAddress(address));
}

// A register rewritten in the first pass that the encoder did not activate and save.
QString notSavedLine(int address)
{
    return QStringLiteral("reg.0x%1 -> attiva e salva non riuscito ").arg(hexAddress(address));
}

// The rewrite took effect but was not saved: a power cycle brings the old value back.
QString inEffectNotSavedLine(int address)
{
    return QStringLiteral("reg.0x%1 -> in vigore fino allo spegnimento, non salvato ").arg(hexAddress(address));
}

std::uint8_t imageValueAt(int address)
{
    return registerImage[std::size_t(address - imageBaseAddress)];
}

// After a rewrite that was not activated and saved the encoder may hold the image value pending,
// to be taken by the next code 2 of any action. Writing the value in effect over it (no command)
// makes that activation change nothing. Returns the value in effect, or nothing when the read
// or the write failed and the pending value may still be there.
std::optional<std::uint8_t> restoreInEffect(std::uint16_t address)
{
    if (!pwmQuery(PWM_READ_BYTE, address))
        return std::nullopt;
    const auto inEffect = std::uint8_t(pwmReplyWord & 0xFF);
    if (!pwmWrite(PWM_WRITE_BYTE, address, inEffect))
        return std::nullopt;
    waitMs(100);
    return inEffect;
}

bool tickRunning = false;

}  // namespace

void TForm1::Button12Click(QObject* sender)
{
    records::beginConfigureRecord(*this);
    if (Timer1->isActive())
        stopPositionOutput();
    // Step 0's pulse and the power cycle must not happen under a running calibration: stop it
    // as Button13 does (line 2 high); step 9 then starts a fresh run.
    if (Timer2->isActive())
        Button13Click(sender);
    fillRegisterImage();
    for (TImage* i : {Image26, Image16, Image19, Image20, Image21, Image22, Image23, Image24})
        i->hide();
    // A prompt left from an interrupted run would let "FATTO" skip a step of the new one.
    Panel4->hide();
    Memo3->clearLines();
    session.configStep = 0;
    Timer3->start();
}

void TForm1::Timer3Timer(QObject* sender)
{
    const QuietReplies quiet;  // an unanswered register has its own line in the run
    const TickGuard tick(tickRunning);
    if (!tick.entered())
        return;

    auto addProgress = [this] { ProgressBar1->setProgress(ProgressBar1->progress() + 1.0); };
    auto activateAndSave = [this] {
        if (runCommand2Then4())
            Memo3->addLine(kActivatedAndSaved);
        Memo3->scrollToEnd();
        waitMs(300);
    };

    switch (session.configStep) {
    case 0:
        auxLineLow();
        waitMs(1000);
        auxLineHigh();
        configAddress = imageFirstRegister;
        Memo3->addLine(kConfiguring);
        Memo3->scrollToEnd();
        ProgressBar1->setProgress(0.0);
        ++session.configStep;
        break;
    case 1:
        // A failed write shows up in the verification that follows.
        pwmWrite(PWM_WRITE_BYTE, std::uint16_t(imageBaseAddress + configAddress),
                 registerImage[std::size_t(configAddress)]);
        waitMs(100);
        addProgress();
        ++configAddress;
        if (configAddress < imageLastRegister + 1)
            break;
        activateAndSave();
        ++session.configStep;
        break;
    case 2:
        ++session.configStep;
        break;
    case 3:
        activateAndSave();
        ++session.configStep;
        break;
    case 4:
        // Only "FATTO" (Button16Click) leads on.
        Panel4->show();
        Panel4->raise();
        break;
    case 5: {
        // "FATTO": the encoder was switched off and on. Nothing pending survived that, and what
        // it holds is known again only from its answers. A refusal of stores stays until the
        // encoder is connected again.
        const std::optional<std::string> refused = picture::storesRefused();
        picture::reset(session.encoderFamily);
        if (refused)
            picture::leavePending(*refused);
        ProgressBar1->setProgress(0.0);
        firstPassMismatch = false;
        secondPassMismatch = false;
        rewriteNotSaved = false;
        rewriteLeftPending = false;
        Memo3->addLine(kVerifying);
        Memo3->scrollToEnd();
        configAddress = reg::PWM_IMAGE_FIRST;
        ++session.configStep;
        break;
    }
    case 6: {
        const std::uint16_t address = std::uint16_t(configAddress);
        if (!pwmQuery(PWM_READ_BYTE, address)) {
            Memo3->addLine(unreadLine(configAddress));
            firstPassMismatch = true;
        } else if (pwmReplyWord != imageValueAt(configAddress)) {
            Memo3->addLine(registerLine(configAddress, pwmReplyWord & 0xFF));
            bool saved = false;
            if (pwmWrite(PWM_WRITE_BYTE, address, imageValueAt(configAddress))) {
                waitMs(100);
                saved = runCommand2Then4();
                waitMs(300);
            }
            // Reading the value back proves only that it is in effect, not that it was saved.
            if (!saved) {
                const std::optional<std::uint8_t> inEffect = restoreInEffect(address);
                Memo3->addLine(inEffect == imageValueAt(configAddress) ? inEffectNotSavedLine(configAddress)
                                                                      : notSavedLine(configAddress));
                rewriteNotSaved = true;
                if (!inEffect) {
                    // The next activation from any action would take the image value: every
                    // store to this encoder is refused until it is connected again.
                    rewriteLeftPending = true;
                    picture::leavePending(kLeftPending);
                }
            }
            firstPassMismatch = true;
        }
        addProgress();
        ++configAddress;
        if (configAddress >= reg::PWM_IMAGE_END)
            ++session.configStep;
        break;
    }
    case 7:
        ProgressBar1->setProgress(0.0);
        Memo3->addLine(kVerifyingAgain);
        Memo3->scrollToEnd();
        configAddress = reg::PWM_IMAGE_FIRST;
        ++session.configStep;
        break;
    case 8:
        // A clean first pass leaves nothing to check again: the pass only counts through.
        if (firstPassMismatch) {
            if (!pwmQuery(PWM_READ_BYTE, std::uint16_t(configAddress))) {
                Memo3->addLine(unreadLine(configAddress));
                secondPassMismatch = true;
            } else if (pwmReplyWord != imageValueAt(configAddress)) {
                Memo3->addLine(registerLine(configAddress, pwmReplyWord & 0xFF));
                secondPassMismatch = true;
            }
            addProgress();
        }
        ++configAddress;
        if (configAddress >= reg::PWM_IMAGE_END)
            ++session.configStep;
        break;
    case 9:
        // The image just written changed settings the parameter rows show: show what the
        // encoder now holds before the verdict, not what the page held before the sequence.
        showPictureInRows(*this);
        if (secondPassMismatch || rewriteNotSaved) {
            // No clearing ran, so no status was read since the encoder was switched off and on:
            // the record carries no status words rather than those read before.
            records::finishConfigureRecord(records::Verdict::Failed,
                                           rewriteLeftPending ? QStringLiteral("left pending")
                                           : secondPassMismatch
                                               ? QStringLiteral("a register stays wrong after the second verification")
                                               : QStringLiteral("a rewritten register was not activated and saved"),
                                           false);
            Memo3->addLine(kWrong);
            if (rewriteLeftPending)
                warnLeftPending();
        } else {
            const QString rewritten =
                firstPassMismatch ? QStringLiteral("registers rewritten and verified") : QString();
            if (firstPassMismatch)
                Memo3->addLine(kVerified);
            if (CheckBox1->isChecked()) {
                records::finishConfigureRecord(records::Verdict::Ok, rewritten);
                Button13Click(sender);
            } else if (clearStatusWords()) {
                records::finishConfigureRecord(records::Verdict::Ok, rewritten);
            } else {
                // Verified, but the encoder still reports errors (or did not answer): no success.
                records::finishConfigureRecord(
                    records::Verdict::Failed,
                    statusNotClearedReason(lastStatusClearing(), session.statusWord1, session.statusWord2),
                    lastStatusClearing().read);
                Memo3->addLine(statusNotClearedLine(lastStatusClearing(), session.statusWord1, session.statusWord2));
                Memo3->addLine(kWrong);
            }
        }
        ++session.configStep;
        break;
    default:
        Memo3->scrollToEnd();
        Timer3->stop();
        break;
    }
}

void TForm1::warnLeftPending()
{
    const bool italian = Lang1->language().compare(QStringLiteral("it"), Qt::CaseInsensitive) == 0;
    const QString text =
        italian ? QStringLiteral("L'encoder contiene modifiche non salvate: spegnerlo e riaccenderlo.")
                : QString::fromLatin1(kLeftPending);
    // Not blocking: the sequence's tick returns at once.
    auto* box = new QMessageBox(QMessageBox::Warning, windowTitle(), text, QMessageBox::Ok, this);
    box->setObjectName(QStringLiteral("leftPendingBox"));
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->open();
}

void TForm1::Button10Click(QObject* /*sender*/)
{
    const QuietReplies quiet;  // the dump lists what answered
    if (Timer1->isActive())
        stopPositionOutput();
    for (TImage* i : {Image26, Image16, Image19, Image20, Image21, Image22, Image23, Image24})
        i->hide();
    Memo3->clearLines();
    for (int address = imageBaseAddress + 2; address < reg::PWM_IMAGE_END; ++address)
        if (pwmQuery(PWM_READ_BYTE, std::uint16_t(address)))
            Memo3->addLine(registerLine(address, pwmReplyWord & 0xFF));
    Memo3->scrollToEnd();
}
