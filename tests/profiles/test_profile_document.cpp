// Profile documents: what the writer produces and what the reader accepts or refuses, with the
// message each refusal gives.
#include "profiles/profile.h"
#include "profiles/profile_file.h"

#include <QBuffer>

#include <QJsonDocument>
#include <QJsonObject>
#include <QLocale>

#include <gtest/gtest.h>

#include <functional>
#include <ostream>

namespace {

constexpr int kStandardModels = 7;
constexpr int kOemModels = 2;

// Base document for the pulse-width rotary family, accepted as it stands; its maxSpeed has to be
// an entry of the speed list for resolution 1024, which SpeedNotInList shows has two entries, and
// indexLength is written as text, not as a number.
QJsonObject pwmRotary()
{
    return QJsonObject{{"format", "encoder-profile"}, {"version", 1},        {"model", 1},
                       {"family", "PwmRotary"},       {"resolution", 1024},  {"direction", "inverted"},
                       {"indexLength", "180"},        {"maxSpeed", "5859rpm (100KHz)"}};
}

// Base document for the SPI family; "5-30V" is read back as outputCircuit 1 and the plain "4500"
// is kept as the speed text, as EveryFieldTakenFromTheDocument checks.
QJsonObject spiRotary()
{
    return QJsonObject{{"format", "encoder-profile"}, {"version", 1},       {"model", 0},
                       {"family", "SpiRotary"},       {"resolution", 2048}, {"direction", "standard"},
                       {"indexLength", "90"},         {"outputCircuit", "5-30V"}, {"maxSpeed", "4500"}};
}

// Base linear document whose resolution must agree with its interpolation: 5000 / 4096 =
// 1.22070..., written to four places as 1.2207, so changing it to 1.25 alone is refused by
// ResolutionDisagreesWithInterpolation.
QJsonObject lxm7a()
{
    return QJsonObject{{"format", "encoder-profile"}, {"version", 1},          {"model", 3},
                       {"family", "LinearLxm7A"},     {"resolution", 1.2207},  {"interpolation", 4096},
                       {"direction", "standard"},     {"indexLength", "90"},   {"maxSpeed", "2.4414 m/s (500 KHz)"}};
}

using Edit = std::function<void(QJsonObject&)>;
// The key is kept as a raw pointer inside the returned edit, so it has to outlive the edit; every
// call here passes a string literal, which does.
Edit set(const char* key, QJsonValue v) { return [=](QJsonObject& o) { o[QLatin1String(key)] = v; }; }
// Removing a key that is not present leaves the object as it was, so a drop edit never fails on
// its own.
Edit drop(const char* key) { return [=](QJsonObject& o) { o.remove(QLatin1String(key)); }; }

// A case gives either raw bytes or a base document with an optional edit; connected None leaves
// out the check against the connected encoder's family, which only OtherFamilyConnected turns on
// with a different family.
struct Case {
    const char* name;
    std::function<QJsonObject()> base;
    Edit edit;                      // applied to the base document; null: none
    const char* raw = nullptr;      // instead of a document: these bytes
    int models = kStandardModels;
    EncoderFamily connected = EncoderFamily::None;
    const char* error = nullptr;    // expected message; null: accepted
};

// Lets the parameterised test print a case by its name instead of dumping its fields.
void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

// The members are set by position, so a refusal has to spell out raw, models and connected to
// reach error; accepted cases come first and leave error null.
const Case kCases[] = {
    {"PwmRotaryAccepted", pwmRotary, nullptr},
    {"SpiRotaryAccepted", spiRotary, nullptr, nullptr, kStandardModels, EncoderFamily::SpiRotary},
    {"LinearAccepted", lxm7a, nullptr},
    // Saved under a decimal comma, applied under a full stop.
    {"SpeedWithOtherSeparator", lxm7a, set("maxSpeed", "2,4414 m/s (500 KHz)")},
    {"WholeNumberWrittenAsDecimal", pwmRotary, set("resolution", 1024.0)},
    {"SpiTopOfRange", spiRotary, [](QJsonObject& o) { o["resolution"] = 65536; o["maxSpeed"] = "686"; }},

    {"NotJson", nullptr, nullptr, "{\"format\": \"encoder-profile\",", kStandardModels, EncoderFamily::None,
     "Profile refused: not a JSON document ("},
    {"NotAnObject", nullptr, nullptr, " [1, 2]", kStandardModels, EncoderFamily::None,
     "Profile refused: expected a JSON object { ... } at character 1."},
    {"WrongFormat", pwmRotary, set("format", "encoder-settings"), nullptr, kStandardModels, EncoderFamily::None,
     "Profile refused: \"format\": expected \"encoder-profile\", found \"encoder-settings\"."},
    {"MissingFormat", pwmRotary, drop("format"), nullptr, kStandardModels, EncoderFamily::None,
     "Profile refused: \"format\" is missing; expected \"encoder-profile\"."},
    {"LaterVersion", pwmRotary, set("version", 2), nullptr, kStandardModels, EncoderFamily::None,
     "Profile refused: \"version\": expected the number 1, found 2."},
    {"UnknownFamily", pwmRotary, set("family", "Rotary"), nullptr, kStandardModels, EncoderFamily::None,
     "Profile refused: \"family\": expected one of \"SpiRotary\", \"PwmRotary\", \"LinearLxm7A\", "
     "\"LinearLxm7B\", \"LinearLxm3A\", \"LinearLxm3B\", found \"Rotary\"."},
    {"FamilyNotInEdition", lxm7a, nullptr, nullptr, kOemModels, EncoderFamily::None,
     "Profile refused: \"family\": expected one of \"SpiRotary\", \"PwmRotary\", found \"LinearLxm7A\"."},
    {"ModelOfAnotherFamily", pwmRotary, set("model", 0), nullptr, kStandardModels, EncoderFamily::None,
     "Profile refused: \"model\": expected a model entry of the PwmRotary family (1, 2), found 0."},
    {"ModelBeyondList", pwmRotary, set("model", 7), nullptr, kStandardModels, EncoderFamily::None,
     "Profile refused: \"model\": expected a model entry of the PwmRotary family (1, 2), found 7."},
    {"UnknownKey", pwmRotary, set("colour", "red"), nullptr, kStandardModels, EncoderFamily::None,
     "Profile refused: unknown key \"colour\"; the PwmRotary family has resolution, direction, indexLength, "
     "maxSpeed."},
    {"KeyOfAnotherFamily", pwmRotary, set("outputCircuit", "5V"), nullptr, kStandardModels, EncoderFamily::None,
     "Profile refused: \"outputCircuit\" is not a setting of the PwmRotary family."},
    {"MissingKey", pwmRotary, drop("direction"), nullptr, kStandardModels, EncoderFamily::None,
     "Profile refused: \"direction\" is missing; expected one of \"standard\", \"inverted\"."},
    {"ResolutionAsText", pwmRotary, set("resolution", "1024"), nullptr, kStandardModels, EncoderFamily::None,
     "Profile refused: \"resolution\": expected a whole number of pulses per revolution, 1 to 16384, "
     "found \"1024\"."},
    {"ResolutionNotWhole", pwmRotary, set("resolution", 1024.5), nullptr, kStandardModels, EncoderFamily::None,
     "Profile refused: \"resolution\": expected a whole number of pulses per revolution, 1 to 16384, "
     "found 1024.5."},
    // Refused, not clamped as the field would clamp it.
    {"ResolutionAboveLimit", pwmRotary, set("resolution", 16385), nullptr, kStandardModels, EncoderFamily::None,
     "Profile refused: \"resolution\": expected a whole number of pulses per revolution, 1 to 16384, "
     "found 16385."},
    {"ResolutionZero", spiRotary, set("resolution", 0), nullptr, kStandardModels, EncoderFamily::None,
     "Profile refused: \"resolution\": expected a whole number of pulses per revolution, 1 to 65536, found 0."},
    {"InterpolationBelowLimit", lxm7a, set("interpolation", 3), nullptr, kStandardModels, EncoderFamily::None,
     "Profile refused: \"interpolation\": expected a whole number of counts per pole, 4 to 65536, found 3."},
    {"ResolutionDisagreesWithInterpolation", lxm7a, set("resolution", 1.25), nullptr, kStandardModels,
     EncoderFamily::None,
     "Profile refused: \"resolution\": expected 1.2207 (µm: 5000 / interpolation 4096), found 1.25."},
    {"DirectionCase", pwmRotary, set("direction", "Standard"), nullptr, kStandardModels, EncoderFamily::None,
     "Profile refused: \"direction\": expected one of \"standard\", \"inverted\", found \"Standard\"."},
    {"IndexLengthAsNumber", pwmRotary, set("indexLength", 90), nullptr, kStandardModels, EncoderFamily::None,
     "Profile refused: \"indexLength\": expected one of \"90\", \"180\", found 90."},
    {"OutputCircuitUnknown", spiRotary, set("outputCircuit", "24V"), nullptr, kStandardModels, EncoderFamily::None,
     "Profile refused: \"outputCircuit\": expected one of \"5V\", \"5-30V\", found \"24V\"."},
    // The speed list depends on the resolution: 1024 pulses have two entries.
    {"SpeedNotInList", pwmRotary, set("maxSpeed", "1831rpm (500KHz)"), nullptr, kStandardModels,
     EncoderFamily::None,
     "Profile refused: \"maxSpeed\": expected an entry of the speed list for resolution 1024: "
     "\"5859rpm (100KHz)\", \"12000rpm (204KHz)\", found \"1831rpm (500KHz)\"."},
    {"SpeedOfSlowerFamily", lxm7a, [](QJsonObject& o) { o["family"] = "LinearLxm7B"; o["model"] = 4;
                                                        // The model is changed together with the family so
                                                        // the model check (1, 2 only for PwmRotary, as
                                                        // ModelOfAnotherFamily shows) passes and the speed
                                                        // check is the one reached; the 833 KHz entry is
                                                        // above the 500 KHz top of this family's list for
                                                        // 4096.
                                                        o["maxSpeed"] = "4.0674 m/s (833 KHz)"; },
     nullptr, kStandardModels, EncoderFamily::None,
     "Profile refused: \"maxSpeed\": expected an entry of the speed list for resolution 4096: "
     "\"0.6104 m/s (125 KHz)\", \"1.2207 m/s (250 KHz)\", \"2.4414 m/s (500 KHz)\", "
     "found \"4.0674 m/s (833 KHz)\"."},
    {"OtherFamilyConnected", pwmRotary, nullptr, nullptr, kStandardModels, EncoderFamily::SpiRotary,
     "Profile refused: \"family\": the profile is for PwmRotary, the connected encoder is SpiRotary."},
    // A JSON reader keeps one of two equal keys: which setting was meant is unknown.
    {"KeyTwice", nullptr, nullptr,
     "{\"format\": \"encoder-profile\", \"version\": 1, \"model\": 1, \"family\": \"PwmRotary\", "
     "\"resolution\": 1024, \"direction\": \"standard\", \"resolution\": 2048, \"indexLength\": \"90\", "
     "\"maxSpeed\": \"12000rpm (204KHz)\"}",
     kStandardModels, EncoderFamily::None, "Profile refused: \"resolution\" appears twice (again at character 124)."},
    {"KeyTwiceSpelledWithAnEscape", nullptr, nullptr,
     "{\"format\": \"encoder-profile\", \"version\": 1, \"model\": 1, \"family\": \"PwmRotary\", "
     "\"resolution\": 1024, \"direction\": \"standard\", \"indexLength\": \"90\", \"dir\\u0065ction\": \"inverted\", "
     "\"maxSpeed\": \"12000rpm (204KHz)\"}",
     kStandardModels, EncoderFamily::None, "Profile refused: \"direction\" appears twice (again at character 145)."},
    // A key's text as a value, or the same key in another object, is no repetition.
    {"KeyTextAsValue", nullptr, nullptr,
     "{\"format\": \"encoder-profile\", \"version\": 1, \"model\": 1, \"family\": [{\"model\": \"model\"}]}",
     kStandardModels, EncoderFamily::None, "Profile refused: \"family\": expected one of \"SpiRotary\", "
     "\"PwmRotary\", \"LinearLxm7A\", \"LinearLxm7B\", \"LinearLxm3A\", \"LinearLxm3B\", found [...]."},
};

// Pins the number format before each case, because the reader gives back speed text in the current
// format, so SpeedWithOtherSeparator depends on it.
class ProfileReading : public ::testing::TestWithParam<Case> {
protected:
    void SetUp() override { QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates)); }
};

