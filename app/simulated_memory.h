// What the simulated encoders of --simulate remember across runs, as a real encoder keeps its
// saved settings through a power cycle: one small JSON file per interface serial number in
// $XDG_STATE_HOME/encoder-setup/simulated/ (~/.local/state when XDG_STATE_HOME is unset or not
// an absolute path). At start each encoder is switched on with what its file holds (in effect =
// saved); at the end of the run the file of each encoder whose saved settings changed is
// replaced atomically. A file is taken whole or refused whole, with a message naming it.
#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <array>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <optional>
#include <vector>

namespace sim {
class DemoEncoder;
}

// One simulated encoder's non-volatile memory: the pulse-width part's copy of 0x8000..0x80FF
// and the SPI part's stored registers 0..17 and 22.
struct SimulatedMemory {
    std::array<std::uint8_t, 256> pulseWidth{};
    std::array<std::uint8_t, 19> spi{};
    bool operator==(const SimulatedMemory&) const = default;
};

SimulatedMemory memoryOf(sim::DemoEncoder& encoder);
// Switches the encoder on with `memory` as its saved settings.
void powerUpWith(sim::DemoEncoder& encoder, const SimulatedMemory& memory);

inline constexpr qsizetype kMostMemoryFileBytes = 16 * 1024;

struct MemoryReading {
    std::optional<SimulatedMemory> memory;
    QString error;  // when refused: "<path>: <why>"
};
// Reads a memory file's bytes for the interface `serial`; `path` only names it in the error.
// Everything is checked before anything is taken: the size, the JSON, the keys (no other, none
// missing), the format and version, the serial number, and both register images.
MemoryReading readMemory(const QByteArray& bytes, const QString& serial, const QString& path);
QByteArray writeMemory(const SimulatedMemory& memory, const QString& serial);

// The file name of a serial number: letters and digits as they are, every other byte as %XX,
// so no serial number (given on the command line) reaches outside the folder.
QString memoryFileName(const QString& serial);

// The folder, or why there is none usable.
struct MemoryFolder {
    QString path;
    QString error;
};
MemoryFolder memoryFolder();

// What main() keeps for the run: loads at construction, stores at destruction. Messages go to
// `err` (standard error), each once.
class SimulatedMemoryKeeper {
public:
    SimulatedMemoryKeeper(const QStringList& serials, std::vector<std::shared_ptr<sim::DemoEncoder>> encoders,
                          bool reset, std::FILE* err = stderr);
    ~SimulatedMemoryKeeper();
    SimulatedMemoryKeeper(const SimulatedMemoryKeeper&) = delete;
    SimulatedMemoryKeeper& operator=(const SimulatedMemoryKeeper&) = delete;

    // Writes the file of each encoder whose saved settings changed since the start.
    void store();

private:
    struct Entry {
        QString serial;
        std::shared_ptr<sim::DemoEncoder> encoder;
        SimulatedMemory atStart;
        bool keep = false;  // false: a shared serial's later interface, or its file was refused
    };
    void say(const QString& text);

    std::FILE* err_;
    QString folder_;
    std::vector<Entry> entries_;
    bool stored_ = false;
};
