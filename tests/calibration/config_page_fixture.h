// The configuration page on a standard service window, connected to a simulated pulse-width
// encoder, with the parameter-block file in a directory of its own.
#pragma once

#include "app/session_state.h"
#include "calibration/calibration_state.h"
#include "calibration/parameter_block.h"
#include "link/interface_session.h"
#include "protocol/register_map.h"
#include "sim/pwm_encoder.h"
#include "support/window_fixture.h"

#include <QFile>
#include <QTemporaryDir>

#include <algorithm>
#include <functional>
#include <ostream>
#include <vector>

// The page's own log lines: fixed Italian texts in both languages.
inline const QString kConfiguring = "Configurazione in corso ";
inline const QString kSaved = "Attiva e salva... ok ";
inline const QString kVerifying = "Verifica in corso ";
inline const QString kVerifyingAgain = "Seconda verifica in corso ";
inline const QString kVerified = "Configurazione verificata... ok ";
inline const QString kWrong = "Configurazione errata, ripetere l'operazione ";
inline const QString kCalibrating = "Taratura attivata";
inline const QString kCalibrated = "Taratura conclusa correttamente";

// Readable failure messages for Qt texts.
inline void PrintTo(const QString& s, std::ostream* os) { *os << '"' << s.toStdString() << '"'; }
inline void PrintTo(const QByteArray& b, std::ostream* os) { *os << '"' << b.toStdString() << '"'; }

class ConfigPage : public WindowFixture {
protected:
    // Settled calibration values, and a run started on the page with the chip holding `values`.
    const std::array<std::uint16_t, 7> kSettled = {30000, 12, 65530, 200, 100, 5, 250};
    TForm1& startRun(const std::array<std::uint16_t, 7>& values)
    {
        TForm1& f = openPage();
        holdCalibration(values);
        f.Button13Click(f.Button13);
        return f;
    }

    void SetUp() override
    {
        WindowFixture::SetUp();
        resetInterfaceSession();
        resetCalibrationState();
        ASSERT_TRUE(dir.isValid());
        blockFile = dir.filePath(QStringLiteral("MV40_PAR_Block_NOW.txt"));
        setParameterBlockPath(blockFile);
    }

    void TearDown() override
    {
        WindowFixture::TearDown();
        setParameterBlockPath(QStringLiteral("MV40_PAR_Block_NOW.txt"));
    }

    // Standard service window, encoder connected on the MV40 entry, configuration page open.
    TForm1& openPage(const QString& language = "en")
    {
        const int device = addInterface();
        pwm = sim::attachPwmEncoder(device);
        TForm1& f = createWindow(options(false, true, language));
        f.Button2Click(f.Button2);
        f.Button11Click(f.Button11);
        f.Memo3->clearLines();  // what connecting logged is not the page's business
        pwm->clearFrames();
        return f;
    }

    // Runs Timer3 ticks until the sequence is over. At the power-cycle prompt the operator
    // switches the encoder off and on (then `afterPowerCycle` runs) and presses "FATTO".
    int runSequence(const std::function<void()>& afterPowerCycle = {}, int maxTicks = 500)
    {
        int ticks = 0;
        while (form->Timer3->isActive() && ticks < maxTicks) {
            tick3();
            ++ticks;
            if (session.configStep == 4 && form->Panel4->isVisibleTo(form.get())) {
                pwm->powerCycle();
                if (afterPowerCycle)
                    afterPowerCycle();
                form->Button16Click(form->Button16);
            }
        }
        EXPECT_LT(ticks, maxTicks) << "the sequence did not end";
        return ticks;
    }

    void tick3() { form->Timer3Timer(form->Timer3); }
    void tick2() { form->Timer2Timer(form->Timer2); }

    // Ticks Timer2 until the serial prompt opens; returns the tick count (0: it never did).
    int ticksUntilPrompt(int maxTicks)
    {
        for (int n = 1; n <= maxTicks; ++n) {
            tick2();
            if (form->Panel7->isVisibleTo(form.get()))
                return n;
        }
        return 0;
    }

    // Sets the seven calibration values to stay at `values` for the whole run.
    void holdCalibration(const std::array<std::uint16_t, 7>& values)
    {
        pwm->setSettleMs(1);
        for (int i = 0; i < 7; ++i)
            pwm->setCalibrationTarget(i, values[std::size_t(i)]);
    }

    std::vector<sim::PwmEncoder::Frame> frames(bool query, std::uint16_t from, std::uint16_t to) const
    {
        std::vector<sim::PwmEncoder::Frame> out;
        for (const auto& fr : pwm->frames())
            if (fr.query == query && fr.word1 >= from && fr.word1 < to)
                out.push_back(fr);
        return out;
    }
    int queriesOf(std::uint16_t address) const
    {
        return int(std::count_if(pwm->frames().begin(), pwm->frames().end(),
                                 [&](const auto& fr) { return fr.query && fr.word1 == address; }));
    }

    QByteArray fileBytes() const
    {
        QFile file(blockFile);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }
    void writeFile(const QByteArray& bytes)
    {
        QFile file(blockFile);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
    }

    QTemporaryDir dir;
    QString blockFile;
    std::shared_ptr<sim::PwmEncoder> pwm;
};
