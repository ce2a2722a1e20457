// SPDX-License-Identifier: GPL-3.0-or-later
#include "adminrun.h"

#include "admin.h"

#include <QtGlobal>

#include <cstdio>
#include <memory>

namespace ZelvoraTest {

namespace {

using File = std::unique_ptr<std::FILE, int (*)(std::FILE*)>;

QString readAll(std::FILE* file)
{
    std::fflush(file);
    std::rewind(file);
    QByteArray bytes;
    char buffer[4096];
    size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, file)) > 0)
        bytes.append(buffer, static_cast<qsizetype>(n));
    return QString::fromUtf8(bytes);
}

} // namespace

AdminRun admin(const QStringList& args, const QByteArray& input)
{
    File in(std::tmpfile(), std::fclose);
    if (!in)
        qFatal("no temporary file");
    std::fwrite(input.constData(), 1, static_cast<size_t>(input.size()), in.get());
    std::rewind(in.get());
    return admin(args, in.get());
}

AdminRun admin(const QStringList& args, std::FILE* in)
{
    File out(std::tmpfile(), std::fclose);
    File err(std::tmpfile(), std::fclose);
    if (!out || !err)
        qFatal("no temporary files");
    AdminRun run;
    run.status = runAdmin(args, in, out.get(), err.get());
    run.out = readAll(out.get());
    run.err = readAll(err.get());
    return run;
}

} // namespace ZelvoraTest
