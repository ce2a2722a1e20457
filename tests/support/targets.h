// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <optional>
#include <sys/resource.h>

// Files that nothing the program or the admin tool writes may replace, under
// the names an unlucky or hostile user could give them, and targets that
// are not regular files; shared by the tests of every writer (exports, PDF
// files, backups).
namespace ZelvoraTest {

class TempProgram;

// The kinds of target, one table row each: "database", "database through a
// symlink", ... With a suffix, only those that a writer reaches when it
// adds that suffix to every name (the PDF's ".pdf"): those whose own name
// is chosen, such as links and pipes.
QStringList refusedTargetKinds(const QString& suffix = {});

struct RefusedTarget {
    // What is given as the file to write.
    QString path;
    // A word each refusal names, in the tool's English and the program's
    // Spanish.
    QString english;
    QString spanish;
};

// Makes the target of kind inside the program's folder (the link, the pipe,
// the device node...), names that it chooses ending in suffix; nullopt when
// this system cannot make it (a device node without the right to), for the
// test to skip. For "database named by DatabasePath" the database moves and
// the settings name it there.
std::optional<RefusedTarget> makeRefusedTarget(const QString& kind, const TempProgram& program,
                                               const QString& suffix = {});

// Every entry of folder with its type and, for a regular file, a hash of its
// bytes (ZelvoraTest::fileHash), sorted: equal before and after shows that
// nothing was written, replaced, added or left behind. Pipes are never
// opened.
QStringList folderState(const QString& folder);

// Lowers this process's file-size limit for its lifetime, so that writing a
// bigger file fails as on a full disk, even for root (who passes every
// permission check).
class FileSizeLimit {
public:
    explicit FileSizeLimit(rlim_t bytes);
    ~FileSizeLimit();
    FileSizeLimit(const FileSizeLimit&) = delete;
    FileSizeLimit& operator=(const FileSizeLimit&) = delete;
    bool active() const { return m_active; }

private:
    rlimit m_saved{};
    void (*m_previousHandler)(int) = nullptr;
    bool m_active = false;
};

// Sets the process's umask for its lifetime.
class Umask {
public:
    explicit Umask(unsigned mask);
    ~Umask();
    Umask(const Umask&) = delete;
    Umask& operator=(const Umask&) = delete;

private:
    unsigned m_saved;
};

// Points HOME at a fresh empty folder for its lifetime, as a new user's
// home, with no settings folder of its own elsewhere (XDG_CONFIG_HOME).
class TempHome {
public:
    TempHome();
    ~TempHome();
    TempHome(const TempHome&) = delete;
    TempHome& operator=(const TempHome&) = delete;
    QString path() const { return m_dir.path(); }

private:
    QTemporaryDir m_dir;
    QByteArray m_home;
    QByteArray m_config;
};

// Points TMPDIR, the system's temporary folder, at a fresh empty folder for
// its lifetime, so that a test sees what a writer left there.
class ScratchFolder {
public:
    ScratchFolder();
    ~ScratchFolder();
    ScratchFolder(const ScratchFolder&) = delete;
    ScratchFolder& operator=(const ScratchFolder&) = delete;
    QString path() const { return m_dir.path(); }
    // Every entry of the folder, hidden ones too.
    QStringList entries() const;

private:
    QTemporaryDir m_dir;
    QByteArray m_saved;
};

// The permission bits of the file at path (stat, links followed), or -1.
int fileMode(const QString& path);

} // namespace ZelvoraTest
