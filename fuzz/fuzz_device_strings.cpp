// The device strings of enumeration and their escaping in the wire trace, over the fake
// libftdi with chips whose product ids, strings and string failures come from the input. Every
// listed field is terminated and keeps its channel letter; every driver call stays one trace
// line; and undoing the trace's escapes gives back the bytes of each listed string.
#include "tests/ftdi/fake_ftdi.h"

#include "link/d2xx.h"
#include "link/trace.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

namespace {

struct Input {
    const std::uint8_t* data;
    std::size_t size;
    std::size_t pos = 0;
    std::uint8_t next() { return pos < size ? data[pos++] : 0; }
    std::string text()
    {
        std::string s;
        for (std::size_t n = next() % 80; n > 0 && pos < size; --n)
            s += char(next() | 1);  // strings carry no NUL byte
        return s;
    }
};

// Reads one quoted string of a trace line at `pos`, undoing the escapes.
std::string unquote(const std::string& line, std::size_t& pos)
{
    if (pos >= line.size() || line[pos] != '"')
        std::abort();
    std::string out;
    for (++pos; pos < line.size() && line[pos] != '"'; ++pos) {
        const unsigned char c = static_cast<unsigned char>(line[pos]);
        if (c < 0x20 || c >= 0x7F)
            std::abort();  // every other byte is escaped
        if (c == '\\') {
            if (pos + 3 >= line.size() || line[pos + 1] != 'x')
                std::abort();
            out += char(std::stoi(line.substr(pos + 2, 2), nullptr, 16));
            pos += 3;
        } else {
            out += char(c);
        }
    }
    if (pos >= line.size())
        std::abort();
    ++pos;
    return out;
}

std::string tracePath()
{
    static const std::string path = "/tmp/fuzz-device-strings-" + std::to_string(getpid());
    return path;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static const int products[] = {0x6001, 0x6010, 0x6011, 0x6014, 0x6015};
    static const int errors[] = {0, 0, 0, -4, -9, -11, -8};
    fake::install();
    Input in{data, size};
    for (int chips = in.next() % 4; chips > 0; --chips) {
        const int product = products[in.next() % 5];
        const int error = errors[in.next() % 7];
        const std::string description = in.text();
        fake::addChip(product, description, in.text(), error);
    }

    std::remove(tracePath().c_str());
    if (!startTrace(tracePath()))
        std::abort();
    DWORD n = 0;
    if (FT_CreateDeviceInfoList(&n) != FT_OK)
        std::abort();
    std::vector<FT_DEVICE_LIST_INFO_NODE> nodes(n + 1);
    DWORD listed = n;
    if (FT_GetDeviceInfoList(nodes.data(), &listed) != FT_OK || listed != n)
        std::abort();
    stopTrace();

    for (DWORD i = 0; i < n; ++i) {
        const auto& node = nodes[i];
        if (!std::memchr(node.Description, 0, sizeof node.Description) ||
            !std::memchr(node.SerialNumber, 0, sizeof node.SerialNumber))
            std::abort();
        // A channel of a multi-channel chip ends in its letter.
        const int product = int(node.ID & 0xFFFF);
        if (product == 0x6010 || product == 0x6011) {
            const std::size_t d = std::strlen(node.Description), s = std::strlen(node.SerialNumber);
            if (d < 2 || node.Description[d - 2] != ' ' || s < 1 ||
                node.Description[d - 1] != node.SerialNumber[s - 1] ||
                node.Description[d - 1] < 'A' || node.Description[d - 1] > 'D')
                std::abort();
        }
    }

    std::ifstream trace(tracePath());
    std::vector<std::string> lines;
    for (std::string line; std::getline(trace, line);)
        lines.push_back(line);
    // The header and one line per call, no more.
    if (lines.size() != 3 || lines[2].find(" FT_GetDeviceInfoList ") == std::string::npos)
        std::abort();
    const std::string& line = lines[2];
    std::size_t pos = 0;
    for (DWORD i = 0; i < n; ++i) {
        pos = line.find(" [\"", pos);
        if (pos == std::string::npos)
            std::abort();
        pos += 2;
        const std::string description = unquote(line, pos);
        if (line[pos++] != ' ')
            std::abort();
        const std::string serial = unquote(line, pos);
        if (description != nodes[i].Description || serial != nodes[i].SerialNumber)
            std::abort();
    }
    return 0;
}
