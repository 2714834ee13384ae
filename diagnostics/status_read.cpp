// The status read: both status words of a pulse-width encoder or the status registers of an SPI
// encoder, the verdict on the main page and the flagged codes in the diagnostics memo.
#include "app/Unit1.h"
#include "app/session_state.h"
#include "diagnostics/status_decode.h"
#include "diagnostics/status_outcome.h"
#include "link/clock.h"
#include "protocol/pwm_codec.h"
#include "protocol/register_map.h"
#include "protocol/spi_access.h"

namespace {

StatusReading latestRead;
StatusReading latestClearing;

bool readSpiRegister(std::uint8_t r)
{
    return spiSetAddress(r) && spiRead(r);
}

// Appends the decoded lines and the advice to quote them, between two spacer lines.
void appendCodes(TForm1& f, const QStringList& lines)
{
    for (const QString& line : lines)
        f.Memo1->addLine(line);
    f.Memo1->addLine(QStringLiteral("   "));
    f.Memo1->addLine(f.Label13->text());
    f.Memo1->addLine(QStringLiteral("   "));
    f.Memo1->scrollToEnd();
}

}  // namespace

StatusReading lastStatusRead() { return latestRead; }
StatusReading lastStatusClearing() { return latestClearing; }
void noteStatusRead(StatusReading reading) { latestRead = reading; }
void noteStatusClearing(StatusReading reading) { latestClearing = reading; }

namespace {
QString hexWord(quint16 word) { return QString::number(word, 16).toUpper().rightJustified(4, QLatin1Char('0')); }
}  // namespace

QString statusNotClearedReason(StatusReading reading, quint16 statusWord1, quint16 statusWord2)
{
    if (!reading.read)
        return QStringLiteral("the status words could not be read back");
    return QStringLiteral("the status words are not clear: %1 %2").arg(hexWord(statusWord1), hexWord(statusWord2));
}

QString statusNotClearedLine(StatusReading reading, quint16 statusWord1, quint16 statusWord2)
{
    if (!reading.read)
        return QStringLiteral("Stato encoder non letto, errori non cancellati ");
    return QStringLiteral("Errori non cancellati: %1 %2 ").arg(hexWord(statusWord1), hexWord(statusWord2));
}

void TForm1::decodePwmStatus()
{
    appendCodes(*this, pwmStatusLines(session.statusWord1, session.statusWord2));
}

void TForm1::decodeSpiStatus()
{
    appendCodes(*this, spiStatusLines(spiReadTable[reg::SPI_CHIP_STATUS], spiReadTable[reg::SPI_CONTROLLER_ERROR],
                                      spiReadTable[reg::SPI_CONTROLLER_STATUS]));
}

void TForm1::Button4Click(QObject* /*sender*/)
{
    const bool monitorWasRunning = Timer1->isActive();
    if (monitorWasRunning)
        stopPositionOutput();

    hideResultIcons();
    Image14->hide();
    Image14->copyPicture(failurePicture());
    Memo1->clearLines();

    const EncoderFamily family = session.encoderFamily;
    bool read = false;
    bool problem = false;
    if (isPulseWidthFamily(family)) {
        Label9->hide();
        waitMs(300);
        if (pwmQuery(PWM_READ_WORD, reg::PWM_STATUS_1)) {
            session.statusWord1 = pwmReplyWord;
            if (pwmQuery(PWM_READ_WORD, reg::PWM_STATUS_2)) {
                session.statusWord2 = pwmReplyWord;
                read = true;
                problem = pwmStatusProblem(session.statusWord1, session.statusWord2);
            }
        }
    } else if (family == EncoderFamily::SpiRotary) {
        read = readSpiRegister(reg::SPI_CHIP_STATUS) && readSpiRegister(reg::SPI_CONTROLLER_ERROR) &&
               readSpiRegister(reg::SPI_CONTROLLER_STATUS);
        problem = !spiStatusHealthy(spiReadTable[reg::SPI_CHIP_STATUS], spiReadTable[reg::SPI_CONTROLLER_ERROR],
                                    spiReadTable[reg::SPI_CONTROLLER_STATUS]);
    }

    if (read) {
        if (problem) {
            Image14->copyPicture(attentionPicture());
            Label9->setText(Label14->text());
            Memo1->addLine(Label14->text());
            if (family == EncoderFamily::SpiRotary)
                decodeSpiStatus();
            else
                decodePwmStatus();
        } else {
            Image14->copyPicture(successPicture());
            Label9->setText(Label12->text());
            Memo1->addLine(Label12->text());
        }
        Label9->show();
        Memo1->scrollToEnd();
    } else {
        // A failed read shows no verdict text: an SPI encoder's "No error" from an earlier read
        // must not stand beside the cross.
        Label9->hide();
    }
    noteStatusRead({read, problem});

    Image14->show();
    if (monitorWasRunning)
        startPositionOutput();
}
