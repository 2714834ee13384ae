/*
 * Translates the window's texts by walking every label, button and combo-box entry under the root
 * widget. Each is handled as a TextSlot that carries its text, its remembered key and shown text,
 * and a writer. setLanguage maps each current text back to a key with keyOf: first the memory
 * stored on the widget or item, then the previous dictionary's reverse index, then whether the
 * text is itself a key. It then writes the new translation together with fresh memory.
 * Dictionaries come from tab-separated resources loaded at construction, when the design keys are
 * also collected.
 */
#include "app/lang.h"

#include "app/qt_translations.h"
#include "app/terminal_language.h"

#include <QAbstractButton>
#include <QComboBox>
#include <QFile>
#include <QLabel>
#include <QTextStream>
#include <QVariant>
#include <QWidget>

#include <functional>

namespace {

// What a text was last translated from, and what it then showed: lets a control whose text two
// keys share (English "No error") return to its own key.
constexpr const char* kKeyProperty = "_langKey";
constexpr const char* kShownProperty = "_langShown";
// Combo-box entries have no properties, so they keep the same memory as item data under these
// roles.
constexpr int kKeyRole = Qt::UserRole + 100;
constexpr int kShownRole = Qt::UserRole + 101;

// Every text that takes part in a language switch, with its memory.
struct TextSlot {
    QString text;
    QString key;
    QString shown;
    std::function<void(const QString& text, const QString& key, const QString& shown)> write;
};

template <class F>
void forEachText(QWidget* root, F&& visit)
{
    auto widgetSlot = [](QWidget* w, QString text, auto setText) {
        TextSlot s;
        s.text = std::move(text);
        s.key = w->property(kKeyProperty).toString();
        s.shown = w->property(kShownProperty).toString();
        // A null t leaves the displayed text alone but still overwrites the memory, so empty key
        // and shown values erase it.
        s.write = [w, setText](const QString& t, const QString& k, const QString& shown) {
            if (!t.isNull())
                setText(t);
            w->setProperty(kKeyProperty, k);
            w->setProperty(kShownProperty, shown);
        };
        return s;
    };
    for (QLabel* l : root->findChildren<QLabel*>())
        visit(widgetSlot(l, l->text(), [l](const QString& t) { l->setText(t); }));
    for (QAbstractButton* b : root->findChildren<QAbstractButton*>())
        visit(widgetSlot(b, b->text(), [b](const QString& t) { b->setText(t); }));
    for (QComboBox* c : root->findChildren<QComboBox*>()) {
        for (int i = 0; i < c->count(); ++i) {
            TextSlot s;
            s.text = c->itemText(i);
            s.key = c->itemData(i, kKeyRole).toString();
            s.shown = c->itemData(i, kShownRole).toString();
            s.write = [c, i](const QString& t, const QString& k, const QString& shown) {
                if (!t.isNull())
                    c->setItemText(i, t);  // keeps the selection and runs no handler
                c->setItemData(i, k, kKeyRole);
                c->setItemData(i, shown, kShownRole);
            };
            visit(s);
        }
    }
}

}  // namespace

TLang::TLang(QWidget* root) : QObject(root), root_(root)
{
    load(QStringLiteral("EN"), QStringLiteral(":/lang/EN.tsv"));
    load(QStringLiteral("IT"), QStringLiteral(":/lang/IT.tsv"));
    // Runs before any setLanguage, so the collected texts are the design texts; a text counts as a
    // key when any loaded dictionary has it as one.
    forEachText(root_, [this](const TextSlot& s) {
        if (isKey(s.text))
            designKeys_.insert(s.text);
    });
}

void TLang::load(const QString& code, const QString& resource)
{
    QFile file(resource);
    // A resource that cannot be opened leaves no dictionary for its code, so setLanguage with that
    // code shows the keys.
    if (!file.open(QIODevice::ReadOnly))
        return;
    Dictionary d;
    QTextStream in(&file);
    in.setEncoding(QStringConverter::Utf8);
    while (!in.atEnd()) {
        const QString line = in.readLine();
        if (line.startsWith(QLatin1Char('#')))
            continue;
        const qsizetype tab = line.indexOf(QLatin1Char('\t'));
        // Skips lines with no tab or with a tab in first position; for example "\tX" gives tab 0
        // and is dropped. An empty text after the tab is kept.
        if (tab <= 0)
            continue;
        const QString key = line.left(tab);
        const QString text = line.mid(tab + 1);
        // A duplicate key keeps the last line's text, while keysByText gathers every key of a text
        // in file order.
        d.byKey.insert(key, text);
        d.keysByText[text].append(key);
    }
    dictionaries_.insert(code.toUpper(), std::move(d));
}

const TLang::Dictionary* TLang::dictionary(const QString& code) const
{
    auto it = dictionaries_.constFind(code.toUpper());
    return it == dictionaries_.constEnd() ? nullptr : &it.value();
}

bool TLang::hasDictionary(const QString& code) const
{
    return dictionary(code) != nullptr;
}

bool TLang::isKey(const QString& text) const
{
    for (const Dictionary& d : dictionaries_)
        if (d.byKey.contains(text))
            return true;
    return false;
}

QString TLang::translate(const QString& key) const
{
    // applied_ stays false until setLanguage finds a dictionary, so until then every key comes
    // back unchanged, even though "EN" and "IT" are loaded.
    const Dictionary* d = applied_ ? dictionary(code_) : nullptr;
    return d ? d->byKey.value(key, key) : key;
}

QString TLang::keyOf(const QString& text, const QString& rememberedKey,
                     const QString& rememberedShown, const Dictionary* previous) const
{
    // The remembered key wins only while the text is still what was last written; a text that the
    // program changed since then falls through to the lookups.
    if (!rememberedKey.isEmpty() && text == rememberedShown)
        return rememberedKey;
    if (previous) {
        const QStringList keys = previous->keysByText.value(text);
        // Two keys can share a translation; a key some control was designed with wins.
        for (const QString& k : keys)
            if (designKeys_.contains(k))
                return k;
        if (!keys.isEmpty())
            return keys.front();
    }
    // An empty result makes setLanguage clear the memory and leave the text as it is.
    return isKey(text) ? text : QString();
}

void TLang::setLanguage(const QString& code)
{
    const Dictionary* previous = applied_ ? dictionary(code_) : nullptr;
    const Dictionary* next = dictionary(code);
    forEachText(root_, [&](const TextSlot& s) {
        if (s.text.isEmpty())
            return;
        const QString key = keyOf(s.text, s.key, s.shown, previous);
        if (key.isEmpty()) {
            s.write(QString(), QString(), QString());  // written by the logic: stays as it is
            return;
        }
        const QString shown = next ? next->byKey.value(key, key) : key;
        s.write(shown, key, shown);
    });
    // code_ is stored even without a dictionary, so language() reports the code asked for while
    // translate returns keys.
    code_ = code;
    applied_ = next != nullptr;
    // Qt's own dialogs follow: a code without a dictionary shows the design texts, with Qt's
    // texts in English as the tool's own dialogs are then.
    useQtTranslations(applied_ ? code : QStringLiteral("en"));
}

QString TLang::systemLanguageCode(const QStringList& uiLanguages)
{
    // The :: prefix calls the free function of that name rather than this static member.
    return ::systemLanguageCode(uiLanguages);
}