// Raw bytes take precedence: malformed JSON and repeated keys cannot be built through a
// QJsonObject, which keeps only one value for each key. Otherwise the base is copied, edited and
// serialised.
QByteArray documentOf(const Case& c)
{
    if (c.raw)
        return c.raw;
    QJsonObject o = c.base();
    if (c.edit)
        c.edit(o);
    return QJsonDocument(o).toJson();
}

}  // namespace

TEST_P(ProfileReading, AcceptsOrNamesTheKeyAndWhatWasExpected)
{
    const Case& c = GetParam();
    const ProfileReadResult r = readProfile(documentOf(c), c.models, c.connected, ProfileLanguage::English);
    // An accepted document has to come with an empty error as well as a profile, not just a
    // profile.
    if (!c.error) {
        ASSERT_TRUE(r.profile) << r.error.toStdString();
        EXPECT_TRUE(r.error.isEmpty());
        return;
    }
    EXPECT_FALSE(r.profile);
    // An expected message ending in an open bracket is compared as a prefix, since what follows it
    // for NotJson is the parser's own detail, which these cases do not fix.
    if (QByteArray(c.error).endsWith('('))
        EXPECT_TRUE(r.error.startsWith(QString::fromUtf8(c.error))) << r.error.toStdString();
    else
        EXPECT_EQ(r.error.toStdString(), c.error);
}

