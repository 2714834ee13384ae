// The output circuit row (ComboBox5, SPI family only): register 22, 0 for the line driver and
// 1 for the push-pull/line-driver circuit, written without parity.
#include "app/Unit1.h"
#include "app/session_state.h"
#include "link/clock.h"
#include "parameters/handler_frame.h"
#include "parameters/store_outcome.h"
#include "parameters/spi_chain.h"
#include "protocol/command_sequences.h"
#include "protocol/register_map.h"

void TForm1::ComboBox5Change(QObject* sender)
{
    if (session.readingParameters)
        return;
    HandlerFrame frame(*this, Image17, HandlerFrame::Start::HideAllIcons);
    if (session.encoderFamily == EncoderFamily::SpiRotary) {
        const std::uint8_t circuit = ComboBox5->itemIndex() == 1 ? 1 : 0;
        bool ok = spiWrite(reg::SPI_OUTPUT_CIRCUIT, circuit);
        storeAndReadBack(*this, sender, frame, ok, [circuit](bool stored) {
            return judgeStore(stored, picture::outputCircuit(), circuit);
        }, SpiChain::None, {reg::SPI_OUTPUT_CIRCUIT});
        Button4Click(sender);
    }
    frame.finish();
}
