// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <cstdio>

struct AdminHooks;

namespace ZelvoraTest {

// What one command of zelvora-admin did.
struct AdminRun {
    int status = -1;
    QString out;
    QString err;
};

// zelvora-admin in this process, on the current program folder, with input
// as its standard input.
AdminRun admin(const QStringList& args, const QByteArray& input = {});
// The same with in as its standard input (a terminal, say).
AdminRun admin(const QStringList& args, std::FILE* in);
// The same with no input and the tool's test seams.
AdminRun adminWithHooks(const QStringList& args, const AdminHooks& hooks);

} // namespace ZelvoraTest
