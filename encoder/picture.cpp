#include "encoder/picture.h"

#include "encoder/direction_codes.h"

#include <array>
#include <functional>
#include <initializer_list>
#include <vector>

namespace picture {

namespace {

constexpr std::uint16_t kPwmBase = 0x8000;
constexpr std::uint16_t kPwmWindowFirst = 0x8040;  // the chip window, the only writable settings
constexpr std::uint16_t kPwmWindowEnd = 0x8068;

struct State {
    EncoderFamily family = EncoderFamily::None;
    std::array<Cell, 256> pwm{};
    std::array<Cell, 256> spi{};
    std::optional<std::string> refused;
};

State& state()
{
    static State s;
    return s;
}

bool inPwmSpace(std::uint16_t address)
{
    return address >= kPwmBase && address < kPwmBase + 256;
}

bool isSpiSetting(std::uint8_t address)
{
    return address <= 17 || address == 22;
}

void replied(Cell& c, std::uint8_t value)
{
    if (c.inEffect && *c.inEffect != value)
        c.saved.reset();  // the store was taken to save a value the encoder did not hold
    c.inEffect = value;
}

void pwmReplyByte(std::uint16_t address, std::uint8_t value)
{
    if (address >= kPwmWindowFirst && address < kPwmWindowEnd)
        replied(state().pwm[address - kPwmBase], value);
}

void pwmWriteByte(std::uint16_t address, std::uint8_t value)
{
    if (address >= kPwmWindowFirst && address < kPwmWindowEnd)
        state().pwm[address - kPwmBase].pending = value;
}

enum class Layer { InEffect, Saved, Pending };

std::optional<std::uint8_t> layerOf(const Cell& c, Layer layer)
{
    switch (layer) {
    case Layer::InEffect: return c.inEffect;
    case Layer::Saved: return c.saved;
    case Layer::Pending: return c.pending ? c.pending : c.inEffect;
    }
    return std::nullopt;
}

using Reader = std::function<std::optional<std::uint8_t>(std::uint16_t)>;

// One setting from the cells `cells` gives for `addresses`, each layer decoded by `decode`
// from a reader of that layer's bytes.
template <class T>
Setting<T> compose(const std::function<Cell(std::uint16_t)>& cells, std::initializer_list<std::uint16_t> addresses,
                   const std::function<std::optional<T>(const Reader&)>& decode)
{
    Setting<T> s;
    bool anyPending = false;
    for (std::uint16_t a : addresses) {
        const Cell c = cells(a);
        anyPending = anyPending || c.pending.has_value();
        s.pendingDiffers = s.pendingDiffers || c.pendingDiffers();
        s.changedUnsaved = s.changedUnsaved || c.changedUnsaved;
    }
    auto layer = [&](Layer l) {
        return decode([&](std::uint16_t a) { return layerOf(cells(a), l); });
    };
    s.inEffect = layer(Layer::InEffect);
    s.saved = layer(Layer::Saved);
    if (anyPending)
        s.pending = layer(Layer::Pending);
    return s;
}

Cell pwmCell(std::uint16_t a) { return pwm(a); }
Cell spiCell(std::uint16_t a) { return spi(std::uint8_t(a)); }

bool pulseWidth()
{
    return isPulseWidthFamily(state().family);
}

template <class T>
Setting<T> pwmByteSetting(std::uint16_t address, const std::function<T(std::uint8_t)>& decode)
{
    if (!pulseWidth())
        return {};
    return compose<T>(pwmCell, {address}, [&](const Reader& r) -> std::optional<T> {
        const auto b = r(address);
        if (!b)
            return std::nullopt;
        return decode(*b);
    });
}

template <class T>
Setting<T> spiByteSetting(std::uint8_t address, const std::function<T(std::uint8_t)>& decode)
{
    if (state().family != EncoderFamily::SpiRotary)
        return {};
    return compose<T>(spiCell, {address}, [&](const Reader& r) -> std::optional<T> {
        const auto b = r(address);
        if (!b)
            return std::nullopt;
        return decode(*b);
    });
}

}  // namespace

Cell pwm(std::uint16_t address)
{
    return inPwmSpace(address) ? state().pwm[address - kPwmBase] : Cell{};
}

Cell spi(std::uint8_t address)
{
    return state().spi[address];
}

void reset(EncoderFamily family)
{
    state() = State{};
    state().family = family;
}

EncoderFamily family()
{
    return state().family;
}

void pwmReplied(std::uint16_t address, bool isWord, std::uint16_t word)
{
    if (!isWord) {
        pwmReplyByte(address, std::uint8_t(word & 0xFF));
        return;
    }
    pwmReplyByte(address, std::uint8_t(word & 0xFF));
    pwmReplyByte(std::uint16_t(address + 1), std::uint8_t(word >> 8));
}

void pwmWritten(std::uint16_t address, bool isWord, std::uint16_t word)
{
    pwmWriteByte(address, std::uint8_t(word & 0xFF));
    if (isWord)
        pwmWriteByte(std::uint16_t(address + 1), std::uint8_t(word >> 8));
}

void pwmActivated()
{
    for (Cell& c : state().pwm) {
        if (c.pending) {
            if (c.pending != c.inEffect)
                c.changedUnsaved = true;
            c.inEffect = c.pending;
            c.pending.reset();
        }
    }
}

void pwmSaved()
{
    for (Cell& c : state().pwm) {
        c.saved = c.inEffect;
        c.changedUnsaved = false;
    }
}

void spiReplied(std::uint8_t address, std::uint8_t value)
{
    replied(state().spi[address], value);
}

void spiWritten(std::uint8_t address, std::uint8_t value)
{
    if (!isSpiSetting(address))
        return;
    Cell& c = state().spi[address];
    if (c.inEffect != value)
        c.changedUnsaved = true;
    c.inEffect = value;
}

void spiStored()
{
    for (std::size_t a = 0; a < state().spi.size(); ++a)
        if (isSpiSetting(std::uint8_t(a))) {
            state().spi[a].saved = state().spi[a].inEffect;
            state().spi[a].changedUnsaved = false;
        }
}

void leavePending(const std::string& reason)
{
    state().refused = reason;
}

std::optional<std::string> storesRefused()
{
    return state().refused;
}

Setting<std::uint32_t> countsPerPeriod()
{
    if (!pulseWidth())
        return {};
    return compose<std::uint32_t>(pwmCell, {0x8046, 0x8047}, [](const Reader& r) -> std::optional<std::uint32_t> {
        const auto lo = r(0x8046), hi = r(0x8047);
        if (!lo || !hi)
            return std::nullopt;
        const std::uint32_t w = std::uint32_t(*hi) << 8 | *lo;
        return w == 0 ? 65536u : w;
    });
}

Setting<std::uint8_t> directionCode()
{
    if (state().family == EncoderFamily::SpiRotary)
        return spiByteSetting<std::uint8_t>(7, [](std::uint8_t b) { return b; });
    return pwmByteSetting<std::uint8_t>(0x8052, [](std::uint8_t b) { return std::uint8_t(b & 0x7F); });
}

Setting<bool> directionStandard()
{
    if (state().family == EncoderFamily::SpiRotary)
        return spiByteSetting<bool>(7, [](std::uint8_t b) { return (b & 0x20) != 0; });
    if (!pulseWidth())
        return {};
    const EncoderFamily f = state().family;
    return compose<bool>(pwmCell, {0x8052, 0x8054}, [f](const Reader& r) -> std::optional<bool> {
        const auto code = r(0x8052), length = r(0x8054);
        if (!code || !length)
            return std::nullopt;
        return directionIsStandard(f, *length & 0x7F, *code & 0x7F);
    });
}

Setting<std::uint16_t> indexLengthCode()
{
    if (state().family == EncoderFamily::SpiRotary)
        return spiByteSetting<std::uint16_t>(14, [](std::uint8_t b) { return std::uint16_t(b & 0x10 ? 0 : 1); });
    return pwmByteSetting<std::uint16_t>(0x8054, [](std::uint8_t b) { return std::uint16_t(b & 0x7F); });
}

Setting<std::uint16_t> indexPosition()
{
    if (!pulseWidth())
        return {};
    return compose<std::uint16_t>(pwmCell, {0x804E, 0x804F}, [](const Reader& r) -> std::optional<std::uint16_t> {
        const auto lo = r(0x804E), hi = r(0x804F);
        if (!lo || !hi)
            return std::nullopt;
        return std::uint16_t(*hi << 8 | *lo);
    });
}

Setting<std::uint16_t> filterCode()
{
    return pwmByteSetting<std::uint16_t>(0x8055, [](std::uint8_t b) { return std::uint16_t(b & 0x7F); });
}

Setting<std::int32_t> spiResolution()
{
    if (state().family != EncoderFamily::SpiRotary)
        return {};
    return compose<std::int32_t>(spiCell, {15, 16, 17}, [](const Reader& r) -> std::optional<std::int32_t> {
        const auto a = r(15), b = r(16), c = r(17);
        if (!a || !b || !c)
            return std::nullopt;
        const std::int32_t field = (*a & 0x7F) + ((*b & 0x7F) << 7) + ((*c & 0x0F) << 14);
        return (field + 1) / 4;
    });
}

Setting<std::uint8_t> spiSpeedField()
{
    return spiByteSetting<std::uint8_t>(14, [](std::uint8_t b) { return std::uint8_t(b & 0x60); });
}

Setting<std::uint8_t> outputCircuit()
{
    return spiByteSetting<std::uint8_t>(22, [](std::uint8_t b) { return std::uint8_t(b != 0 ? 1 : 0); });
}

Setting<std::uint8_t> spiWriteEnables()
{
    return spiByteSetting<std::uint8_t>(17, [](std::uint8_t b) { return std::uint8_t(b & 0x30); });
}

std::optional<std::uint8_t> pwmDirectionCodeFor(bool standard)
{
    const auto length = indexLengthCode().inEffect;
    if (!length || !pulseWidth())
        return std::nullopt;
    return ::directionCode(state().family, *length == 0 ? 0 : 1, standard);
}

}  // namespace picture
