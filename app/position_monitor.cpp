// The position monitor: start and stop (the SPI family is switched into its position output mode
// and back), and the tick that reads and shows the counter for either protocol.
#include "app/Unit1.h"
#include "app/position_math.h"
#include "app/session_state.h"
#include "link/clock.h"
#include "protocol/pwm_codec.h"
#include "protocol/register_map.h"
#include "protocol/silent_failures.h"
#include "protocol/spi_access.h"

namespace {

const QString kUnreadable = QStringLiteral("? ? ?");

// Runs the monitor's tick for the SPI family.
void spiTick(TForm1& f)
{
    if (!spiSetAddress(reg::SPI_POSITION_0))
        return;
    spiRead(reg::SPI_POSITION_0);
    spiSetAddress(reg::SPI_POSITION_1);
    spiRead(reg::SPI_POSITION_1);
    spiSetAddress(reg::SPI_POSITION_2);
    spiRead(reg::SPI_POSITION_2);
    const std::uint32_t raw = spiGrayPosition(spiReadTable[reg::SPI_POSITION_0],
                                              spiReadTable[reg::SPI_POSITION_1],
                                              spiReadTable[reg::SPI_POSITION_2]);
    if (const auto text = spiPositionText(raw, session.positionOffset, session.positionShift))
        f.Edit1->setText(*text);
}

void pwmTick(TForm1& f)
{
    const QuietReplies quiet;  // five reads a second: "? ? ?" says it, the log would drown
    if (!pwmQuery(PWM_READ_WORD, reg::PWM_POSITION_LOW)) {
        f.Edit1->setText(kUnreadable);
        return;
    }
    session.lastPosition = pwmReplyWord;
    if (!pwmQuery(PWM_READ_WORD, reg::PWM_POSITION_HIGH)) {
        f.Edit1->setText(kUnreadable);
        return;
    }
    const std::uint32_t counter = session.lastPosition | (std::uint32_t{pwmReplyWord} << 16);
    const PwmPositionView view = pwmPositionView(counter, session.countsPerPeriod,
                                                 session.directionStandard, session.encoderFamily);
    f.Label29->setText(view.raw);
    f.Label28->setText(view.corrected);
    session.lastPosition = view.lastPosition;
    f.Edit1->setText(view.shown);
}

void enterRunning(TForm1& f)
{
    if (!f.Timer1->isActive())
        f.Timer1->start();
    f.Image9->setEnabled(false);
    f.Image28->setEnabled(true);
}

}  // namespace

void TForm1::startPositionOutput()
{
    const EncoderFamily family = session.encoderFamily;
    if (family == EncoderFamily::SpiRotary) {
        waitMs(300);
        if (spiCommand(reg::SPI_MODE, reg::SPI_MODE_POSITION_OUTPUT)) {
            waitMs(300);
            enterRunning(*this);
        }
    } else if (isPulseWidthFamily(family)) {
        enterRunning(*this);
    }
}

void TForm1::stopPositionOutput()
{
    Image9->setEnabled(true);
    Image28->setEnabled(false);
    if (Timer1->isActive()) {
        Timer1->stop();
        if (session.encoderFamily == EncoderFamily::SpiRotary) {
            spiCommand(reg::SPI_MODE, reg::SPI_MODE_NORMAL);
            waitMs(300);
        }
    }
}

void TForm1::Image9Click(QObject* /*sender*/) { startPositionOutput(); }

void TForm1::Image28Click(QObject* /*sender*/) { stopPositionOutput(); }

void TForm1::Timer1Timer(QObject* /*sender*/)
{
    if (session.encoderFamily == EncoderFamily::SpiRotary)
        spiTick(*this);
    else if (isPulseWidthFamily(session.encoderFamily))
        pwmTick(*this);
}
