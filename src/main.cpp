// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/startup.h"

// Passes the command line to startProgram, whose result becomes the exit code.
int main(int argc, char* argv[]) { return startProgram(argc, argv); }
