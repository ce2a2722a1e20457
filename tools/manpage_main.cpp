// SPDX-License-Identifier: GPL-3.0-or-later
// Writes zelvora-admin(1) for the build: manpage VERSION DATE OUTPUT.
#include "manpage.h"

#include <QCoreApplication>
#include <QSaveFile>

#include <cstdio>

// Builds the page in memory and writes it through a QSaveFile, so a failed run leaves an earlier
// OUTPUT as it was. Returns 2 for a wrong argument count and 1 when the file cannot be written.
int main(int argc, char* argv[])
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    // The program's own name is the first of the four.
    if (args.size() != 4) {
        std::fputs("usage: zelvora-admin-manpage VERSION DATE OUTPUT\n", stderr);
        return 2;
    }
    QSaveFile out(args[3]);
    if (!out.open(QIODevice::WriteOnly) ||
        out.write(AdminTool::manPage(args[1], args[2]).toUtf8()) < 0 || !out.commit()) {
        std::fprintf(stderr, "zelvora-admin-manpage: %s: %s\n", qPrintable(args[3]),
                     qPrintable(out.errorString()));
        return 1;
    }
    return 0;
}
