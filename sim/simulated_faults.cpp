#include "sim/simulated_faults.h"

#include "sim/demo_encoder.h"
#include "sim/sim_interface.h"
#include "sim/wire_log.h"

#include <algorithm>

namespace sim {

namespace {

// Pulse-width registers that hold a programmable value (the counts word is two bytes), and the
// SPI configuration registers.
constexpr std::uint16_t kPwmValues[] = {0x8046, 0x8047, 0x804E, 0x8052, 0x8054, 0x8055};
constexpr std::uint16_t kSpiLastConfig = 17, kSpiOutputCircuit = 22;
// Those the "differs" fault breaks: SPI 17 keeps working, as its lock bits must.
constexpr std::uint8_t kSpiValues[] = {7, 14, 15, 16, 22};

bool storesAValue(const WireEvent& e)
{
    if (e.kind == WireEvent::PwmWrite)
        return std::find(std::begin(kPwmValues), std::end(kPwmValues), e.address) != std::end(kPwmValues);
    return e.kind == WireEvent::SpiWrite && (e.address <= kSpiLastConfig || e.address == kSpiOutputCircuit);
}

// The demo encoder on the lines; the next FT_Write after the first value written fails, once,
// as a cable that drops a transfer would make it.
class FailAfterFirstStore : public LineDevice {
public:
    explicit FailAfterFirstStore(std::shared_ptr<DemoEncoder> encoder) : encoder_(std::move(encoder)) {}

    bool period(const LinePeriod& p) override { return encoder_->period(p); }
    void purge() override { encoder_->purge(); }
    void highByte(std::uint8_t value, std::uint8_t direction) override { encoder_->highByte(value, direction); }
    void burstEnd() override
    {
        encoder_->burstEnd();
        if (fired_)
            return;
        const auto& events = wireEvents();
        seen_ = std::min(seen_, events.size());
        for (; seen_ < events.size(); ++seen_) {
            if (storesAValue(events[seen_])) {
                failCall("FT_Write", 1, FT_IO_ERROR);
                fired_ = true;
                return;
            }
        }
    }

private:
    std::shared_ptr<DemoEncoder> encoder_;
    std::size_t seen_ = wireEvents().size();
    bool fired_ = false;
};

}  // namespace

bool playSimulatedFault(const std::string& name, const std::vector<std::shared_ptr<DemoEncoder>>& demos)
{
    if (const auto call = parseCallFault(name)) {
        failDriverCall(call->nth, call->kind);
        return true;
    }
    if (name == "no-interface") {
        install();  // an empty device list
        return true;
    }
    if (!isSimulatedFault(name))
        return false;
    for (std::size_t i = 0; i < demos.size(); ++i) {
        DemoEncoder& demo = *demos[i];
        if (name == "no-encoder") {
            attach(int(i), nullptr);
        } else if (name == "transfer") {
            attach(int(i), std::make_shared<FailAfterFirstStore>(demos[i]));
        } else if (name == "differs") {
            for (std::uint16_t a : kPwmValues)
                demo.pwm().setStuckRegister(a);
            for (std::uint8_t r : kSpiValues)
                demo.spi().setStuckRegister(r);
        } else if (name == "never-ready") {
            demo.pwm().setNeverReady(true);
        } else if (name == "busy-after-activate") {
            demo.pwm().setBusyAfterActivate(true);
        } else if (name == "locked") {
            demo.pwm().setLocked(true);
            demo.spi().setLocked(true);
        }
    }
    return true;
}

}  // namespace sim
