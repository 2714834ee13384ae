// Failure tables of the parameter rows: one action, run once cleanly to find which driver call
// carries a given wire event, then again with that call failing. A failed frame or transfer
// never reaches the wire, so each further fault is looked up in a run that already has the
// earlier ones in place.
#pragma once

#include "programming_fixture.h"

#include <functional>
#include <string>
#include <vector>

// A driver write to fail: the `occurrence`-th event (from 1; -1 the last) of the action whose
// description starts with `event`, as the wire stands with the earlier faults in place.
struct WireFault {
    const char* event;
    int occurrence = 1;
};

class RowFaults : public ProgrammingFixture {
protected:
    // Starts over: a fresh interface, encoder (set up by `prepare`) and window, connected.
    using Prepare = std::function<void()>;
    TForm1& freshConnection(int model, const Prepare& prepare)
    {
        form.reset();
        sim::install();
        dev = addInterface();
        prepare();
        return connect(model);
    }

    // Runs `act` with every fault of `faults` in place; each fault's driver call is found in a
    // run of its own. `spi`: an SPI transfer is decided by the call before its release (the
    // burst, or a read's capture), a pulse-width frame by the call that sends it.
    void runWithFaults(int model, const Prepare& prepare, const std::function<void(TForm1&)>& act,
                       const std::vector<WireFault>& faults, bool spi)
    {
        std::vector<int> calls;
        for (std::size_t k = 0; k <= faults.size(); ++k) {
            TForm1& f = freshConnection(model, prepare);
            for (int nth : calls)
                sim::failCall("FT_Write", nth, FT_IO_ERROR);
            const std::size_t firstWrite = sim::wireEventsAfterEachWrite().size();
            const std::size_t firstEvent = sim::wireEvents().size();
            linesBefore = f.Memo3->lines().size();
            actionEvents = firstEvent;
            act(f);
            if (k == faults.size())
                return;
            calls.push_back(callCarrying(firstWrite, firstEvent, faults[k], spi));
        }
    }

    // Memo3's lines since the action began.
    QStringList newLines() const { return form->Memo3->lines().mid(int(linesBefore)); }

private:
    static int callCarrying(std::size_t firstWrite, std::size_t firstEvent, const WireFault& fault, bool spi)
    {
        const auto& events = sim::wireEvents();
        std::vector<std::size_t> matching;
        for (std::size_t i = firstEvent; i < events.size(); ++i)
            if (sim::describe(events[i]).rfind(fault.event, 0) == 0)
                matching.push_back(i);
        const int n = fault.occurrence < 0 ? int(matching.size()) : fault.occurrence;
        if (n < 1 || n > int(matching.size())) {
            ADD_FAILURE() << "no occurrence " << fault.occurrence << " of \"" << fault.event << "\"";
            return 0;
        }
        const std::size_t event = matching[std::size_t(n - 1)];
        const auto& after = sim::wireEventsAfterEachWrite();
        for (std::size_t w = firstWrite; w < after.size(); ++w)
            if (after[w] > event)
                return int(w - firstWrite + 1) - (spi ? 1 : 0);
        ADD_FAILURE() << "no driver write carried \"" << fault.event << "\"";
        return 0;
    }

    std::size_t linesBefore = 0;

protected:
    std::size_t actionEvents = 0;  // wireEvents() index where the last run's action began
};

inline const char* const kWriteFailed = "Error: I/O error using SPI_WriteBytes";
inline const char* const kReadFailed = "Error: I/O error using SPI_ReadBytes";
inline const char* const kNeverReady =
    "The encoder never became ready for a command: register 0x80B0 did not read 0 in 11 polls.";
