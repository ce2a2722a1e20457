// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/startup.h"

#include "accounts/frmlogin.h"
#include "app/controller.h"
#include "shell/artwork.h"
#include "shell/coredumps.h"
#include "shell/fatal.h"
#include "shell/flow.h"
#include "shell/modphone.h"

#include <QApplication>
#include <QLibraryInfo>
#include <QLocale>
#include <QTranslator>

namespace StartUp {

bool loadQtTranslations()
{
    // The system locale, not the default one: the desktop's language
    // (LANGUAGE, LC_ALL, LC_MESSAGES, LANG) decides.
    auto* translator = new QTranslator(QCoreApplication::instance());
    if (!translator->load(QLocale::system(), QStringLiteral("qtbase"), QStringLiteral("_"),
                          QLibraryInfo::path(QLibraryInfo::TranslationsPath))) {
        delete translator;
        return false;
    }
    return QCoreApplication::installTranslator(translator);
}

} // namespace StartUp

bool startUp()
{
    QString error;
    if (!StartUp::disableCoreDumps(&error)) {
        fatalError(error);
        return false;
    }
    Controller::install();
    // Loading the login window opens the database; a failure there ends the
    // program before any window shows.
    frmLogin* login = Flow::load<frmLogin>();
    if (!modPhone.DbConnection) {
        Flow::unload(login);
        return false;
    }
    Flow::showModeless(login);
    return true;
}

int startProgram(int argc, char* argv[])
{
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Zelvora"));
    QApplication::setWindowIcon(Artwork::appIcon());
    // Ties the windows to the installed desktop entry, zelvora.desktop.
    QGuiApplication::setDesktopFileName(QStringLiteral("zelvora"));
    // The program ends when no window is loaded, not when none is visible
    // (the login window is only hidden while an account window is open).
    QApplication::setQuitOnLastWindowClosed(false);
    // Before any window, so that even a fatal message at the start has its
    // button in the desktop's language.
    StartUp::loadQtTranslations();
    if (!startUp())
        return 1;
    return QApplication::exec();
}
