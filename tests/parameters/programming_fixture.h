// Programming scenarios: a window connected to a simulated encoder of one model entry, and the
// rows of the wire timelines that the handlers share (the command register handshake, the
// status read, the mode pulse, the SPI readback).
#pragma once

#include "app/app_exceptions.h"
#include "app/session_state.h"
#include "protocol/register_map.h"
#include "sim/pwm_encoder.h"
#include "sim/sim_interface.h"
#include "sim/spi_encoder.h"
#include "support/timeline.h"
#include "support/window_fixture.h"

#include <QLocale>

#include <cstdio>
#include <memory>
#include <string>

class ProgrammingFixture : public WindowFixture {
protected:
    static constexpr int kSpi = 0, kPwmRotary = 1, kLxm7A = 3, kLxm7B = 4, kLxm3A = 5, kLxm3B = 6;

    void SetUp() override
    {
        WindowFixture::SetUp();
        QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
        setExceptionPresenter([this](const QString& m) { messages << m; });
        dev = addInterface();
    }
    void TearDown() override
    {
        setExceptionPresenter(nullptr);
        WindowFixture::TearDown();
    }

    // Attach the encoder (set its registers before connecting), then connect as model `entry`.
    std::shared_ptr<sim::PwmEncoder> pwmEncoder()
    {
        pwm = sim::attachPwmEncoder(dev);
        return pwm;
    }
    std::shared_ptr<sim::SpiEncoder> spiEncoder()
    {
        spi = sim::attachSpiEncoder(dev);
        return spi;
    }
    TForm1& connect(int entry)
    {
        if (!form)
            createWindow(options(false, false, "en"));
        TForm1& f = *form;
        if (f.ComboBox1->itemIndex() == entry)
            f.Button2->click();
        else
            f.ComboBox1->setItemIndex(entry);
        EXPECT_TRUE(session.encoderConnected);
        return f;
    }

    bool showsSuccess(const TImage* icon) const { return icon->pictureKey() == form->successPicture()->pictureKey(); }
    bool showsFailure(const TImage* icon) const { return icon->pictureKey() == form->failurePicture()->pictureKey(); }

    int dev = 0;
    std::shared_ptr<sim::PwmEncoder> pwm;
    std::shared_ptr<sim::SpiEncoder> spi;
    QStringList messages;
};

inline std::string hexRow(const char* format, unsigned value)
{
    char text[48];
    std::snprintf(text, sizeof text, format, value);
    return text;
}

// The command register handshake of an encoder that is ready at once: poll, code 2, poll, code 4
// twice. `before` is the wait ahead of the first poll's own 100 ms; the last write is followed
// by 100 ms that the next row's gap carries.
inline Timeline handshake(double before = 0)
{
    return {{before + 100, "Q E0 80B0"},
            {100, "W A0 80B0 0002"},
            {200, "Q E0 80B0"},
            {100, "W A0 80B0 0004"},
            {200, "W A0 80B0 0004"}};
}

// The pulse-width status read: its own 300 ms, then both status words.
inline Timeline pwmStatusRead(double before = 0)
{
    return {{before + 300, "Q C0 809A"}, {0, "Q C0 809C"}};
}

// Every SPI transfer waits 2 ms before it.
inline Timeline spiReadRegister(int r, double before = 0)
{
    return {{before + 2, "select " + std::to_string(r)}, {2, "read " + std::to_string(r) + " = *"}};
}

// A mode pulse: the value, 300 ms, then 0.
inline Timeline modePulse(unsigned value, double before = 0)
{
    return {{before + 2, hexRow("command 32 = %02X", value)}, {302, "command 32 = 00"}};
}

// The SPI readback: registers 0 to 18, the status registers 18, 23 and 24, the output circuit.
inline Timeline spiReadback(double before = 0)
{
    Timeline rows = {{before + 2, "select 0"}};
    rows = rows + spiReadRegister(0, 2);
    for (int r = 1; r <= 18; ++r)
        rows = rows + spiReadRegister(r);
    rows = rows + spiReadRegister(18, 2) + spiReadRegister(23) + spiReadRegister(24) + spiReadRegister(22);
    return rows;
}
