// The language a person reads the tool in. The window starts in the system's language (app/lang.h);
// a run without a display (--read, --apply, --list-interfaces, --history, a bad option) speaks the
// same language on the terminal. Qt Core only: the command line is answered before any GUI exists.
#pragma once

#include <QString>
#include <QStringList>

#include <span>

// The two-letter lower-case code of the first user-interface language, or empty when the
// platform cannot tell (the C or POSIX locale).
QString systemLanguageCode(const QStringList& uiLanguages);

// What a run without a display speaks: "it" on an Italian system, else "en". Where the system
// cannot tell (a C locale, as scripts and services often have) it is English: the designed
// Italian of the window is for a person at the window.
QString terminalLanguage();

// "it" or "IT".
bool isItalian(const QString& languageCode);

// `en` or `it`, by the language code.
QString textIn(const QString& languageCode, const char* en, const char* it);

// A text composed in English with placeholders %1 and %2, and its Italian with the same ones.
struct TextTranslation {
    const char* english;
    const char* italian;
};
// `text` in Italian when `languageCode` is Italian and one of `table`'s English texts matches it
// whole (what stands at a placeholder is kept, or with `withinPlaceholders` translated the same
// way: a reason composed into a message); otherwise `text` unchanged.
QString translatedText(const QString& text, const QString& languageCode, std::span<const TextTranslation> table,
                       bool withinPlaceholders = false);