// Each case's name becomes the test name, so the names have to stay unique and made only of
// letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Documents, ProfileReading, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

// The language chooses the wording of the refusal only; the key and the accepted values are still
// quoted as they are written in the document.
TEST(ProfileReadingLanguage, RefusalInItalian)
{
    QJsonObject o = pwmRotary();
    o["direction"] = "avanti";
    const ProfileReadResult r = readProfile(QJsonDocument(o).toJson(), kStandardModels, EncoderFamily::None,
                                            ProfileLanguage::Italian);
    EXPECT_EQ(r.error.toStdString(),
              "Profilo rifiutato: \"direction\": atteso uno tra \"standard\", \"inverted\", trovato \"avanti\".");
}

TEST(ProfileReadingValues, EveryFieldTakenFromTheDocument)
{
    // This test has no fixture, so it pins the number format itself before reading.
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    const auto spi = readProfile(QJsonDocument(spiRotary()).toJson(), kStandardModels, EncoderFamily::None,
                                 ProfileLanguage::English).profile;
    ASSERT_TRUE(spi);
    EXPECT_EQ(spi->model, 0);
    EXPECT_EQ(spi->family, EncoderFamily::SpiRotary);
    EXPECT_EQ(spi->resolution, 2048);
    EXPECT_TRUE(spi->directionStandard);
    EXPECT_TRUE(spi->index90);
    // The output circuit is taken as its position in the list "5V", "5-30V", so "5-30V" gives 1.
    EXPECT_EQ(spi->outputCircuit, 1);
    EXPECT_EQ(spi->maxSpeed, "4500");

    QJsonObject o = lxm7a();
    // The speed saved under a decimal comma, read here under a full stop.
    o["maxSpeed"] = "2,4414 m/s (500 KHz)";
    const auto linear = readProfile(QJsonDocument(o).toJson(), kStandardModels, EncoderFamily::None,
                                    ProfileLanguage::English).profile;
    ASSERT_TRUE(linear);
    EXPECT_EQ(linear->interpolation, 4096);
    EXPECT_TRUE(linear->index90);
    // The list's own text in this number format, ready to select.
    EXPECT_EQ(linear->maxSpeed, "2.4414 m/s (500 KHz)");
}

