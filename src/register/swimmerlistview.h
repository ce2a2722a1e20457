// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QTableView>

// The main window's list. ItemClick is the user choosing a row: a left or
// right press on it (with or without Ctrl or Shift), or moving to it with the
// keyboard (arrows, Home, End, page keys, typing the start of a text, Space
// on the current row), so that a keyboard user can select a swimmer too.
// Other buttons change nothing, and nothing the user does removes the
// highlight, so the highlighted row is always the remembered one. A row
// highlighted by the program (the find window, a reload) is not a choice and
// does not emit it.
class SwimmerListView : public QTableView {
    Q_OBJECT
public:
    explicit SwimmerListView(QWidget* parent = nullptr);

Q_SIGNALS:
    void ItemClick(const QModelIndex& index);
    // A left double click on a row, after the ItemClick of its press.
    void ItemDblClick(const QModelIndex& index);

protected:
    void keyPressEvent(QKeyEvent* event) override;
    // A press on a row chooses it; dragging does not carry the highlight to
    // another row, so the highlighted row is always the one chosen last.
    void mousePressEvent(QMouseEvent* event) override;
    // Ctrl would take the highlight off the chosen row (a click or Space):
    // the row stays highlighted instead, as the remembered swimmer stays.
    QItemSelectionModel::SelectionFlags selectionCommand(const QModelIndex& index,
                                                         const QEvent* event) const override;
    void mouseMoveEvent(QMouseEvent* event) override;
    // The row under the pointer, chosen by the press before it.
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    // Home and End go to the first and last row, as in a list: the list
    // selects whole rows, so moving within one would choose nothing.
    QModelIndex moveCursor(CursorAction action, Qt::KeyboardModifiers modifiers) override;
};
