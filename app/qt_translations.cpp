#include "app/qt_translations.h"

#include "link/log_sink.h"

#include <QCoreApplication>
#include <QDir>
#include <QLibraryInfo>
#include <QSet>
#include <QTranslator>

#include <memory>

namespace {

QString& folderOverride()
{
    static QString folder;
    return folder;
}

// Kept apart from any other translator: only the one installed here is ever removed.
struct Installed {
    std::unique_ptr<QTranslator> translator;
    QString language;
    QSet<QString> reported;  // languages whose missing catalog was logged
};
Installed& installed()
{
    static Installed i;
    return i;
}

}  // namespace

QString qtTranslationsFolder()
{
    return folderOverride().isEmpty() ? QLibraryInfo::path(QLibraryInfo::TranslationsPath)
                                      : folderOverride();
}

void setQtTranslationsFolder(const QString& folder)
{
    folderOverride() = folder;
    // The next language switch reads the new folder, and reports afresh what it lacks.
    Installed& current = installed();
    if (current.translator)
        QCoreApplication::removeTranslator(current.translator.get());
    current = Installed{};
}

bool useQtTranslations(const QString& code)
{
    const QString language = code.toLower();
    Installed& current = installed();
    if (current.translator && current.language == language)
        return true;
    if (current.translator) {
        QCoreApplication::removeTranslator(current.translator.get());
        current.translator.reset();
    }
    if (language.isEmpty() || language == QLatin1String("en"))
        return true;
    // "qt_<code>" is Qt's catalog of catalogs: it pulls in qtbase_<code> and the others.
    auto next = std::make_unique<QTranslator>();
    if (!next->load(QStringLiteral("qt_") + language, qtTranslationsFolder())) {
        if (!current.reported.contains(language)) {
            current.reported.insert(language);
            logLine("Qt's own texts for \"" + language.toStdString() + "\" not found in " +
                    QDir::toNativeSeparators(qtTranslationsFolder()).toStdString() +
                    " (package qt6-translations-l10n): file dialogs and standard buttons stay "
                    "in English.");
        }
        return false;
    }
    QCoreApplication::installTranslator(next.get());
    current.translator = std::move(next);
    current.language = language;
    return true;
}