// Checks the exact text: keys in alphabetical order, four-space indent, only the keys of the
// profile's family, and a final newline.
TEST(ProfileWriting, SortedKeysOneFamilysKeysTrailingNewlineAndReadBackEqual)
{
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    Profile p;
    p.model = 5;
    p.family = EncoderFamily::LinearLxm3A;
    p.interpolation = 400;
    p.directionStandard = false;
    p.index90 = false;
    p.maxSpeed = "2.5000 m/s (125 KHz)";
    const QByteArray text = writeProfile(p);
    // The expected text carries a resolution of 5, though p sets only the interpolation.
    EXPECT_EQ(text.toStdString(),
              "{\n"
              "    \"direction\": \"inverted\",\n"
              "    \"family\": \"LinearLxm3A\",\n"
              "    \"format\": \"encoder-profile\",\n"
              "    \"indexLength\": \"180\",\n"
              "    \"interpolation\": 400,\n"
              "    \"maxSpeed\": \"2.5000 m/s (125 KHz)\",\n"
              "    \"model\": 5,\n"
              "    \"resolution\": 5,\n"
              "    \"version\": 1\n"
              "}\n");

    // Reading the text and writing it again has to give the same bytes, so a saved profile
    // survives a round trip unchanged.
    const auto back = readProfile(text, kStandardModels, EncoderFamily::LinearLxm3A, ProfileLanguage::English);
    ASSERT_TRUE(back.profile) << back.error.toStdString();
    EXPECT_EQ(writeProfile(*back.profile), text);

    // For the SPI family the writer has to name the output circuit and leave out interpolation,
    // and its own output has to be accepted with an SPI encoder connected.
    Profile spi;
    spi.model = 0;
    spi.family = EncoderFamily::SpiRotary;
    spi.resolution = 1024;
    spi.outputCircuit = 1;
    spi.maxSpeed = "9000";
    const QByteArray spiText = writeProfile(spi);
    EXPECT_TRUE(spiText.contains("\"outputCircuit\": \"5-30V\""));
    EXPECT_FALSE(spiText.contains("interpolation"));
    EXPECT_TRUE(readProfile(spiText, kStandardModels, EncoderFamily::SpiRotary, ProfileLanguage::English).profile);
}

