#include "app/terminal_language.h"

#include <QLocale>
#include <QRegularExpression>

QString systemLanguageCode(const QStringList& uiLanguages)
{
    if (uiLanguages.isEmpty())
        return {};
    const QString first = uiLanguages.front();
    if (first.isEmpty() || first == QLatin1String("C") || first == QLatin1String("POSIX") ||
        first.startsWith(QLatin1String("C.")))
        return {};
    const QString language = first.section(QLatin1Char('-'), 0, 0).section(QLatin1Char('_'), 0, 0);
    if (language.size() < 2)
        return {};
    return language.left(2).toLower();
}

QString terminalLanguage()
{
    return isItalian(systemLanguageCode(QLocale::system().uiLanguages())) ? QStringLiteral("it")
                                                                          : QStringLiteral("en");
}

bool isItalian(const QString& languageCode)
{
    return languageCode.compare(QLatin1String("it"), Qt::CaseInsensitive) == 0;
}

QString textIn(const QString& languageCode, const char* en, const char* it)
{
    return QString::fromUtf8(isItalian(languageCode) ? it : en);
}

namespace {
// The English text with its placeholders as captures. The text between them is escaped piece
// by piece: escaping the whole text first would escape the placeholders' "%" too.
QRegularExpression patternOf(const char* english)
{
    static const QRegularExpression placeholder(QStringLiteral("%[1-9]"));
    const QStringList pieces = QString::fromUtf8(english).split(placeholder);
    QStringList escaped;
    for (const QString& piece : pieces)
        escaped << QRegularExpression::escape(piece);
    // The shortest text at each placeholder: a reason after ": " may hold ": " itself.
    return QRegularExpression(QLatin1Char('^') + escaped.join(QLatin1String("(.*?)")) + QLatin1Char('$'),
                              QRegularExpression::DotMatchesEverythingOption);
}
}  // namespace

QString translatedText(const QString& text, const QString& languageCode, std::span<const TextTranslation> table,
                       bool withinPlaceholders)
{
    if (!isItalian(languageCode))
        return text;
    for (const TextTranslation& t : table) {
        const QRegularExpressionMatch m = patternOf(t.english).match(text);
        if (!m.hasMatch())
            continue;
        // One pass, so that a "%2" inside what stood at %1 stays as it was.
        const QString italian = QString::fromUtf8(t.italian);
        QString out;
        for (qsizetype i = 0; i < italian.size(); ++i) {
            const int n = i + 1 < italian.size() && italian[i] == QLatin1Char('%') ? italian[i + 1].digitValue() : -1;
            if (n >= 1 && n <= m.lastCapturedIndex()) {
                out += withinPlaceholders ? translatedText(m.captured(n), languageCode, table, true) : m.captured(n);
                ++i;
            } else {
                out += italian[i];
            }
        }
        return out;
    }
    return text;
}
