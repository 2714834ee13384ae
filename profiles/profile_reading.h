// Reading a profile document from a file, a pipe or a device: never more than a profile's size
// limit is read, so endless input (/dev/zero, `yes |`) is refused at once instead of filling
// memory, then the document is checked whole.
#pragma once

#include "profiles/profile.h"

#include <QByteArray>
#include <QString>

#include <optional>

class QIODevice;

// A profile is a few hundred bytes; anything far larger is not one.
inline constexpr qint64 kProfileSizeLimit = 64 * 1024;

// Reads `device` to its end, but never more than limit + 1 bytes: nothing when it holds more
// than `limit`. Holds for pipes and character devices too, whose size is not known beforehand.
std::optional<QByteArray> readAtMost(QIODevice& device, qint64 limit);

// Reads and checks a profile from an open device; `name` names it in messages. `read`, when
// given, receives the document as read (empty when it was too large).
ProfileReadResult readProfileDevice(QIODevice& device, const QString& name, qint64 limit, int modelCount,
                                    EncoderFamily connected, ProfileLanguage lang, QByteArray* read = nullptr);
ProfileReadResult readProfileFile(const QString& path, int modelCount, EncoderFamily connected,
                                  ProfileLanguage lang);
