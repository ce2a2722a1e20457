// SPDX-License-Identifier: GPL-3.0-or-later
#include "admin.h"

#include <QCoreApplication>

int main(int argc, char* argv[])
{
    QCoreApplication app(argc, argv);
    // The raw bytes, not app.arguments(), which would hide invalid UTF-8.
    return runAdmin(argc - 1, argv + 1, stdin, stdout, stderr);
}
