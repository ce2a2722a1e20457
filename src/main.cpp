#include "accounts/frmlogin.h"
#include "shell/artwork.h"
#include "shell/flow.h"

#include <QApplication>

int main(int argc, char* argv[])
{
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Zelvora"));
    QApplication::setWindowIcon(Artwork::appIcon());
    // Ties the windows to the installed desktop entry, zelvora.desktop.
    QGuiApplication::setDesktopFileName(QStringLiteral("zelvora"));
    // The program ends when no window is loaded, not when none is visible
    // (the login window is only hidden while an account window is open).
    QApplication::setQuitOnLastWindowClosed(false);

    // Loading the login window opens the database; a failure there ends the
    // program before any window shows.
    Flow::showModeless(Flow::load<frmLogin>());
    return QApplication::exec();
}
