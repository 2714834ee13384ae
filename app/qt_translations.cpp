#include "app/qt_translations.h"

#include <QCoreApplication>
#include <QLibraryInfo>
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
    // The next language switch reads the new folder.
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
    if (!next->load(QStringLiteral("qt_") + language, qtTranslationsFolder()))
        return false;
    QCoreApplication::installTranslator(next.get());
    current.translator = std::move(next);
    current.language = language;
    return true;
}
