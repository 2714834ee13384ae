/*
 * Writes a Value Change Dump of the interface lines to a POSIX file descriptor, collecting text in
 * a string buffer that flush() hands to write(). open() truncates the file and emits the header,
 * with one scope per interface and one identifier per signal, then an initial timestamp, and
 * writes it all at once. set() adds a line only when a signal's level differs from the last one
 * written, and adds a timestamp first when time has moved on. The calls run in this order: open,
 * beginInitialValues, set calls, endInitialValues, then set and flush per burst, and close, which
 * adds a last timestamp. After a failed write, later flushes discard their text.
 */
#include "sim/vcd_writer.h"

#include <cerrno>
#include <charconv>
#include <cstring>

#include <fcntl.h>
#include <unistd.h>

namespace sim {

namespace {
// Indexed by the Signal value, so this order must match the enum in the header.
constexpr const char* kNames[VcdWriter::kSignals] = {"SK",    "DO",    "DI",    "CS",    "AUX",
                                                     "SK_oe", "DO_oe", "CS_oe", "AUX_oe"};

// VCD identifiers: printable characters from '!' on, two of them past the 94th signal.
std::string identifier(int n)
{
    // Base-94 digits, least significant first: n = 0 gives "!", n = 93 gives "~", n = 94 gives '!'
    // followed by '"'.
    std::string id;
    do {
        id += char('!' + n % 94);
        n /= 94;
    } while (n > 0);
    return id;
}

// A buffer this large is written out at once even inside a burst (at a line boundary).
constexpr std::size_t kFlushAbove = 1 << 20;
}  // namespace

VcdWriter::~VcdWriter()
{
    // fd_ is -1 whenever no file is open, including after close().
    if (fd_ >= 0)
        ::close(fd_);
}

bool VcdWriter::open(const std::string& path, int interfaces, std::int64_t startNs, std::string* error)
{
    // O_TRUNC discards any earlier dump at this path; O_CLOEXEC keeps the descriptor out of child
    // processes.
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) {
        if (error)
            *error = std::strerror(errno);
        return false;
    }
    fd_ = fd;
    // Resets all per-dump state, so a failure flag or values from an earlier dump do not carry
    // into this one.
    failed_ = false;
    buffer_.clear();
    ids_.clear();
    // One slot per signal of every interface, indexed interface * kSignals + signal; -1 never
    // equals 0 or 1, so the first set() of each signal is always written.
    values_.assign(std::size_t(interfaces) * kSignals, -1);
    lastNs_ = -1;
    written_ = 0;

    buffer_ += "$version encoder-setup simulated interface lines $end\n"
               "$comment levels as probed (a released line reads high); *_oe: 1 while the "
               "interface drives the line $end\n"
               "$timescale 1 ns $end\n";
    for (int i = 0; i < interfaces; ++i) {
        buffer_ += "$scope module interface" + std::to_string(i + 1) + " $end\n";
        // For example, index 1 gets the prefix "IF2_", so its SK is declared as IF2_SK.
        const std::string prefix = i == 0 ? std::string() : "IF" + std::to_string(i + 1) + "_";
        for (int s = 0; s < kSignals; ++s) {
            // Numbered across all interfaces, so ids_ shares the indexing of values_.
            ids_.push_back(identifier(i * kSignals + s));
            buffer_ += "$var wire 1 " + ids_.back() + " " + prefix + kNames[s] + " $end\n";
        }
        buffer_ += "$upscope $end\n";
    }
    buffer_ += "$enddefinitions $end\n";
    // The start time becomes lastNs_, so initial values given at startNs fall under this
    // timestamp.
    timestamp(startNs);
    // On failure the descriptor is closed again, and the caller gets the errno left by the failed
    // write.
    if (!flush()) {
        if (error)
            *error = std::strerror(errno);
        ::close(fd_);
        fd_ = -1;
        return false;
    }
    return true;
}

void VcdWriter::beginInitialValues() { buffer_ += "$dumpvars\n"; }

void VcdWriter::endInitialValues()
{
    buffer_ += "$end\n";
    // The result is not checked here; a failure stays in failed_ and is returned by later flush()
    // and close() calls.
    flush();
}

void VcdWriter::timestamp(std::int64_t ns)
{
    // Any int64 needs at most 20 characters in decimal, sign included.
    char digits[24];
    const auto end = std::to_chars(digits, digits + sizeof digits, ns).ptr;
    buffer_ += '#';
    buffer_.append(digits, end);
    buffer_ += '\n';
    lastNs_ = ns;
}

void VcdWriter::set(int interfaceIndex, int signal, bool level, std::int64_t ns)
{
    if (fd_ < 0)
        return;
    const std::size_t at = std::size_t(interfaceIndex) * kSignals + std::size_t(signal);
    // Indices past the table and unchanged levels write nothing.
    if (at >= values_.size() || values_[at] == std::int8_t(level))
        return;
    // A time not after lastNs_ adds no timestamp, so the change goes under the latest one. The
    // size check runs before the new timestamp, so a flush mid-burst leaves the file ending after
    // a complete time step.
    if (ns > lastNs_) {
        if (buffer_.size() > kFlushAbove)
            flush();
        timestamp(ns);
    }
    values_[at] = std::int8_t(level);
    buffer_ += level ? '1' : '0';
    buffer_ += ids_[at];
    buffer_ += '\n';
}

bool VcdWriter::flush()
{
    // With no file open, collected text is dropped; once a write has failed, every later flush
    // returns false.
    if (fd_ < 0 || failed_) {
        buffer_.clear();
        return !failed_;
    }
    std::size_t done = 0;
    while (done < buffer_.size()) {
        const ssize_t n = ::write(fd_, buffer_.data() + done, buffer_.size() - done);
        // An interrupted write is retried; any other error, or a write of zero bytes, marks the
        // dump failed.
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            failed_ = true;
            break;
        }
        done += std::size_t(n);
    }
    // Counts the bytes actually written, including those of a write sequence that failed partway.
    written_ += done;
    buffer_.clear();
    return !failed_;
}

bool VcdWriter::close(std::int64_t endNs)
{
    // Closing again, or without open, only reports an earlier failure.
    if (fd_ < 0)
        return !failed_;
    if (endNs > lastNs_)
        timestamp(endNs);
    const bool flushed = flush();
    // The descriptor is closed even when the flush failed.
    const bool closed = ::close(fd_) == 0;
    fd_ = -1;
    return flushed && closed;
}

}  // namespace sim
