#include "profiles/json_keys.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QSet>

#include <vector>

namespace {

bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// The text of a JSON string literal, escapes resolved as the reader resolves them.
QString decoded(const QByteArray& literal)
{
    return QJsonDocument::fromJson('[' + literal + ']').array().at(0).toString();
}

}  // namespace

std::optional<RepeatedKey> firstRepeatedKey(const QByteArray& document)
{
    // One entry per open bracket: the keys seen so far when it is an object.
    struct Open {
        bool object;
        QSet<QString> keys;
    };
    std::vector<Open> open;
    const qsizetype n = document.size();
    for (qsizetype i = 0; i < n; ++i) {
        const char c = document[i];
        if (c == '{' || c == '[') {
            open.push_back({c == '{', {}});
        } else if (c == '}' || c == ']') {
            if (!open.empty())
                open.pop_back();
        } else if (c == '"') {
            const qsizetype start = i;
            for (++i; i < n && document[i] != '"'; ++i)
                if (document[i] == '\\')
                    ++i;
            if (open.empty() || !open.back().object)
                continue;
            qsizetype next = i + 1;
            while (next < n && isSpace(document[next]))
                ++next;
            if (next >= n || document[next] != ':')
                continue;  // a value, not a key
            const QString key = decoded(document.mid(start, i + 1 - start));
            QSet<QString>& keys = open.back().keys;
            if (keys.contains(key))
                return RepeatedKey{key, start};
            keys.insert(key);
        }
    }
    return std::nullopt;
}
