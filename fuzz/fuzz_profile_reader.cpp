// Profile documents, through the size-limited reader and the whole-document check. A document
// is either refused with a message that names a key or a position, or read into values within
// the limits the parameter rows hold, which the writer gives back unchanged; and the reader never
// takes more than one byte past the size limit from its input.
//
// Input: byte 0 picks the size limit, byte 1 the edition's model count, the family of the
// connected encoder and the language; the rest is the document.
#include "profiles/profile.h"
#include "profiles/profile_limits.h"
#include "profiles/profile_reading.h"

#include <QBuffer>
#include <QByteArray>
#include <QRegularExpression>

#include <cstdint>
#include <cstdlib>

namespace {

constexpr EncoderFamily kFamilies[] = {EncoderFamily::None,        EncoderFamily::SpiRotary,
                                       EncoderFamily::PwmRotary,   EncoderFamily::LinearLxm7A,
                                       EncoderFamily::LinearLxm7B, EncoderFamily::LinearLxm3A,
                                       EncoderFamily::LinearLxm3B};

void check(bool condition)
{
    if (!condition)
        std::abort();
}

// A refusal says what it refused: a key in quotes, a character position, or the size.
bool namesKeyOrPosition(const QString& error)
{
    static const QRegularExpression key(QStringLiteral("\"[^\"]*\""));  // "" is a key too
    static const QRegularExpression position(QStringLiteral("(character|carattere) [0-9]+"));
    static const QRegularExpression size(QStringLiteral("(more than|più di) [0-9]+ (bytes|byte)"));
    return key.match(error).hasMatch() || position.match(error).hasMatch() || size.match(error).hasMatch();
}

void checkWithinLimits(const Profile& p, int modelCount)
{
    check(p.model >= 0 && p.model < modelCount);
    check(familyOfModelEntry(p.model) == p.family);
    const IntegerRange range = resolutionRange(p.family);
    if (isLinearFamily(p.family)) {
        check(range.contains(p.interpolation));
    } else {
        check(range.contains(p.resolution));
        check(p.interpolation == 0);
    }
    check(p.outputCircuit == 0 || p.outputCircuit == 1);
    check(p.family == EncoderFamily::SpiRotary || p.outputCircuit == 0);
    const QStringList speeds = speedEntriesFor(p.family, isLinearFamily(p.family) ? p.interpolation : p.resolution);
    check(speeds.contains(p.maxSpeed));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size < 2)
        return 0;
    const qint64 limit = data[0] < 0xF0 ? qint64(data[0]) * 16 : kProfileSizeLimit;
    const int modelCount = (data[1] & 1) ? 7 : 2;
    const EncoderFamily connected = kFamilies[(data[1] >> 1) % 7];
    const ProfileLanguage lang = (data[1] & 0x80) ? ProfileLanguage::Italian : ProfileLanguage::English;
    QByteArray document(reinterpret_cast<const char*>(data + 2), qsizetype(size - 2));

    QBuffer input(&document);
    input.open(QIODevice::ReadOnly);
    const ProfileReadResult r = readProfileDevice(input, QStringLiteral("input"), limit, modelCount, connected, lang);
    check(input.pos() <= limit + 1);

    if (!r.profile) {
        check(!r.error.isEmpty());
        check(r.error.startsWith(lang == ProfileLanguage::English ? QLatin1String("Profile refused: ")
                                                                   : QLatin1String("Profilo rifiutato: ")));
        check(namesKeyOrPosition(r.error));
        return 0;
    }
    check(r.error.isEmpty());
    check(document.size() <= limit);
    checkWithinLimits(*r.profile, modelCount);
    check(connected == EncoderFamily::None || connected == r.profile->family);

    // What was read is what the writer writes back, and reading that gives the same again.
    const QByteArray written = writeProfile(*r.profile);
    const ProfileReadResult again = readProfile(written, modelCount, connected, lang);
    check(again.profile.has_value());
    check(writeProfile(*again.profile) == written);
    return 0;
}
