// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <functional>

// Every file that the program or the admin tool writes for its user (the
// exported list, a PDF instead of a print, a backup) goes through here, so
// that none of them can replace the database, its journal, the settings or
// the record of a password change, or write into a folder, a device or a
// pipe; and so that each is created readable by its owner only, as the
// database is, whatever the umask.
namespace OutputFile {

// The program speaks Spanish, the admin tool English.
enum class Language { Spanish, English };

// Why target may not be written, in language; empty text when it may.
// Refused are, under any name that reaches them (symbolic and hard links,
// other spellings of the path): the database the settings name and each of
// databases, with their -journal, -wal and -shm files; zelvora.ini and
// zelvora.ini.rekey; and whatever exists at target and is not a regular
// file.
QString refusal(const QString& target, Language language, const QStringList& databases);

// A new file that replaces its target whole once committed. It is written
// beside the target (a symbolic link at the target is followed), created for
// its owner only and locked while it lives; without a commit it goes away
// with the files an engine made beside it (-journal, -wal, -shm). Opening
// one also removes the temporaries that writers killed earlier left in that
// folder, and only those: a live writer holds the lock on its own.
class Replacement {
public:
    Replacement(const QString& target, Language language, const QStringList& databases);
    ~Replacement();
    Replacement(const Replacement&) = delete;
    Replacement& operator=(const Replacement&) = delete;

    // Checks the target (see refusal) and creates the temporary; false with
    // *error saying why, nothing left behind.
    bool open(QString* error);
    // The file being written, for a writer that opens it by name (the
    // engine's backup, the PDF printer); it exists, empty, once open.
    QString temporaryPath() const { return m_temporary; }
    // The file that commit replaces.
    QString targetPath() const { return m_target; }

    bool write(const QByteArray& bytes, QString* error);
    // Checks the target again, puts the temporary on disk and renames it
    // over the target.
    bool commit(QString* error);

private:
    void discard();

    QString m_requested;
    Language m_language;
    QStringList m_databases;
    QString m_target;
    QString m_temporary;
    int m_fd = -1;
    bool m_committed = false;
};

// Writes contents to target through a Replacement: afterwards the target is
// either the whole new file or, after a failure (*error says why), as it
// was.
bool save(const QString& target, const QByteArray& contents, Language language,
          const QStringList& databases, QString* error);

// Puts the entries of folder (a rename into it, a new or removed file) on
// disk, so that they survive a power cut; a folder that cannot be opened is
// left as it is.
void syncFolder(const QString& folder);

// Test support: a stand-in for the fsync that puts a replacement's temporary
// on disk before commit renames it; it returns what fsync would, with errno
// set. An empty function brings the system's back.
namespace Testing {
void setSync(std::function<int(int fd)> sync);
} // namespace Testing

} // namespace OutputFile
