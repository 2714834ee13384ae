#include "calibration/register_image.h"

std::array<std::uint8_t, imageLastRegister + 1> registerImage{};

namespace {

// Chip registers 0x04..0x27, in order.
constexpr std::array<std::uint8_t, imageLastRegister - imageFirstRegister + 1> kImage = {
    0x01, 0x00, 0x00, 0x10, 0x08, 0x00, 0x6C, 0x05, 0x87, 0x00, 0x00, 0x00,  // 0x04..0x0F
    0x20, 0x00, 0x26, 0x00, 0x00, 0x1A, 0x00, 0x00, 0x00, 0x00, 0x00, 0x24,  // 0x10..0x1B
    0x00, 0x00, 0x00, 0x0A, 0x0A, 0x0A, 0x10, 0x00, 0x00, 0x00, 0x00, 0x00,  // 0x1C..0x27
};

}  // namespace

void fillRegisterImage()
{
    for (std::size_t i = 0; i < kImage.size(); ++i)
        registerImage[imageFirstRegister + i] = kImage[i];
}

namespace {
QString hex(int value, int width)
{
    return QString::number(value, 16).toUpper().rightJustified(width, QLatin1Char('0'));
}
}  // namespace

QString registerLine(int address, int value)
{
    return QStringLiteral("reg.0x") + hex(address, 4) + QStringLiteral(" -> ") + hex(value, 2);
}
