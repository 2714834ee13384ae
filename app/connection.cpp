// Connect interface, Connect encoder and the model list change: what is shown, hidden, enabled
// and moved, how the encoder family is chosen and how the encoder is identified.
#include "app/Unit1.h"
#include "app/interface_tooltip.h"
#include "app/session_state.h"
#include "encoder/picture.h"
#include "link/aux_line.h"
#include "link/interface_session.h"
#include "link/log_sink.h"
#include "protocol/pwm_codec.h"
#include "protocol/register_map.h"
#include "protocol/spi_access.h"
#include "records/operation_record.h"

#include <initializer_list>
#include <string>

namespace {

void setY(QWidget* w, int y) { w->move(w->x(), y); }

void setShown(std::initializer_list<QWidget*> widgets, bool shown)
{
    for (QWidget* w : widgets)
        w->setVisible(shown);
}

// The parameters page rows for a family. The SPI positions are the design's; every row a family
// lacks moves the rows below it up by 40.
void applyFamilyLayout(TForm1& f, EncoderFamily family)
{
    const bool spi = family == EncoderFamily::SpiRotary;
    const bool linear = isLinearFamily(family);
    const int rowsRemoved = spi ? 0 : (linear ? 2 : 1);
    const int up = 40 * rowsRemoved;

    setShown({f.Label16, f.ComboBox5}, spi);
    setShown({f.Label7, f.Button3, f.Rectangle4}, !linear);
    setShown({f.Label33, f.Edit7}, linear);
    setShown({f.Image13, f.Image17}, false);

    setY(f.Label17, 250 - up);
    for (QWidget* w : {static_cast<QWidget*>(f.ComboBox6), static_cast<QWidget*>(f.Image18),
                       static_cast<QWidget*>(f.Label20)})
        setY(w, 246 - up);
    setY(f.Label8, 290 - up);
    setY(f.Label9, 290 - up);
    setY(f.Button4, 285 - up);
    setY(f.Button5, 285 - up);
    setY(f.Image14, 286 - up);
    setY(f.Button6, 325 - up);

    // The holders carry the texts already translated into the current language.
    f.Label4->setText((linear ? f.Label35 : f.Label34)->text());
    f.Label6->setText((linear ? f.Label37 : f.Label36)->text());
    f.Label17->setText((linear ? f.Label39 : f.Label38)->text());
    f.Label20->setText((spi ? f.Label21 : linear ? f.Label32 : f.Label22)->text());
}

// An SPI encoder is present when its identification register reads 16..96. Both transfers must
// succeed: a failed read leaves the byte of an earlier read in the table, and an encoder that has
// gone must not be taken for present.
bool identifySpiEncoder()
{
    const bool addressed = spiSetAddress(reg::SPI_IDENTIFICATION);
    const bool read = spiRead(reg::SPI_IDENTIFICATION);
    const std::uint8_t id = spiReadTable[reg::SPI_IDENTIFICATION];
    if (!addressed || !read)
        return false;
    if (id < 16 || id > 96) {
        // An answer, but not an encoder's: no driver error says so.
        logLine("The encoder's identification (register 25) read " + std::to_string(id) +
                ", outside 16 to 96: no SPI encoder recognised.");
        return false;
    }
    return true;
}

bool identifyPwmEncoder()
{
    return pwmQuery(PWM_READ_WORD, reg::PWM_STATUS_1);
}

void placeBackdrop(TRectangle* backdrop, const QWidget* button)
{
    backdrop->move(button->x(), button->y() + 1);
}

}  // namespace

void TForm1::Button1Click(QObject* /*sender*/)
{
    Image7->hide();
    Image8->hide();
    Panel1->hide();
    Panel2->hide();
    Image7->copyPicture(failurePicture());
    session.interfaceConnected = false;
    if (ComboBox2->itemIndex() == 0) {
        connectInterface(ComboBox1->itemIndex());
        if (deviceSlots[currentSlot].open) {
            session.interfaceConnected = true;
            Image7->copyPicture(successPicture());
            Button2->setEnabled(true);
            auxLineHigh();
        } else {
            Button2->setEnabled(false);
        }
    }
    Image7->show();
    ComboBox2->setToolTip(interfaceInUseText(*this));
    updateProfileButtons();
}

void TForm1::Button2Click(QObject* sender)
{
    records::forgetEncoderSerial();
    session.encoderFamily = EncoderFamily::None;
    session.encoderConnected = false;
    Panel1->show();
    if (session.interfaceConnected)
        session.encoderFamily = familyOfModelEntry(ComboBox1->itemIndex());
    // A new connection: nothing is known of the encoder until it answers, and an encoder left
    // pending has been switched off and on by now (or will be refused again by its readback).
    picture::reset(session.encoderFamily);
    spiForgetSelection();

    const EncoderFamily family = session.encoderFamily;
    if (family == EncoderFamily::SpiRotary) {
        applyFamilyLayout(*this, family);
        session.encoderConnected = identifySpiEncoder();
        Button11->setEnabled(false);
    } else if (isPulseWidthFamily(family)) {
        applyFamilyLayout(*this, family);
        session.encoderConnected = identifyPwmEncoder();
        Button11->setEnabled(true);
    }

    placeBackdrop(Rectangle5, Button4);
    placeBackdrop(Rectangle6, Button5);
    placeBackdrop(Rectangle7, Button6);

    if (session.encoderConnected) {
        Image9->setEnabled(true);
        Image28->setEnabled(true);
        Memo1->clearLines();
        Image8->copyPicture(successPicture());
        readParameters(sender);
        Panel1->setEnabled(true);
    } else {
        Image8->copyPicture(failurePicture());
        Panel1->setEnabled(false);
        Image9->setEnabled(false);
        Image28->setEnabled(false);
    }

    Panel2->hide();
    Image8->show();
    for (TImage* icon : {Image10, Image11, Image12, Image13, Image17, Image18})
        icon->hide();
    updateProfileButtons();
}

void TForm1::ComboBox1Change(QObject* sender)
{
    Button1Click(sender);
    if (deviceSlots[currentSlot].open)
        Button2Click(sender);
}
