// A Value Change Dump of the simulated interfaces' lines, as a logic analyser probing them would
// record it: the levels of SK, DO, DI, CS and the auxiliary line, plus whether the interface
// drives SK, DO, CS and the auxiliary line (1) or has released them (0). A released line reads
// high, as the chip's own pull-ups leave it. Times are nanoseconds on the tool's clock.
//
// Only changes are written, each under the timestamp it happened at. The text is kept in memory
// and written out whole at the end of each burst the engine executes (flush), so the file on
// disk always ends with complete lines: it is a valid dump whenever the run stops.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace sim {

class VcdWriter {
public:
    // The signals of one interface, in the order they are declared.
    enum Signal : int { SK, DO, DI, CS, AUX, SK_OE, DO_OE, CS_OE, AUX_OE, kSignals };

    VcdWriter() = default;
    VcdWriter(const VcdWriter&) = delete;
    VcdWriter& operator=(const VcdWriter&) = delete;
    ~VcdWriter();

    // Creates or truncates `path` and writes the header: one scope per interface. The first
    // interface's signals carry the plain names (SK, DO, ...), the n-th's "IFn_SK", ... .
    // False, with `error` set, when the file cannot be written.
    bool open(const std::string& path, int interfaces, std::int64_t startNs, std::string* error);
    bool isOpen() const { return fd_ >= 0; }

    // The initial values are given with set() between these two, at the start time.
    void beginInitialValues();
    void endInitialValues();

    // `signal` of interface `interfaceIndex` is at `level` from `ns` on. Times never go back: an
    // earlier time is taken as the latest one written.
    void set(int interfaceIndex, int signal, bool level, std::int64_t ns);

    // Writes out what has been collected; false once a write failed (the dump stops there).
    bool flush();
    // A last timestamp at `endNs` (the end of the session), flush, close. False when any write
    // failed.
    bool close(std::int64_t endNs);

    std::uint64_t bytesWritten() const { return written_; }

private:
    void timestamp(std::int64_t ns);

    int fd_ = -1;
    bool failed_ = false;
    std::string buffer_;
    std::vector<std::string> ids_;
    std::vector<std::int8_t> values_;  // -1: not yet written
    std::int64_t lastNs_ = -1;
    std::uint64_t written_ = 0;
};

}  // namespace sim
