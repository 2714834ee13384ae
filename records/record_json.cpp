#include "records/record_json.h"

#include <QJsonDocument>

namespace records {

namespace {

char hexDigit(unsigned u) { return char(u < 10 ? '0' + u : 'a' + u - 10); }

// A nested object (the values before and after) as the indented writer lays it out at the
// element's second level: its own indented text with every line after the first moved right.
void appendNested(QByteArray& out, const QJsonObject& object)
{
    const QByteArray text = QJsonDocument(object).toJson(QJsonDocument::Indented);
    const qsizetype end = text.endsWith('\n') ? text.size() - 1 : text.size();
    qsizetype from = 0;
    while (from < end) {
        qsizetype newline = text.indexOf('\n', from);
        if (newline < 0 || newline >= end)
            newline = end;
        if (from > 0)
            out.append("        ", 8);
        out.append(text.constData() + from, newline - from);
        if (newline < end)
            out.append('\n');
        from = newline + 1;
    }
}

class Element {
public:
    explicit Element(QByteArray& out) : out_(out) { out_.append("{\n", 2); }
    ~Element() { out_.append("\n    }", 6); }
    void key(const char* name)
    {
        if (!first_)
            out_.append(",\n", 2);
        first_ = false;
        out_.append("        \"", 9);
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
        out_.append(QByteArray::number(value));
    }
    void boolean(const char* name, bool value)
    {
        key(name);
        out_.append(value ? "true" : "false");
    }
    void object(const char* name, const QJsonObject& value)
    {
        key(name);
        appendNested(out_, value);
    }

private:
    QByteArray& out_;
    bool first_ = true;
};

}  // namespace

void appendJsonString(QByteArray& out, QStringView text)
{
    // Written in place: at most six bytes a UTF-16 unit (\uXXXX), and the quotes.
    const qsizetype start = out.size();
    out.resize(start + 2 + 6 * text.size());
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
    out.resize(w - out.constData());
}

void appendRecordElement(QByteArray& out, const Record& r)
{
    // The keys in the order the indented writer puts them: sorted.
    Element e(out);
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
