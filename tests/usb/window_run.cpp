/*
 * Runs one window session over the simulated or the emulated backend and returns what it left
 * behind. It first clears process-wide state, then attaches the same encoder to channel B of the
 * chosen backend's chip. It records the wire trace to a temporary file while the window connects.
 * Afterwards it reads that file back into `timedTrace` and a `trace` without the time column.
 */
#include "usb/window_run.h"

#include "app/session_state.h"
#include "link/clock.h"
#include "link/d2xx_backend.h"
#include "link/ftdi_api.h"
#include "link/interface_session.h"
#include "link/trace.h"
#include "link/usb_location.h"
#include "protocol/pwm_codec.h"
#include "protocol/spi_access.h"
#include "sim/sim_interface.h"

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <fstream>

namespace usb {

namespace {
// Both backends use these strings, so device names and serials match in the two traces.
const EmulatedFt2232h::Strings kChip{"FTDI", "KIT_TR/MV40", "FT4MV40"};

// Everything process-wide that one session leaves behind.
void freshProcessState()
{
    useVirtualClock();
    resetInterfaceSession();
    session = SessionState{};
    std::fill(std::begin(spiReadTable), std::end(spiReadTable), 0);
    pwmReplyWord = 0;
}
}  // namespace

WindowRun runWindow(Backend backend, int modelEntry, Testbed* testbed,
                    const std::function<void(TForm1&, sim::DemoEncoder&)>& then)
{
    freshProcessState();
    auto encoder = std::make_shared<sim::DemoEncoder>();
    EmulatedFt2232h* chip = nullptr;
    if (backend == Backend::Simulated) {
        sim::install();
        // The simulator lists the channels of the same chip as the emulated one, where it is.
        const std::uint8_t port = 1;
        // Channels A and B sit on the same bus and port, told apart only by the last argument (1
        // and 2).
        sim::setLocation(sim::addDevice(kChip.product + " A", kChip.serial + "A"),
                         usbLocationId(1, std::span(&port, 1), 1));
        const int channelB = sim::addDevice(kChip.product + " B", kChip.serial + "B");
        sim::setLocation(channelB, usbLocationId(1, std::span(&port, 1), 2));
        sim::attach(channelB, encoder);
    } else {
        useFtdiApi(nullptr);
        selectD2xxBackend(ftdiBackend());
        chip = &testbed->addChip(kChip);
        chip->attach(1, encoder);
    }

    char path[] = "/tmp/encoder-trace-XXXXXX";
    // Only the unique path is needed: the descriptor is closed at once and startTrace writes to
    // the path.
    const int fd = mkstemp(path);
    if (fd >= 0)
        close(fd);
    startTrace(path);

    WindowRun run;
    {
        WindowOptions options;
        options.startLanguage = QStringLiteral("en");
        TForm1 form(options);  // FormCreate connects the interface
        // Whichever entry is chosen, one of the two branches makes the window connect.
        if (modelEntry == form.ComboBox1->itemIndex())
            form.Button2Click(form.Button2);
        else
            form.ComboBox1->setItemIndex(modelEntry);  // connects both again
        if (then)
            then(form, *encoder);
        run.interfaceConnected = session.interfaceConnected;
        run.encoderConnected = session.encoderConnected;
        for (const QString& line : form.Memo3->lines())
            run.log.push_back(line.toStdString());
        // Tracing stops before the form is destroyed and before closeAllDevices, so teardown calls
        // stay out of the trace.
        stopTrace();
    }
    closeAllDevices();

    std::ifstream in(path);
    for (std::string line; std::getline(in, line);) {
        run.timedTrace.push_back(line);
        const auto space = line.find(' ');
        // The first column and its space are dropped, so "12.5 FT_Write h=3" becomes "FT_Write
        // h=3". Lines starting with '#' or with no space are kept whole.
        run.trace.push_back(line[0] == '#' || space == std::string::npos ? line : line.substr(space + 1));
    }
    std::remove(path);
    // `chip` is set only for the real USB stack, so a simulated run has no chip events.
    if (chip)
        run.chipEvents = chip->events();
    return run;
}

}  // namespace usb
