// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "shell/flow.h"
#include "store/records.h"

#include <QMainWindow>

#include <memory>
#include <vector>

namespace Ui {
class frmMain;
}
class QLabel;
class QModelIndex;
class QTableView;
class QTimer;
class SwimmerListModel;

// The window the signed-in coach works in: the list of the coach's swimmers
// with the register's commands as a menu and a tool bar, and a status bar
// with the count, the coach's name and a clock. The list follows the store:
// what another computer (or another copy of the program on the file) writes
// shows within two seconds.
class frmMain : public QMainWindow, public Form {
    Q_OBJECT
public:
    frmMain();
    ~frmMain() override;

    // Reloads the list from the store, the commands that need a swimmer and
    // the count in the status bar. The highlighted swimmer stays highlighted
    // while the list has it, and the list keeps its scroll position.
    void GetPhoneNumbers();
    // Highlights a row of the list without choosing its swimmer; a row the
    // list does not have highlights nothing.
    void highlightRow(int row);

    SwimmerListModel* listModel() const { return m_model; }
    QTableView* listView() const;

Q_SIGNALS:
    // The commands that open another window or leave this one for the login.
    void addSwimmerRequested();
    void modifySwimmerRequested();
    // Both for the remembered swimmer.
    void retestRequested();
    void historyRequested();
    void findSwimmerRequested();
    // A double-click (or Enter) on the status-bar panel with the user's name.
    void accountInfoRequested();
    void signOutRequested();
    // The list was read again from the store (GetPhoneNumbers), whatever the
    // cause: the windows that show a swimmer follow it.
    void listReloaded();

protected:
    void unloadEvent() override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // The commands of the menu and the tool bar that this window carries out.
    // Deletes the remembered swimmer after asking, and forgets it.
    void DeleteSelectedSwimmer();
    // Prints the coach's list on the default printer (or offers a PDF).
    void printList();
    void exportList();
    void exit();
    // Re-test and history: only while the list has a swimmer and one is
    // remembered, checked again when chosen.
    void retestSwimmer();
    void showHistory();
    bool swimmerRemembered() const;
    void updateSwimmerCommands();

    // The chosen swimmer's texts and version as rows have them, or no
    // swimmer chosen when rows do not have it.
    static void rememberAsListed(const std::vector<SwimmerRecord>& rows);

    void StatusBar1_PanelDblClick(int panel);
    void tmrDateTime_Timer();
    // Reloads the list when the store says another connection changed it.
    void tmrChanges_Timer();
    void lvwList_ItemClick(const QModelIndex& item);
    // A double click remembers the row's swimmer and opens its history.
    void lvwList_DblClick(const QModelIndex& item);

    std::unique_ptr<Ui::frmMain> ui;
    SwimmerListModel* m_model;
    QLabel* m_panels[3];
    QTimer* tmrDateTime;
    QTimer* tmrChanges;
};
