// SPDX-License-Identifier: GPL-3.0-or-later
// The helper program the server tests start as several "computers" at once.
// Each mode connects with the connection string it is given, prints "ready",
// waits for a line on standard input (so that all start together), works and
// reports on standard output, one line per event:
//
//   adder CONNECTION USER TAG COUNT
//       adds COUNT swimmers as the evaluation window does (insert, then the
//       reload of the list); prints "+ID" for each and "done".
//   add-user CONNECTION USERNAME
//       adds the account USERNAME as the creation window does (look-up, then
//       the checked insert); prints "user-added" or "user-taken".
//   open CONNECTION
//       opens the store and prints "opened"; reads nothing.
//   program FOLDER USER
//       opens the store as the program does (the settings of FOLDER, the
//       fatal path as failure handler) and after "go" saves one swimmer as
//       the evaluation window does; prints "saved ID" if the save returns.
//
// Any failure of the store prints "fatal: <message>" and exits with 3; in
// the program mode the program's own fatal path reports and ends it.
#include "fixture.h"
#include "probe.h"
#include "shell/modphone.h"
#include "shell/openstore.h"
#include "store/storefactory.h"
#include "store/serverstore.h"
#include "store/settings.h"

#include <QCoreApplication>
#include <QDate>

#include <cstdio>
#include <iostream>
#include <string>
#include <unistd.h>

namespace {

using ZelvoraTest::report;

[[noreturn]] void die(const QString& what)
{
    report(QStringLiteral("fatal: %1").arg(QString(what).replace(u'\n', u' ')));
    ::_exit(3);
}

std::unique_ptr<ServerStore> openAndWait(const QString& connection)
{
    QString error;
    auto store =
        StoreFactory::openServer(connection, &error, [](const QString& message) { die(message); });
    if (!store)
        die(error);
    report(QStringLiteral("ready"));
    std::string go;
    std::getline(std::cin, go);
    return store;
}

int adder(const QStringList& args)
{
    const auto store = openAndWait(args.value(0));
    const qint32 user = args.value(1).toInt();
    const QString tag = args.value(2);
    const int count = args.value(3).toInt();
    for (int i = 0; i < count; ++i) {
        const qint32 id = store->InsertSwimmer(
            user, ZelvoraTest::swimmer(QStringLiteral("%1 %2").arg(tag).arg(i)));
        if (id <= 0)
            die(QStringLiteral("insert returned %1").arg(id));
        report(QStringLiteral("+%1").arg(id));
        store->ListSwimmers(user);
    }
    report(QStringLiteral("done"));
    return 0;
}

int addUser(const QStringList& args)
{
    const auto store = openAndWait(args.value(0));
    const QString username = args.value(1);
    // The window adds the account only when the look-up finds none; the
    // server still refuses the second of two that looked at once.
    const bool added =
        store->FindUserByUsername(username).count == 0 &&
        store->InsertUser({0, QStringLiteral("Compartida"), username, QStringLiteral("clave"),
                           QDate(1980, 1, 1), 0, QStringLiteral("Toby")});
    report(added ? QStringLiteral("user-added") : QStringLiteral("user-taken"));
    return 0;
}

int openOnly(const QStringList& args)
{
    QString error;
    if (!ServerStore::open(args.value(0), &error, {}))
        die(error);
    report(QStringLiteral("opened"));
    return 0;
}

int program(const QStringList& args)
{
    Settings::setProgramFolder(args.value(0));
    if (!OpenStore())
        return 4;
    const qint32 user = args.value(1).toInt();
    report(QStringLiteral("ready"));
    std::string go;
    std::getline(std::cin, go);
    const qint32 id =
        modPhone.DbConnection->InsertSwimmer(user, ZelvoraTest::swimmer(QStringLiteral("Tarde")));
    report(QStringLiteral("saved %1").arg(id));
    return 0;
}

} // namespace

int main(int argc, char* argv[])
{
    QCoreApplication app(argc, argv);
    QStringList args = app.arguments().mid(1);
    const QString mode = args.value(0);
    if (!args.isEmpty())
        args.removeFirst();
    if (mode == u"adder")
        return adder(args);
    if (mode == u"add-user")
        return addUser(args);
    if (mode == u"open")
        return openOnly(args);
    if (mode == u"program")
        return program(args);
    std::fprintf(stderr, "child_server: unknown mode\n");
    return 2;
}
