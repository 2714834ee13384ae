// Runs the tool's flows on the real window over the real USB stack against the emulated chip,
// whose engine runs a burst over its line time after FT_Write returned, and reports every
// transmit purge that discarded bytes the engine had not run yet, with the trace around it.
// Not a test: a measurement for the record (the tool's flows are left as they are).
//   cmake --build build --target usb_purge_audit && build/tests/usb/usb_purge_audit
#include "usb/preload.h"
#include "usb/window_run.h"

#include <QApplication>

#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>

namespace {

double traceMs(const std::string& line) { return std::atof(line.c_str()); }

std::string shortened(std::string line, std::size_t room = 120)
{
    return line.size() > room ? line.substr(0, room) + " ..." : line;
}

// The calls from the burst that a purge at `ms` cut up to that purge.
std::vector<std::string> around(const usb::WindowRun& run, double ms)
{
    std::size_t purge = 0;
    for (std::size_t i = 1; i < run.timedTrace.size() && !purge; ++i) {
        const std::string& line = run.timedTrace[i];
        if (traceMs(line) > ms - 0.0005 && traceMs(line) < ms + 0.0005 &&
            (line.find(" FT_Purge ") != std::string::npos || line.find(" FT_ResetDevice ") != std::string::npos))
            purge = i;
    }
    std::size_t from = purge;
    while (from > 1 && (run.timedTrace[from].find(" FT_Write ") == std::string::npos ||
                        run.timedTrace[from].find(": 80 00 00") != std::string::npos))
        --from;
    std::vector<std::string> lines;
    for (std::size_t i = from; purge && i <= purge; ++i)
        lines.push_back(run.timedTrace[i]);
    return lines;
}

void report(const char* flow, const usb::WindowRun& run)
{
    std::printf("== %s\n   %zu driver calls, %zu purges that discarded bytes; encoder %s\n", flow,
                run.timedTrace.size() - 1, run.chipEvents.size(),
                run.encoderConnected ? "connected" : "NOT connected");
    // Losses grouped by the burst they cut (its first bytes) and how much was lost.
    std::map<std::string, int> kinds;
    for (const usb::ChipEvent& e : run.chipEvents) {
        const auto lines = around(run, double(e.at) / 1000.0);
        std::string burst = lines.empty() ? "?" : lines.front();
        const auto colon = burst.find(" : ");
        if (colon != std::string::npos)
            burst = "FT_Write " + burst.substr(burst.find(" n=") + 1, 11) + burst.substr(colon, 27);
        ++kinds[burst + "  -> " + e.what];
    }
    for (const auto& [kind, count] : kinds)
        std::printf("   %3dx %s\n", count, kind.c_str());
    if (!run.chipEvents.empty()) {
        const usb::ChipEvent& first = run.chipEvents.front();
        std::printf("   first at %.3f ms:\n", double(first.at) / 1000.0);
        for (const std::string& line : around(run, double(first.at) / 1000.0))
            std::printf("     %s\n", shortened(line).c_str());
    }
}

void toggle(TComboBox* list)
{
    list->setItemIndex(list->itemIndex() == 0 ? 1 : 0);  // runs its change handler
}

}  // namespace

int main(int argc, char** argv)
{
    if (!usb::runUnderUmockdev(argv))
        return 1;
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    QApplication app(argc, argv);
    using Then = std::function<void(TForm1&, sim::DemoEncoder&)>;
    const Then diagnostics = [](TForm1& f, sim::DemoEncoder&) {
        f.Button4Click(nullptr);
        f.Button5Click(nullptr);
        f.Button6Click(nullptr);
        for (int i = 0; i < 3; ++i)
            f.Timer1Timer(nullptr);
    };
    const Then programming = [](TForm1& f, sim::DemoEncoder&) {
        toggle(f.ComboBox3);  // direction
        toggle(f.ComboBox4);  // index length
        if (f.ComboBox5->isVisible())
            toggle(f.ComboBox5);  // output circuit
        toggle(f.ComboBox6);  // maximum speed
        f.Edit2->setText(QStringLiteral("2048"));
        f.Edit2Exit(f.Edit2);  // resolution
        if (f.Button3->isVisible())
            f.Button3Click(f.Button3);  // index position
    };
    struct Flow {
        const char* name;
        int entry;
        Then then;
    };
    const Flow flows[] = {
        {"SPI: start, connect encoder, read back", 0, {}},
        {"SPI: status read, clear errors, diagnostics, three position ticks", 0, diagnostics},
        {"SPI: direction, index length, output circuit, speed, resolution, index position", 0,
         programming},
        {"pulse width: start, connect encoder, read back", 1, {}},
        {"pulse width: status read, clear errors, diagnostics, three position ticks", 1, diagnostics},
        {"pulse width: direction, index length, speed, resolution", 1, programming},
    };
    for (const Flow& flow : flows) {
        usb::Testbed testbed;
        report(flow.name, usb::runWindow(usb::Backend::RealUsbStack, flow.entry, &testbed, flow.then));
    }
    return 0;
}
