#include "sim/demo_encoder.h"

#include "sim/sim_interface.h"

namespace sim {

namespace {
// A slow turn, so the position display moves: about one revolution of 4096 counts a minute.
constexpr double kDemoCountsPerSecond = 70.0;
}

DemoEncoder::DemoEncoder()
    : pwm_(std::make_shared<PwmEncoder>()), spi_(std::make_shared<SpiEncoder>())
{
    pwm_->setShaft(0, kDemoCountsPerSecond);
    spi_->setShaft(0, kDemoCountsPerSecond);
    pwm_->setBusyPolls(1);  // a command keeps the encoder busy for one poll
}

bool DemoEncoder::period(const LinePeriod& p)
{
    // Both parts watch the same lines; each releases DI (pulled up) unless it is answering.
    const bool pwmLevel = pwm_->period(p);
    const bool spiLevel = spi_->period(p);
    return pwmLevel && spiLevel;
}

void DemoEncoder::burstEnd()
{
    pwm_->burstEnd();
    spi_->burstEnd();
}

void DemoEncoder::highByte(std::uint8_t value, std::uint8_t direction)
{
    pwm_->highByte(value, direction);
    spi_->highByte(value, direction);
}

std::shared_ptr<DemoEncoder> attachDemoEncoder(int device)
{
    auto encoder = std::make_shared<DemoEncoder>();
    attach(device, encoder);
    return encoder;
}

}  // namespace sim
