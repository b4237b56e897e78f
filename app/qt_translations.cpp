/*
 * Installs Qt's own qtbase translation for the system locale, read from Qt's translations folder;
 * under the C locale, or when loading or installing fails, it deletes the translator and returns
 * false.
 */
#include "app/qt_translations.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QLocale>
#include <QTranslator>

namespace orvik {

bool installQtTranslations(QCoreApplication& app)
{
    auto* translator = new QTranslator(&app);
    const QString folder = QLibraryInfo::path(QLibraryInfo::TranslationsPath);
    if (QLocale().language() != QLocale::C
        && translator->load(QLocale(), QStringLiteral("qtbase"), QStringLiteral("_"), folder)
        && app.installTranslator(translator))
        return true;
    delete translator;
    return false;
}

} // namespace orvik
