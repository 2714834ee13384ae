// The simulated encoders' memory files (--simulate), through the reader that decides whether a
// file is taken. A file is either refused whole with a message that names it, or read into a
// memory that the writer writes back identically, that reads back to the same memory, and that
// a simulated encoder switched on with it gives back unchanged.
//
// Input: byte 0 picks the interface's serial number; the rest is the file.
#include "app/simulated_memory.h"
#include "sim/demo_encoder.h"

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <cstdlib>

namespace {

void check(bool condition)
{
    if (!condition)
        std::abort();
}

const char* const kSerials[] = {"SIM0001B", "", "A1", "../B2", "x\"y\\z"};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size < 1)
        return 0;
    const QString serial = QString::fromUtf8(kSerials[data[0] % std::size(kSerials)]);
    const QString path = QStringLiteral("/state/encoder-setup/simulated/") + memoryFileName(serial);
    const QByteArray file(reinterpret_cast<const char*>(data + 1), qsizetype(size - 1));

    const MemoryReading reading = readMemory(file, serial, path);
    if (!reading.memory) {
        check(reading.error.startsWith(path + QStringLiteral(": ")));
        check(reading.error.size() > path.size() + 2);
        return 0;
    }
    check(reading.error.isEmpty());
    check(file.size() <= kMostMemoryFileBytes);

    const QByteArray written = writeMemory(*reading.memory, serial);
    const MemoryReading again = readMemory(written, serial, path);
    check(again.memory.has_value());
    check(*again.memory == *reading.memory);
    check(writeMemory(*again.memory, serial) == written);

    sim::DemoEncoder encoder;
    powerUpWith(encoder, *reading.memory);
    check(memoryOf(encoder) == *reading.memory);
    return 0;
}
