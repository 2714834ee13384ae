/*
 * Reads profile documents with a byte cap. readAtMost stops once it has more than the limit.
 * readProfileDevice turns that case into a refusal message in the window's language before any
 * parsing. readProfileFile opens the path and applies kProfileSizeLimit.
 */
#include "profiles/profile_reading.h"

#include <QFile>
#include <QIODevice>

std::optional<QByteArray> readAtMost(QIODevice& device, qint64 limit)
{
    QByteArray data;
    // A pipe delivers in pieces: read until its end, or until one byte more than allowed.
    while (data.size() <= limit) {
        // Asks only for what is left up to limit + 1, e.g. limit 10 with 4 bytes held asks for 7.
        const QByteArray piece = device.read(limit + 1 - data.size());
        // An empty piece ends the loop, at end of input or on a failed read alike.
        if (piece.isEmpty())
            break;
        data += piece;
    }
    if (data.size() > limit)
        return std::nullopt;
    return data;
}

ProfileReadResult readProfileDevice(QIODevice& device, const QString& name, qint64 limit, int modelCount,
                                    EncoderFamily connected, ProfileLanguage lang, QByteArray* read)
{
    const std::optional<QByteArray> document = readAtMost(device, limit);
    // An oversized document is handed back as empty.
    if (read)
        *read = document.value_or(QByteArray());
    if (!document)
        return {std::nullopt, inLanguage(lang, "Profile refused: %1 holds more than %2 bytes, too many for a profile.",
                                         "Profilo rifiutato: %1 contiene più di %2 byte, troppi per un profilo.")
                                  .arg(name)
                                  .arg(limit)};
    return readProfile(*document, modelCount, connected, lang);
}

ProfileReadResult readProfileFile(const QString& path, int modelCount, EncoderFamily connected,
                                  ProfileLanguage lang)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {std::nullopt, inLanguage(lang, "Cannot open the profile %1: %2.", "Impossibile aprire il profilo %1: %2.")
                                  .arg(path, file.errorString())};
    return readProfileDevice(file, path, kProfileSizeLimit, modelCount, connected, lang);
}
