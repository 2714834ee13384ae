// A bench's window: the real window on the offscreen platform and the virtual clock, against one
// simulated interface with the encoder of a model entry, connected.
#pragma once

#include "app/Unit1.h"
#include "app/session_state.h"
#include "link/clock.h"
#include "link/log_sink.h"
#include "sim/pwm_encoder.h"
#include "sim/sim_interface.h"
#include "sim/spi_encoder.h"

#include <memory>

// Null when the encoder did not connect.
inline std::unique_ptr<TForm1> connectedBenchWindow(int modelEntry)
{
    useVirtualClock();
    setLogSink([](const std::string&) {});
    sim::install();
    const int device = sim::addDevice("KIT_TR/MV40 B", "BENCH001");
    if (familyOfModelEntry(modelEntry) == EncoderFamily::SpiRotary)
        sim::attachSpiEncoder(device);
    else
        sim::attachPwmEncoder(device);
    WindowOptions options;
    options.edition = {false, false};
    options.startLanguage = QStringLiteral("en");
    auto form = std::make_unique<TForm1>(options);
    if (form->ComboBox1->itemIndex() == modelEntry)
        form->Button2Click(form->Button2);
    else
        form->ComboBox1->setItemIndex(modelEntry);
    if (!session.encoderConnected)
        return nullptr;
    return form;
}
