// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>

#include <vector>

class QWidget;

// The program's save-file question. Tests queue the answers instead of a
// dialog showing.
namespace FileDialog {

// Asks where to save, proposing proposedPath; returns the chosen path, or an
// empty text when the user cancels. A name typed without an extension gets
// defaultSuffix, or the extension of the file type chosen among several of
// filter, before the dialog asks whether to replace an existing file. The
// chosen type (one entry of filter) goes to *selectedFilter.
QString saveFileName(QWidget* parent, const QString& caption, const QString& proposedPath,
                     const QString& filter, const QString& defaultSuffix,
                     QString* selectedFilter = nullptr);

// The folder a save dialog proposes: the user's documents folder when it
// exists, else the home folder, so that accepting the proposal works.
QString proposedFolder();

struct Asked {
    QString caption;
    QString proposedPath;
    QString filter;
};

// Test support. With answering on, no dialog shows: each call takes the next
// queued answer (an empty text when none is queued, as a cancel), with the
// file type chosen (the first of the filter when none is given), and is
// recorded.
namespace Testing {
void answerAutomatically(bool on);
void queueAnswer(const QString& path, const QString& selectedFilter = {});
const std::vector<Asked>& asked();
void clear();
} // namespace Testing

} // namespace FileDialog
