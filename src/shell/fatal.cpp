// SPDX-License-Identifier: GPL-3.0-or-later
#include "shell/fatal.h"

#include "shell/flow.h"
#include "shell/messagebox.h"
#include "shell/modphone.h"
#include "store/store.h"

#include <QApplication>

#include <cstdio>
#include <unistd.h>

namespace {

void showAndExit(const QString& description)
{
    // A failure while one window unloads and the next loads leaves no window
    // loaded; ending the program then would close this box before it is read.
    Flow::setEndHandler([] {});
    if (modPhone.DbConnection)
        modPhone.DbConnection->close();
    if (qobject_cast<QApplication*>(QCoreApplication::instance()))
        MessageBox::show(nullptr, description, MessageBox::Critical, MessageBox::Ok,
                         QStringLiteral("Zelvora"));
    else
        std::fprintf(stderr, "%s\n", description.toLocal8Bit().constData());
    std::fflush(nullptr);
    // Leave at once: the state that failed must not run any further code.
    ::_exit(1);
}

FatalHandler& current()
{
    static FatalHandler handler = showAndExit;
    return handler;
}

} // namespace

void fatalError(const QString& description)
{
    // A failure while the message of an earlier one is showing is not shown
    // again.
    static bool inside = false;
    if (inside)
        return;
    inside = true;
    current()(description);
    inside = false;
}

FatalHandler setFatalHandler(FatalHandler handler)
{
    FatalHandler previous = std::move(current());
    current() = handler ? std::move(handler) : FatalHandler(showAndExit);
    return previous;
}
