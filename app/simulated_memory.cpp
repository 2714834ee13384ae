#include "app/simulated_memory.h"

#include "app/command_line.h"
#include "sim/demo_encoder.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSaveFile>

#include <cstdlib>
#include <set>

namespace {

constexpr const char* kFormat = "encoder-setup simulated encoder";
constexpr int kVersion = 1;
const char* const kKeys[] = {"format", "version", "serial", "pulseWidth", "spi"};

template <std::size_t N>
bool fromHex(const QJsonValue& value, std::array<std::uint8_t, N>& out)
{
    if (!value.isString())
        return false;
    const QString text = value.toString();
    if (text.size() != qsizetype(2 * N))
        return false;
    for (const QChar c : text)
        if (!((c >= QLatin1Char('0') && c <= QLatin1Char('9')) || (c >= QLatin1Char('A') && c <= QLatin1Char('F')) ||
              (c >= QLatin1Char('a') && c <= QLatin1Char('f'))))
            return false;
    const QByteArray bytes = QByteArray::fromHex(text.toLatin1());
    if (bytes.size() != qsizetype(N))
        return false;
    for (std::size_t i = 0; i < N; ++i)
        out[i] = std::uint8_t(bytes[qsizetype(i)]);
    return true;
}

template <std::size_t N>
QString toHex(const std::array<std::uint8_t, N>& bytes)
{
    return QString::fromLatin1(
        QByteArray(reinterpret_cast<const char*>(bytes.data()), qsizetype(N)).toHex().toUpper());
}

QString absoluteEnv(const char* name)
{
    const QString value = QString::fromLocal8Bit(qgetenv(name));
    return QDir::isAbsolutePath(value) ? value : QString();
}

}  // namespace

SimulatedMemory memoryOf(sim::DemoEncoder& encoder)
{
    return {encoder.pwm().savedImage(), encoder.spi().storedImage()};
}

void powerUpWith(sim::DemoEncoder& encoder, const SimulatedMemory& memory)
{
    encoder.pwm().powerUpWith(memory.pulseWidth);
    encoder.spi().powerUpWith(memory.spi);
}

MemoryReading readMemory(const QByteArray& bytes, const QString& serial, const QString& path)
{
    MemoryReading result;
    const auto refuse = [&](const QString& why) {
        result.error = QStringLiteral("%1: %2").arg(path, why);
        return result;
    };
    if (bytes.size() > kMostMemoryFileBytes)
        return refuse(QStringLiteral("larger than %1 bytes").arg(kMostMemoryFileBytes));
    QJsonParseError parseError{};
    const QJsonDocument document = QJsonDocument::fromJson(bytes, &parseError);
    if (parseError.error != QJsonParseError::NoError)
        return refuse(QStringLiteral("not JSON (%1 at byte %2)").arg(parseError.errorString()).arg(parseError.offset));
    if (!document.isObject())
        return refuse(QStringLiteral("not a JSON object"));
    const QJsonObject object = document.object();
    for (auto it = object.begin(); it != object.end(); ++it) {
        bool known = false;
        for (const char* key : kKeys)
            known = known || it.key() == QLatin1String(key);
        if (!known)
            return refuse(QStringLiteral("unknown key \"%1\"").arg(it.key().left(40)));
    }
    for (const char* key : kKeys)
        if (!object.contains(QLatin1String(key)))
            return refuse(QStringLiteral("no \"%1\"").arg(QLatin1String(key)));
    if (object.value(QLatin1String("format")).toString() != QLatin1String(kFormat))
        return refuse(QStringLiteral("\"format\" is not \"%1\"").arg(QLatin1String(kFormat)));
    const QJsonValue version = object.value(QLatin1String("version"));
    if (!version.isDouble() || version.toDouble() != kVersion)
        return refuse(QStringLiteral("\"version\" is not %1").arg(kVersion));
    if (!object.value(QLatin1String("serial")).isString() || object.value(QLatin1String("serial")).toString() != serial)
        return refuse(QStringLiteral("\"serial\" is not \"%1\"").arg(serial));
    SimulatedMemory memory;
    if (!fromHex(object.value(QLatin1String("pulseWidth")), memory.pulseWidth))
        return refuse(QStringLiteral("\"pulseWidth\" is not %1 hexadecimal digits").arg(2 * memory.pulseWidth.size()));
    if (!fromHex(object.value(QLatin1String("spi")), memory.spi))
        return refuse(QStringLiteral("\"spi\" is not %1 hexadecimal digits").arg(2 * memory.spi.size()));
    result.memory = memory;
    return result;
}

