// Failure tables of the parameter rows: one action, run once cleanly to find which driver call
// carries a given wire event, then again with that call failing. A failed frame or transfer
// never reaches the wire, so each further fault is looked up in a run that already has the
// earlier ones in place.
#pragma once

#include "programming_fixture.h"

#include "link/clock.h"
#include "parameters/store_outcome.h"

#include <functional>
#include <string>
#include <vector>

// A driver call to fail: the `occurrence`-th event (from 1; -1 the last) of the action whose
// description starts with `event`, as the wire stands with the earlier faults in place.
struct WireFault {
    const char* event;
    int occurrence = 1;
    bool release = false;  // an SPI transfer's release fails rather than its burst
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
    // run of its own.
    void runWithFaults(int model, const Prepare& prepare, const std::function<void(TForm1&)>& act,
                       const std::vector<WireFault>& faults, bool spi)
    {
        std::vector<std::pair<std::string, int>> calls;
        for (std::size_t k = 0; k <= faults.size(); ++k) {
            TForm1& f = freshConnection(model, prepare);
            for (const auto& [call, nth] : calls)
                sim::failCall(call, nth, FT_IO_ERROR);
            const Start start{sim::wireEventsAfterEachWrite().size(), sim::wireEvents().size(), sim::calls().size()};
            linesBefore = f.Memo3->lines().size();
            const Micros began = clockMicros();
            act(f);
            actionMs = double(clockMicros() - began) / 1000.0;
            if (k == faults.size())
                return;
            calls.push_back(callCarrying(start, faults[k], spi));
        }
    }

    // How long the last run's action took on the virtual clock, in ms: a wait that a branch
    // skips or adds shows here.
    double actionMs = 0;

    // Memo3's lines since the action began.
    QStringList newLines() const { return form->Memo3->lines().mid(int(linesBefore)); }

private:
    struct Start {
        std::size_t writes, events, calls;
    };

    // The driver call to fail, and its number from the start as sim::failCall counts: an SPI
    // read fails at its FT_Read (the last one before its release), any other SPI transfer at
    // the write before its release, a pulse-width frame at the write that sends it.
    static std::pair<std::string, int> callCarrying(const Start& start, const WireFault& fault, bool spi)
    {
        const auto& events = sim::wireEvents();
        std::vector<std::size_t> matching;
        for (std::size_t i = start.events; i < events.size(); ++i)
            if (sim::describe(events[i]).rfind(fault.event, 0) == 0)
                matching.push_back(i);
        const int n = fault.occurrence < 0 ? int(matching.size()) : fault.occurrence;
        if (n < 1 || n > int(matching.size())) {
            ADD_FAILURE() << "no occurrence " << fault.occurrence << " of \"" << fault.event << "\"";
            return {"FT_Write", 0};
        }
        const std::size_t event = matching[std::size_t(n - 1)];
        const auto& after = sim::wireEventsAfterEachWrite();
        std::size_t w = start.writes;
        while (w < after.size() && after[w] <= event)
            ++w;
        if (w == after.size()) {
            ADD_FAILURE() << "no driver write carried \"" << fault.event << "\"";
            return {"FT_Write", 0};
        }
        const int write = int(w - start.writes + 1);
        if (!spi)
            return {"FT_Write", write};
        if (events[event].kind != sim::WireEvent::SpiRead)
            return {"FT_Write", fault.release ? write : write - 1};
        // Count the FT_Reads up to that write in the call log.
        int writes = 0, reads = 0;
        for (std::size_t c = start.calls; c < sim::calls().size() && writes < write; ++c) {
            writes += sim::calls()[c] == "FT_Write";
            reads += sim::calls()[c] == "FT_Read";
        }
        return {"FT_Read", reads};
    }

    std::size_t linesBefore = 0;
};

inline const char* const kWriteFailed = "Error: I/O error using SPI_WriteBytes";
inline const char* const kReadFailed = "Error: I/O error using SPI_ReadBytes";
inline const char* const kNeverReady =
    "The encoder never became ready for a command: register 0x80B0 did not read 0 in 11 polls.";
