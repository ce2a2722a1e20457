// SPDX-License-Identifier: GPL-3.0-or-later
#include "faultvfs.h"

#include <sqlite3.h>

namespace ZelvoraTest::FaultVfs {
namespace {

// Places a forwarding layer between SQLite and its default VFS so that tests can provoke disk
// errors. install copies the default VFS, replaces its open function and registers the copy, and
// must run before a database is opened, since a connection picks its VFS at opening. vfsOpen then
// gives each file the method table below; write, truncate and sync first ask shouldFail, while the
// other methods pass straight through. Counters, armed faults and the registration share one
// static State, which arm, disarm and reset change between operations.
struct Armed {
    bool on = false;
    int failAt = 0; // in calls of this kind since arm()
    int seen = 0;
    Mode mode = Mode::Once;
};

struct State {
    sqlite3_vfs* real = nullptr;
    // SQLite keeps a pointer to this struct while it is registered, so it must stay at the same
    // address.
    sqlite3_vfs layer{};
    bool registered = false;
    Counts counts;
    // Indexed by the numeric value of Kind, so its size has to match the number of enumerators.
    Armed armed[3];
    int failures = 0;
};

State& state()
{
    // Built at first use and kept until the program ends, which gives the registered layer a
    // stable address.
    static State s;
    return s;
}

// Counts one call of this kind and says whether it is to fail.
bool shouldFail(Kind kind)
{
    State& s = state();
    switch (kind) {
    case Kind::Write:
        ++s.counts.writes;
        break;
    case Kind::Sync:
        ++s.counts.syncs;
        break;
    case Kind::Truncate:
        ++s.counts.truncates;
        break;
    }
    // The total above has already gone up, so counts include calls that fail and calls made while
    // nothing is armed.
    Armed& a = s.armed[static_cast<int>(kind)];
    if (!a.on)
        return false;
    ++a.seen;
    // With failAt 3, Once fails the third call and lets the fourth through; Persistent fails the
    // third, fourth and all later ones until the kind is disarmed or armed anew.
    const bool fail = a.seen == a.failAt || (a.mode == Mode::Persistent && a.seen > a.failAt);
    if (fail)
        ++s.failures;
    return fail;
}

// The file the engine gets: ours in front, the real one right behind it.
struct File {
    // Must stay the first member: SQLite hands back a pointer to this base, and real() casts it to
    // the whole File.
    sqlite3_file base;
    // Points into the same block of memory that SQLite allocated for the File, so it needs no
    // release of its own.
    sqlite3_file* real;
};

sqlite3_file* real(sqlite3_file* file) { return reinterpret_cast<File*>(file)->real; }

int fileClose(sqlite3_file* file)
{
    sqlite3_file* r = real(file);
    const int rc = r->pMethods ? r->pMethods->xClose(r) : SQLITE_OK;
    // A null pMethods marks the file as closed for SQLite, so xClose is not called on it again.
    file->pMethods = nullptr;
    return rc;
}
int fileRead(sqlite3_file* file, void* buffer, int amount, sqlite3_int64 offset)
{
    return real(file)->pMethods->xRead(real(file), buffer, amount, offset);
}
int fileWrite(sqlite3_file* file, const void* buffer, int amount, sqlite3_int64 offset)
{
    // An injected failure returns before the real file is touched, so none of the bytes reach it.
    if (shouldFail(Kind::Write))
        return SQLITE_IOERR_WRITE;
    return real(file)->pMethods->xWrite(real(file), buffer, amount, offset);
}
int fileTruncate(sqlite3_file* file, sqlite3_int64 size)
{
    if (shouldFail(Kind::Truncate))
        return SQLITE_IOERR_TRUNCATE;
    return real(file)->pMethods->xTruncate(real(file), size);
}
int fileSync(sqlite3_file* file, int flags)
{
    if (shouldFail(Kind::Sync))
        return SQLITE_IOERR_FSYNC;
    return real(file)->pMethods->xSync(real(file), flags);
}
int fileSize(sqlite3_file* file, sqlite3_int64* size)
{
    return real(file)->pMethods->xFileSize(real(file), size);
}
int fileLock(sqlite3_file* file, int level)
{
    return real(file)->pMethods->xLock(real(file), level);
}
int fileUnlock(sqlite3_file* file, int level)
{
    return real(file)->pMethods->xUnlock(real(file), level);
}
int fileCheckReservedLock(sqlite3_file* file, int* out)
{
    return real(file)->pMethods->xCheckReservedLock(real(file), out);
}
int fileControl(sqlite3_file* file, int op, void* arg)
{
    return real(file)->pMethods->xFileControl(real(file), op, arg);
}
int fileSectorSize(sqlite3_file* file) { return real(file)->pMethods->xSectorSize(real(file)); }
int fileDeviceCharacteristics(sqlite3_file* file)
{
    return real(file)->pMethods->xDeviceCharacteristics(real(file));
}
int fileShmMap(sqlite3_file* file, int page, int size, int extend, void volatile** out)
{
    return real(file)->pMethods->xShmMap(real(file), page, size, extend, out);
}
int fileShmLock(sqlite3_file* file, int offset, int n, int flags)
{
    return real(file)->pMethods->xShmLock(real(file), offset, n, flags);
}
void fileShmBarrier(sqlite3_file* file) { real(file)->pMethods->xShmBarrier(real(file)); }
int fileShmUnmap(sqlite3_file* file, int deleteFlag)
{
    return real(file)->pMethods->xShmUnmap(real(file), deleteFlag);
}
int fileFetch(sqlite3_file* file, sqlite3_int64 offset, int amount, void** out)
{
    return real(file)->pMethods->xFetch(real(file), offset, amount, out);
}
int fileUnfetch(sqlite3_file* file, sqlite3_int64 offset, void* pointer)
{
    return real(file)->pMethods->xUnfetch(real(file), offset, pointer);
}

// The entries are positional and must follow the field order of sqlite3_io_methods. Version 3
// tells SQLite that the shared-memory methods and the fetch pair are present.
const sqlite3_io_methods methods = {3,
                                    fileClose,
                                    fileRead,
                                    fileWrite,
                                    fileTruncate,
                                    fileSync,
                                    fileSize,
                                    fileLock,
                                    fileUnlock,
                                    fileCheckReservedLock,
                                    fileControl,
                                    fileSectorSize,
                                    fileDeviceCharacteristics,
                                    fileShmMap,
                                    fileShmLock,
                                    fileShmBarrier,
                                    fileShmUnmap,
                                    fileFetch,
                                    fileUnfetch};

int vfsOpen(sqlite3_vfs* vfs, const char* name, sqlite3_file* file, int flags, int* outFlags)
{
    sqlite3_vfs* underlying = static_cast<sqlite3_vfs*>(vfs->pAppData);
    File* ours = reinterpret_cast<File*>(file);
    // The real file's structure begins directly after ours, in the extra room that install asked
    // for through szOsFile. If File takes 16 bytes, it starts at byte 16.
    ours->real = reinterpret_cast<sqlite3_file*>(ours + 1);
    const int rc = underlying->xOpen(underlying, name, ours->real, flags, outFlags);
    // The engine calls xClose only when pMethods is set; the real file needs
    // it whenever it set its own.
    file->pMethods = ours->real->pMethods ? &methods : nullptr;
    return rc;
}

} // namespace

int Counts::of(Kind kind) const
{
    switch (kind) {
    case Kind::Write:
        return writes;
    case Kind::Sync:
        return syncs;
    case Kind::Truncate:
        return truncates;
    }
    return 0;
}

bool install()
{
    State& s = state();
    if (s.registered)
        return true;
    // A null name asks for the current default. This has to happen before the layer is registered,
    // or the lookup could find the layer itself.
    s.real = sqlite3_vfs_find(nullptr);
    if (!s.real)
        return false;
    // Copying keeps the real VFS's other functions and limits, so just the fields set below
    // differ.
    s.layer = *s.real;
    s.layer.zName = "zelvora-faults";
    // vfsOpen gets back to the real VFS through this pointer and passes it on, so the real open
    // function sees its own VFS and not the layer.
    s.layer.pAppData = s.real;
    s.layer.pNext = nullptr;
    // SQLite allocates this many bytes per file, which must hold our File and the real structure
    // behind it.
    s.layer.szOsFile = static_cast<int>(sizeof(File)) + s.real->szOsFile;
    s.layer.xOpen = vfsOpen;
    // The 1 makes the layer the default. On a refusal registered stays false, so a later install
    // tries again.
    if (sqlite3_vfs_register(&s.layer, 1) != SQLITE_OK)
        return false;
    s.registered = true;
    return true;
}

void uninstall()
{
    State& s = state();
    if (!s.registered)
        return;
    sqlite3_vfs_unregister(&s.layer);
    // Registering a VFS that is already known is allowed; here it makes the real one the default
    // again.
    sqlite3_vfs_register(s.real, 1);
    s.registered = false;
}

// The registration stays as it is, so a test can reset between steps without installing again.
void reset()
{
    state().counts = Counts{};
    state().failures = 0;
    disarm();
}

Counts counts() { return state().counts; }

void arm(Kind kind, int n, Mode mode)
{
    // Replacing the whole entry restarts seen at 0, while the totals run on. After five writes,
    // arm(Kind::Write, 2, Mode::Once) fails the seventh write overall.
    state().armed[static_cast<int>(kind)] = Armed{true, n, 0, mode};
}

// Counts and failures are kept, so a test can still read them after the faults are off.
void disarm()
{
    for (Armed& a : state().armed)
        a = Armed{};
}

int failures() { return state().failures; }

QString name(Kind kind)
{
    switch (kind) {
    case Kind::Write:
        return QStringLiteral("write");
    case Kind::Sync:
        return QStringLiteral("sync");
    case Kind::Truncate:
        return QStringLiteral("truncate");
    }
    // Reached just for a value outside the enumerators.
    return QString();
}

QString name(Mode mode)
{
    return mode == Mode::Once ? QStringLiteral("once") : QStringLiteral("persistent");
}

} // namespace ZelvoraTest::FaultVfs
