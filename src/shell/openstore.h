// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>

class QWidget;

// Opens the store the settings name into modPhone.DbConnection, with the
// fatal path as its failure handler. A missing setting or an engine failure
// goes to the fatal path; returns false only when a replaced fatal handler
// returned.
bool OpenStore();
// Closes and releases modPhone.DbConnection if it is open.
void CloseStore();

// A window's save through modPhone.DbConnection. While one lives, a failure
// that wrote nothing and leaves the store usable (the server cannot be
// reached, a text it cannot store) does not end the program: the operation
// returns its empty result and the window keeps its texts, says why and
// lets the user try again or close it. Any other failure takes the fatal
// path as everywhere else.
class SaveAttempt {
public:
    SaveAttempt();
    ~SaveAttempt();
    SaveAttempt(const SaveAttempt&) = delete;
    SaveAttempt& operator=(const SaveAttempt&) = delete;

    // Whether the save failed so, writing nothing.
    bool notSaved() const { return !m_why.isEmpty(); }
    // Says so in a message box over window; button is the one that saves.
    void explain(QWidget* window, const QString& button) const;

private:
    friend void noteNothingWritten(const QString& description);
    QString m_why;
    SaveAttempt* m_outer;
};

namespace OpenStoreTesting {
// How long the program's server operations may take; 0 for the store's own
// deadline.
void setServerDeadlineMs(int ms);
} // namespace OpenStoreTesting