QByteArray writeMemory(const SimulatedMemory& memory, const QString& serial)
{
    QJsonObject object;
    object.insert(QLatin1String("format"), QLatin1String(kFormat));
    object.insert(QLatin1String("version"), kVersion);
    object.insert(QLatin1String("serial"), serial);
    object.insert(QLatin1String("pulseWidth"), toHex(memory.pulseWidth));
    object.insert(QLatin1String("spi"), toHex(memory.spi));
    return QJsonDocument(object).toJson(QJsonDocument::Indented);
}

QString memoryFileName(const QString& serial)
{
    QString name = QStringLiteral("serial-");
    for (const char c : serial.toUtf8()) {
        if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'))
            name += QLatin1Char(c);
        else
            name += QStringLiteral("%%1").arg(unsigned(static_cast<unsigned char>(c)), 2, 16, QLatin1Char('0')).toUpper();
    }
    return name + QStringLiteral(".json");
}

MemoryFolder memoryFolder()
{
    QString base = absoluteEnv("XDG_STATE_HOME");
    if (base.isEmpty()) {
        const QString home = absoluteEnv("HOME");
        if (home.isEmpty())
            return {{}, QStringLiteral("neither XDG_STATE_HOME nor HOME names an absolute folder")};
        base = home + QStringLiteral("/.local/state");
    }
    const QString folder = base + QStringLiteral("/encoder-setup/simulated");
    if (!QDir().mkpath(folder) || !QFileInfo(folder).isWritable())
        return {{}, QStringLiteral("cannot create or write the folder %1").arg(folder)};
    return {folder, {}};
}

SimulatedMemoryKeeper::SimulatedMemoryKeeper(const QStringList& serials,
                                             std::vector<std::shared_ptr<sim::DemoEncoder>> encoders, bool reset,
                                             std::FILE* err)
    : err_(err)
{
    const MemoryFolder folder = memoryFolder();
    if (!folder.error.isEmpty()) {
        say(QStringLiteral("the simulated encoders remember nothing after this run: %1.").arg(folder.error));
        return;
    }
    folder_ = folder.path;
    if (reset) {
        QDir dir(folder_);
        for (const QString& name : dir.entryList({QStringLiteral("serial-*")}, QDir::Files | QDir::System | QDir::Hidden))
            if (!dir.remove(name))
                say(QStringLiteral("--simulate-reset: cannot remove %1.").arg(dir.filePath(name)));
    }
    std::set<QString> seen;
    for (qsizetype i = 0; i < serials.size() && std::size_t(i) < encoders.size(); ++i) {
        Entry entry{serials[i], encoders[std::size_t(i)], memoryOf(*encoders[std::size_t(i)]), false};
        // Interfaces that share a serial number share nothing else: the first one keeps the file.
        if (!seen.insert(entry.serial).second) {
            entries_.push_back(entry);
            continue;
        }
        const QString path = folder_ + QLatin1Char('/') + memoryFileName(entry.serial);
        const QFileInfo info(path);
        entry.keep = true;
        if (info.exists() || info.isSymLink()) {
            QString error;
            std::optional<SimulatedMemory> memory;
            QFile file(path);
            // A FIFO or a device would block or never end: only a plain file is read.
            if (!info.isFile())
                error = QStringLiteral("%1: not a plain file").arg(path);
            else if (!file.open(QIODevice::ReadOnly))
                error = QStringLiteral("%1: %2").arg(path, file.errorString());
            else {
                const MemoryReading reading = readMemory(file.read(kMostMemoryFileBytes + 1), entry.serial, path);
                error = reading.error;
                memory = reading.memory;
            }
            if (memory) {
                powerUpWith(*entry.encoder, *memory);
                entry.atStart = *memory;
            } else {
                entry.keep = false;
                say(QStringLiteral("%1; refused whole: the simulated encoder of interface \"%2\" starts with its "
                                   "factory settings, and the file is left as it is (--simulate-reset forgets it).")
                        .arg(error, entry.serial));
            }
        }
        entries_.push_back(entry);
    }
}

SimulatedMemoryKeeper::~SimulatedMemoryKeeper() { store(); }

void SimulatedMemoryKeeper::store()
{
    if (stored_ || folder_.isEmpty())
        return;
    stored_ = true;
    for (const Entry& entry : entries_) {
        if (!entry.keep)
            continue;
        const SimulatedMemory now = memoryOf(*entry.encoder);
        if (now == entry.atStart)
            continue;
        const QString path = folder_ + QLatin1Char('/') + memoryFileName(entry.serial);
        QDir().mkpath(folder_);
        QSaveFile file(path);
        const QByteArray bytes = writeMemory(now, entry.serial);
        if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.commit())
            say(QStringLiteral("cannot store what the simulated encoder of interface \"%1\" saved in %2: %3.")
                    .arg(entry.serial, path, file.errorString()));
    }
}

void SimulatedMemoryKeeper::say(const QString& text)
{
    if (err_)
        std::fprintf(err_, "%s: %s\n", kProgramName, text.toLocal8Bit().constData());
}
