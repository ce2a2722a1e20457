// SPDX-License-Identifier: GPL-3.0-or-later
// The admin tool as a child process that a test can stop between the steps
// of a rekey or in the middle of a backup.
//
//   child_admin FOLDER STEP COMMAND [ARGS...]
//
// Runs zelvora-admin COMMAND with FOLDER as the program folder. When the
// rekey reaches step STEP (1 to 4), a backup has written its copy (step
// 1), or an upgrade reaches step STEP (1 the copy of the old file in place,
// N the step to version N done, the current version + 1 the commit), the
// process kills itself with SIGKILL; with STEP 0 it prints "step N"
// on standard output at each step instead; with STEP -N it prints "step N" at
// step N and then waits for the end of its standard input before going on.
//
// With ZELVORA_TEST_SERVER_DEADLINE_MS set, the server operations have that
// deadline; with ZELVORA_TEST_STOP_BACKEND set, the server process of each
// server store the tool opens is stopped (SIGSTOP) once it is open, and
// "stopped PID" printed, so that the test can let it go on afterwards.
#include "admin.h"
#include "store/schema.h"
#include "store/serverstore.h"
#include "store/settings.h"

#include <QCoreApplication>

#include <libpq-fe.h>

#include <csignal>
#include <cstdio>
#include <unistd.h>

int main(int argc, char* argv[])
{
    QCoreApplication app(argc, argv);
    QStringList args = app.arguments().mid(1);
    if (argc < 4) {
        std::fputs("usage: child_admin FOLDER STEP COMMAND [ARGS...]\n", stderr);
        return 2;
    }
    Settings::setProgramFolder(args.at(0));
    const int stopAt = args.at(1).toInt();
    AdminHooks hooks;
    hooks.afterRekeyStep = [stopAt](int step) {
        const auto report = [step] {
            const QByteArray line = QByteArray("step ") + QByteArray::number(step) + '\n';
            const ssize_t written =
                ::write(STDOUT_FILENO, line.constData(), static_cast<size_t>(line.size()));
            (void)written;
        };
        if (stopAt == 0) {
            report();
        } else if (step == stopAt) {
            ::raise(SIGKILL);
        } else if (step == -stopAt) {
            report();
            char ignored[256];
            while (::read(STDIN_FILENO, ignored, sizeof ignored) > 0) {
            }
        }
    };
    hooks.afterBackupCopy = [&hooks] { hooks.afterRekeyStep(1); };
    hooks.afterUpgradePoint = [&hooks](int point) {
        hooks.afterRekeyStep(point == 0 ? 1 : point < 0 ? Schema::currentVersion + 1 : point);
    };
    hooks.serverDeadlineMs = qEnvironmentVariableIntValue("ZELVORA_TEST_SERVER_DEADLINE_MS");
    if (qEnvironmentVariableIsSet("ZELVORA_TEST_STOP_BACKEND"))
        hooks.afterServerOpen = [](ServerStore& store) {
            const int pid = PQbackendPID(store.handle());
            const QByteArray line = "stopped " + QByteArray::number(pid) + '\n';
            if (::kill(pid, SIGSTOP) == 0) {
                const ssize_t written =
                    ::write(STDOUT_FILENO, line.constData(), static_cast<size_t>(line.size()));
                (void)written;
            }
        };
    // The command's own bytes, as the tool's main() passes them.
    return runAdmin(argc - 3, argv + 3, stdin, stdout, stderr, hooks);
}
