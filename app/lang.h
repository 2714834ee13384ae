// The translation component: dictionaries keyed by the design texts of the controls, and the
// current language code. Labels, buttons, check boxes and list entries under the root widget
// take part; the window caption does not.
#pragma once

#include <QHash>
#include <QObject>
#include <QSet>
#include <QString>
#include <QStringList>

#include <vector>

class QWidget;

class TLang : public QObject {
public:
    // Loads the "EN" and "IT" dictionaries of the window's design. The designed code is "it";
    // no translation is applied until setLanguage.
    explicit TLang(QWidget* root);

    // Reverts every text that shows a translation of the previous dictionary (or is a key) to
    // its key, then shows every key of the new dictionary translated. A code without a
    // dictionary leaves the keys, that is the design texts. Qt's own texts (file dialogs,
    // standard buttons) switch with it (app/qt_translations.h).
    void setLanguage(const QString& code);
    // The current code as it was set ("en" from the system, "EN" from a flag).
    QString language() const { return code_; }

    bool hasDictionary(const QString& code) const;
    // The translation of `key` in the current dictionary; the key itself when it has none.
    QString translate(const QString& key) const;

    // The two-letter lower-case code of the first user-interface language, or empty when the
    // platform cannot tell (the C or POSIX locale).
    static QString systemLanguageCode(const QStringList& uiLanguages);

private:
    struct Dictionary {
        QHash<QString, QString> byKey;
        QHash<QString, QStringList> keysByText;  // in file order
    };
    const Dictionary* dictionary(const QString& code) const;
    void load(const QString& code, const QString& resource);
    bool isKey(const QString& text) const;
    // The key a text stands for, or empty when the text takes no part.
    QString keyOf(const QString& text, const QString& rememberedKey, const QString& rememberedShown,
                  const Dictionary* previous) const;

    QWidget* root_;
    QString code_ = QStringLiteral("it");
    bool applied_ = false;  // the texts show the dictionary of code_
    QHash<QString, Dictionary> dictionaries_;  // by upper-case code
    QSet<QString> designKeys_;                 // keys that some control was designed with
};
