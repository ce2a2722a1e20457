// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// The start of the program, out of main() so that tests can run it.
namespace StartUp {

// Installs Qt's own translations for the desktop's language, so that the
// standard buttons and dialogs speak it; the program's own texts are fixed
// and do not change. Returns whether a translation was found (none is for
// English or a language Qt has none for).
bool loadQtTranslations();

} // namespace StartUp

// Everything main() does once the application object exists: the process is
// hardened, the window flow is set up, then the login window loads (its load
// opens the database) and shows. Any failure goes down the fatal path before
// a window shows; when a replaced fatal handler returns, startUp returns false
// with no window loaded.
bool startUp();

// main(): the application object, startUp() and the event loop. Returns the
// process exit status.
int startProgram(int argc, char* argv[]);
