// The encoder of `--simulate`: a pulse-width encoder and an SPI encoder on the same lines, so
// every model entry connects, with a slowly turning shaft, healthy status and a believable
// configuration (1024 pulses per revolution).
#pragma once

#include "sim/line_device.h"
#include "sim/pwm_encoder.h"
#include "sim/spi_encoder.h"

#include <memory>

namespace sim {

class DemoEncoder : public LineDevice {
public:
    DemoEncoder();
    PwmEncoder& pwm() { return *pwm_; }
    SpiEncoder& spi() { return *spi_; }

    bool period(const LinePeriod& p) override;
    void burstEnd() override;
    void highByte(std::uint8_t value, std::uint8_t direction) override;

private:
    std::shared_ptr<PwmEncoder> pwm_;
    std::shared_ptr<SpiEncoder> spi_;
};

std::shared_ptr<DemoEncoder> attachDemoEncoder(int device);

}  // namespace sim
