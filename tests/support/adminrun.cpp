// SPDX-License-Identifier: GPL-3.0-or-later
#include "adminrun.h"

#include "admin.h"

#include <QtGlobal>

#include <cstdio>
#include <memory>

namespace ZelvoraTest {

namespace {

using File = std::unique_ptr<std::FILE, int (*)(std::FILE*)>;

// Flushing and rewinding come first because C requires a flush or repositioning between writing a
// stream and reading it. The whole file is gathered before decoding, so a UTF-8 character split
// across two 4096-byte reads stays intact.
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

// Returns the stream rewound, so the tool reads from the first byte. Empty bytes give a stream
// that is at its end at once.
File input(const QByteArray& bytes)
{
    File in(std::tmpfile(), std::fclose);
    if (!in)
        qFatal("no temporary file");
    std::fwrite(bytes.constData(), 1, static_cast<size_t>(bytes.size()), in.get());
    std::rewind(in.get());
    return in;
}

AdminRun run(const QStringList& args, std::FILE* in, const AdminHooks& hooks)
{
    File out(std::tmpfile(), std::fclose);
    File err(std::tmpfile(), std::fclose);
    if (!out || !err)
        qFatal("no temporary files");
    AdminRun result;
    result.status = runAdmin(args, in, out.get(), err.get(), hooks);
    result.out = readAll(out.get());
    result.err = readAll(err.get());
    return result;
}

} // namespace

AdminRun admin(const QStringList& args, const QByteArray& bytes)
{
    // The temporary stream lives until the end of this full expression, so it stays open
    // throughout run and is closed afterwards.
    return run(args, input(bytes).get(), {});
}

AdminRun admin(const QStringList& args, std::FILE* in) { return run(args, in, {}); }

AdminRun adminWithHooks(const QStringList& args, const AdminHooks& hooks)
{
    return run(args, input({}).get(), hooks);
}

} // namespace ZelvoraTest
