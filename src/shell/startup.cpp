#include "shell/startup.h"

#include "accounts/frmlogin.h"
#include "shell/artwork.h"
#include "shell/fatal.h"
#include "shell/flow.h"
#include "shell/modphone.h"

#include <QApplication>

#include <cerrno>
#include <cstring>
#include <sys/prctl.h>
#include <sys/resource.h>

namespace StartUp {

bool disableCoreDumps(QString* error)
{
    const rlimit none{0, 0};
    if (::setrlimit(RLIMIT_CORE, &none) != 0) {
        *error = QStringLiteral("No se pueden desactivar los volcados de memoria: %1")
                     .arg(QString::fromLocal8Bit(std::strerror(errno)));
        return false;
    }
    if (::prctl(PR_SET_DUMPABLE, 0, 0, 0, 0) != 0) {
        *error = QStringLiteral("No se puede proteger la memoria del programa: %1")
                     .arg(QString::fromLocal8Bit(std::strerror(errno)));
        return false;
    }
    return true;
}

} // namespace StartUp

bool startUp()
{
    QString error;
    if (!StartUp::disableCoreDumps(&error)) {
        fatalError(error);
        return false;
    }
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
    if (!startUp())
        return 1;
    return QApplication::exec();
}
