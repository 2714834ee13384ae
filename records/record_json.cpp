/*
 * Writes one record as an element of a JSON array straight into a std::string, byte for byte as
 * Qt's indented writer would lay out toJson(record) one level deeper. appendRecordElement drives
 * Element, which opens the brace when built, puts a comma and line break before every key but the
 * first, and closes the brace when destroyed. Nested before/after objects go through appendObject,
 * appendArray and appendValue, which recurse with the depth one deeper for each level. Every
 * string, key or value, passes through appendJsonString, which escapes it and encodes it to UTF-8
 * in place.
 */
#include "records/record_json.h"

#include <QJsonArray>
#include <QLocale>
#include <QVariant>

#include <charconv>
#include <cmath>

namespace records {

namespace {

// Callers mask to four bits first, so u is 0..15 and maps to lowercase hex.
char hexDigit(unsigned u) { return char(u < 10 ? '0' + u : 'a' + u - 10); }

void appendNumber(std::string& out, qint64 n)
{
    // Any qint64 fits here in decimal (at most 20 characters with the sign), so the conversion
    // cannot run short.
    char text[24];
    const auto [end, ec] = std::to_chars(text, text + sizeof text, n);
    out.append(text, std::size_t(end - text));
}

void appendValue(std::string& out, const QJsonValue& value, int depth);

// Four spaces a level: depth 2 gives eight, depth 3 twelve.
std::string spaces(int depth) { return std::string(std::size_t(4 * depth), ' '); }

// An object or array as the indented writer lays it out at `depth` (its members one deeper).
void appendObject(std::string& out, const QJsonObject& object, int depth)
{
    out.append("{\n", 2);
    const std::string inner = spaces(depth + 1);
    for (auto it = object.begin(); it != object.end(); ++it) {
        // The separator goes before each member but the first, so no comma trails the last.
        if (it != object.begin())
            out.append(",\n", 2);
        out.append(inner);
        appendJsonString(out, it.key());
        out.append(": ", 2);
        appendValue(out, it.value(), depth + 1);
    }
    // An empty object has no member line to end, so it becomes "{", a line break, the indent and
    // "}".
    if (!object.isEmpty())
        out += '\n';
    out.append(spaces(depth));
    out += '}';
}

void appendArray(std::string& out, const QJsonArray& array, int depth)
{
    out.append("[\n", 2);
    const std::string inner = spaces(depth + 1);
    for (qsizetype i = 0; i < array.size(); ++i) {
        if (i > 0)
            out.append(",\n", 2);
        out.append(inner);
        appendValue(out, array.at(i), depth + 1);
    }
    if (!array.isEmpty())
        out += '\n';
    out.append(spaces(depth));
    out += ']';
}

void appendValue(std::string& out, const QJsonValue& value, int depth)
{
    switch (value.type()) {
    case QJsonValue::Null:
    case QJsonValue::Undefined:
        out.append("null", 4);
        break;
    case QJsonValue::Bool:
        out.append(value.toBool() ? "true" : "false");
        break;
    case QJsonValue::Double: {
        // An integer is written as one; a double in its shortest form, and not at all if it is
        // not finite (JSON has no such number).
        const QVariant v = value.toVariant();
        // An integer held as qint64 keeps every digit; going through a double would round values
        // past 2^53.
        if (v.typeId() == QMetaType::LongLong) {
            appendNumber(out, v.toLongLong());
        } else {
            const double d = value.toDouble();
            // Infinity and NaN are written as null.
            out += std::isfinite(d) ? QByteArray::number(d, 'g', QLocale::FloatingPointShortest).toStdString() : std::string("null");
        }
        break;
    }
    case QJsonValue::String:
        appendJsonString(out, value.toString());
        break;
    case QJsonValue::Array:
        appendArray(out, value.toArray(), depth);
        break;
    case QJsonValue::Object:
        appendObject(out, value.toObject(), depth);
        break;
    }
}

class Element {
public:
    // Because the destructor writes the closing brace at four spaces, the element is finished
    // exactly when appendRecordElement's Element goes out of scope.
    explicit Element(std::string& out) : out_(out) { out_.append("{\n", 2); }
    ~Element() { out_.append("\n    }", 6); }
    void key(const char* name)
    {
        if (!first_)
            out_.append(",\n", 2);
        first_ = false;
        // Members of the element sit at depth 2, eight spaces in.
        out_.append("        \"", 9);
        // The name is appended without escaping; every caller passes a fixed literal of plain
        // characters.
        out_.append(name);
        out_.append("\": ", 3);
    }
    void string(const char* name, const QString& value)
    {
        key(name);
        appendJsonString(out_, value);
    }
    void number(const char* name, qint64 value)
    {
        key(name);
        appendNumber(out_, value);
    }
    void boolean(const char* name, bool value)
    {
        key(name);
        out_.append(value ? "true" : "false");
    }
    void object(const char* name, const QJsonObject& value)
    {
        key(name);
        // Depth 2 puts the nested object's members at twelve spaces and its closing brace at
        // eight.
        appendObject(out_, value, 2);
    }

private:
    std::string& out_;
    bool first_ = true;
};

}  // namespace

void appendJsonString(std::string& out, QStringView text)
{
    // Written in place: at most six bytes a UTF-16 unit (\uXXXX), and the quotes.
    const std::size_t start = out.size();
    // Room for the worst case is made first, so the pointer stays valid while writing; ten units
    // reserve 62 bytes, and the excess is cut off at the end.
    out.resize(start + 2 + 6 * std::size_t(text.size()));
    char* w = out.data() + start;
    *w++ = '"';
    auto unitEscape = [&w](char16_t u) {
        *w++ = '\\';
        *w++ = 'u';
        *w++ = hexDigit(u >> 12);
        *w++ = hexDigit((u >> 8) & 0xf);
        *w++ = hexDigit((u >> 4) & 0xf);
        *w++ = hexDigit(u & 0xf);
    };
    const char16_t* p = text.utf16();
    const char16_t* const end = p + text.size();
    while (p != end) {
        const char16_t u = *p++;
        // Printable ASCII other than the quote and the backslash is copied as it is.
        if (u < 0x80) {
            if (u >= 0x20 && u != '"' && u != '\\') {
                *w++ = char(u);
                continue;
            }
            switch (u) {
            case '"': *w++ = '\\'; *w++ = '"'; break;
            case '\\': *w++ = '\\'; *w++ = '\\'; break;
            case '\b': *w++ = '\\'; *w++ = 'b'; break;
            case '\f': *w++ = '\\'; *w++ = 'f'; break;
            case '\n': *w++ = '\\'; *w++ = 'n'; break;
            case '\r': *w++ = '\\'; *w++ = 'r'; break;
            case '\t': *w++ = '\\'; *w++ = 't'; break;
            default: unitEscape(u);
            }
        } else if (u < 0x800) {
            *w++ = char(0xc0 | (u >> 6));
            *w++ = char(0x80 | (u & 0x3f));
        } else if (!QChar::isSurrogate(u)) {
            *w++ = char(0xe0 | (u >> 12));
            *w++ = char(0x80 | ((u >> 6) & 0x3f));
            *w++ = char(0x80 | (u & 0x3f));
        } else if (QChar::isHighSurrogate(u) && p != end && QChar::isLowSurrogate(*p)) {
            // A valid pair also consumes the low surrogate and becomes four UTF-8 bytes: U+1F600
            // gives F0 9F 98 80.
            const char32_t c = QChar::surrogateToUcs4(u, *p++);
            *w++ = char(0xf0 | (c >> 18));
            *w++ = char(0x80 | ((c >> 12) & 0x3f));
            *w++ = char(0x80 | ((c >> 6) & 0x3f));
            *w++ = char(0x80 | (c & 0x3f));
        } else {
            unitEscape(u);
        }
    }
    *w++ = '"';
    // Trims the buffer to the bytes actually written.
    out.resize(std::size_t(w - out.data()));
}

void appendRecordElement(std::string& out, const Record& r)
{
    // The keys in the order the indented writer puts them: sorted.
    Element e(out);
    // Element does no sorting: a new field must be called in its alphabetical place among these,
    // or the output stops matching the indented writer.
    e.object("after", r.after);
    e.object("before", r.before);
    e.number("durationMs", r.durationMs);
    e.string("edition", r.station.edition);
    e.string("family", r.family);
    e.string("id", r.id);
    e.string("interface", r.interfaceDescription);
    e.string("interfaceSerial", r.interfaceSerial);
    e.number("model", r.modelEntry);
    e.string("operation", r.operation);
    e.string("operator", r.station.operatorName);
    e.string("profile", r.profileName);
    e.string("profileSha256", r.profileSha256);
    // Left out entirely when the time is invalid, as sourceId is below when empty.
    if (r.received.isValid())
        e.string("received", storedTime(r.received));
    e.string("serial", r.encoderSerial);
    e.boolean("serialCut", r.serialCut);
    if (!r.sourceId.isEmpty())
        e.string("sourceId", r.sourceId);
    e.string("station", r.station.station);
    e.string("time", storedTime(r.timeUtc));
    e.string("toolVersion", r.station.toolVersion);
    e.number("utcOffset", r.utcOffsetSeconds);
    e.string("verdict", verdictName(r.verdict));
    e.string("verdictDetail", r.verdictDetail);
}

}  // namespace records
