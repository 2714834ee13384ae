// Qt's own texts (file dialogs, standard buttons, the fields' context menus) in the window's
// language: Qt's catalogs as the distribution ships them (Debian: qt6-translations-l10n),
// installed process-wide and switched with the window's language.
#pragma once

#include <QString>

// The folder Qt's catalogs are read from: Qt's own translations folder unless a test set one
// (empty: Qt's own again). Setting it drops the catalog installed from the previous folder.
QString qtTranslationsFolder();
void setQtTranslationsFolder(const QString& folder);

// Shows Qt's texts in the language of `code` ("it", "IT", ...): English, Qt's own, needs no
// catalog; any other language replaces the catalog installed before. Returns false when that
// language's catalog cannot be loaded: Qt's texts are then English. Not logged: the package
// depends on the catalogs, and a headless run's log lines are its reasons for failing.
bool useQtTranslations(const QString& code);
