// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>

#include <functional>

// The program's one way to end on a failure it does not handle itself: the
// handler closes the connection, shows the description in a message box and
// ends the process with a non-zero status. Nothing is thrown, so no exception
// ever crosses Qt's event loop. Tests replace the handler; if a replacement
// returns, the failing operation returns its empty result. (The admin tool
// gives its stores a handler of its own and never comes here.)
using FatalHandler = std::function<void(const QString& description)>;

void fatalError(const QString& description);
// Returns the handler it replaces.
FatalHandler setFatalHandler(FatalHandler handler);
