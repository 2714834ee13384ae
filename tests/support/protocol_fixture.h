// Protocol tests: the simulated interface on the virtual clock, one accepted interface with a
// simulated encoder attached, connected with the clock of a model entry, and the driver log
// lines collected.
#pragma once

#include "sim/pwm_encoder.h"
#include "sim/spi_encoder.h"
#include "support/sim_fixture.h"

#include <memory>
#include <string>
#include <vector>

class ProtocolFixture : public SimFixture {
protected:
    static constexpr int kSpiModel = 0;  // divisor 299
    static constexpr int kPwmModel = 1;  // divisor 936

    void SetUp() override
    {
        SimFixture::SetUp();
        device = addInterface();
    }

    // Attaches `encoder`, connects with the model's clock, then forgets the set-up traffic.
    template <class Encoder>
    std::shared_ptr<Encoder> connectWith(std::shared_ptr<Encoder> encoder, int model)
    {
        sim::attach(device, encoder);
        EXPECT_TRUE(connectInterface(model));
        log.clear();
        sim::clearWrites(device);
        return encoder;
    }
    std::shared_ptr<sim::PwmEncoder> connectPwm()
    {
        return connectWith(std::make_shared<sim::PwmEncoder>(), kPwmModel);
    }
    std::shared_ptr<sim::SpiEncoder> connectSpi()
    {
        return connectWith(std::make_shared<sim::SpiEncoder>(), kSpiModel);
    }

    // The names of the driver calls made since `from` (an index into sim::calls()).
    static std::vector<std::string> callsSince(std::size_t from)
    {
        const auto& all = sim::calls();
        return {all.begin() + std::ptrdiff_t(from), all.end()};
    }

    int device = 0;
};
