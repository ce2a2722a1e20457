// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>

// A test-only layer over the engine's default file system (VFS) that counts
// the writes, syncs and truncations of every file the engine opens (database
// and journal) and can make one of them fail, once or from then on, the way
// a failing disk would. Installed as the default, so the store uses it
// without knowing.
namespace ZelvoraTest::FaultVfs {

enum class Kind { Write, Sync, Truncate };
enum class Mode { Once, Persistent };

struct Counts {
    int writes = 0;
    int syncs = 0;
    int truncates = 0;
    int of(Kind kind) const;
};

// Registers the layer as the default VFS; idempotent. Returns false when the
// engine refuses.
bool install();
// Puts the engine's own default back.
void uninstall();

// Zeroes the counts and disarms.
void reset();
Counts counts();
// From now on, the n-th call (1-based, counted from this call) of that kind
// fails with the engine's I/O error code for it; with Mode::Persistent every
// later call of that kind fails too. Each kind is armed on its own, so two
// faults can be armed at once.
void arm(Kind kind, int n, Mode mode);
void disarm();
// How many calls the armed faults have failed since the last reset().
int failures();

QString name(Kind kind);
QString name(Mode mode);

} // namespace ZelvoraTest::FaultVfs
