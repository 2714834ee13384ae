// Parameter profiles: an encoder's programmable settings as a small JSON document, written so
// that profiles diff well (sorted keys, one key a line, trailing newline) and read so that a
// document is checked whole before any of it can reach the wire.
#pragma once

#include "app/session_state.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <optional>

enum class ProfileLanguage { English, Italian };

// Picks the text of the language: the messages of this module come in both.
inline QString inLanguage(ProfileLanguage lang, const char* en, const char* it)
{
    return QString::fromUtf8(lang == ProfileLanguage::Italian ? it : en);
}

struct Profile {
    int model = 1;                          // model list entry
    EncoderFamily family = EncoderFamily::None;
    std::int32_t resolution = 0;            // rotary families: pulses per revolution
    std::int32_t interpolation = 0;         // linear families: counts per pole
    bool directionStandard = true;
    bool index90 = true;                    // index length 90°el, else 180°el
    int outputCircuit = 0;                  // SpiRotary: 0 "5V", 1 "5-30V"
    QString maxSpeed;                       // the speed list entry's text
};

// Profile keys, in the order the rows are programmed.
inline constexpr const char* kKeyResolution = "resolution";
inline constexpr const char* kKeyInterpolation = "interpolation";
inline constexpr const char* kKeyDirection = "direction";
inline constexpr const char* kKeyIndexLength = "indexLength";
inline constexpr const char* kKeyOutputCircuit = "outputCircuit";
inline constexpr const char* kKeyMaxSpeed = "maxSpeed";

QString familyName(EncoderFamily family);
std::optional<EncoderFamily> familyFromName(const QString& name);

// Linear families: pitch / interpolation in µm, rounded to the four decimals the window shows.
double linearResolutionUm(EncoderFamily family, std::int32_t interpolation);

// The maximum-speed list the family offers at a resolution (pulses per revolution for the
// rotary families, interpolation for the linear ones), as the window builds it.
QStringList speedEntriesFor(EncoderFamily family, std::int32_t resolution);
// Speed texts are compared without regard to the decimal separator, so a profile saved under
// one number format applies under another.
bool sameSpeedText(const QString& a, const QString& b);
int speedEntryIndex(const QStringList& entries, const QString& text);

// The keys a family's profile has, programming order.
QStringList profileKeys(EncoderFamily family);
// A value as the profile writes it, for messages and the command line ("standard", "90", 2048).
QString profileValueText(const Profile& profile, const QString& key);
bool sameProfileValue(const Profile& a, const Profile& b, const QString& key);

QByteArray writeProfile(const Profile& profile);

struct ProfileReadResult {
    std::optional<Profile> profile;
    QString error;  // set when refused: names the key and what was expected
};

// Reads and checks a whole document. `modelCount` is the number of entries in the edition's
// model list; `connected` the family of the connected encoder (None: not checked).
ProfileReadResult readProfile(const QByteArray& document, int modelCount, EncoderFamily connected,
                              ProfileLanguage lang);