// The size limit holds where the size is not known beforehand: a character device that never
// ends is refused after limit + 1 bytes, and a document of exactly the limit is still read.
TEST(ProfileReadingSize, NeverReadsBeyondTheLimit)
{
    // /dev/zero never reports an end, so only the read limit can stop it; the message names the
    // 65536-byte limit.
    const auto zero = readProfileFile("/dev/zero", kStandardModels, EncoderFamily::None, ProfileLanguage::English);
    EXPECT_FALSE(zero.profile);
    EXPECT_EQ(zero.error.toStdString(), "Profile refused: /dev/zero holds more than 65536 bytes, too many for a profile.");

    // Compact form keeps the byte count small and known, so the limits below can be set around it.
    const QByteArray document = QJsonDocument(pwmRotary()).toJson(QJsonDocument::Compact);
    // With the 1000 trailing spaces the data is over both limits, the document's size and one byte
    // less, so each read has to be refused.
    for (const qint64 limit : {qint64(document.size()), qint64(document.size()) - 1}) {
        QByteArray data = document + QByteArray(1000, ' ');
        QBuffer buffer(&data);
        ASSERT_TRUE(buffer.open(QIODevice::ReadOnly));
        const std::optional<QByteArray> read = readAtMost(buffer, limit);
        // Stopping at limit + 1 is enough to tell that the data is too long; reading further would
        // defeat the limit on endless devices.
        EXPECT_LE(buffer.pos(), limit + 1);
        EXPECT_FALSE(read) << "limit " << limit;
    }
    // The document alone with the limit set to its exact size is not over the limit and has to be
    // read and accepted.
    QByteArray exact = document;
    QBuffer buffer(&exact);
    ASSERT_TRUE(buffer.open(QIODevice::ReadOnly));
    const auto r = readProfileDevice(buffer, "exact", document.size(), kStandardModels, EncoderFamily::None,
                                     ProfileLanguage::English);
    EXPECT_TRUE(r.profile) << r.error.toStdString();
}
