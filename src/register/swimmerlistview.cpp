// SPDX-License-Identifier: GPL-3.0-or-later
#include "register/swimmerlistview.h"

#include <QKeyEvent>
#include <QMouseEvent>

SwimmerListView::SwimmerListView(QWidget* parent) : QTableView(parent) {}

void SwimmerListView::mousePressEvent(QMouseEvent* event)
{
    // A right click selects the row under it, as in other lists, so it is a
    // choice too; the middle and other buttons mean nothing here.
    if (event->button() != Qt::LeftButton && event->button() != Qt::RightButton) {
        event->accept();
        return;
    }
    QTableView::mousePressEvent(event);
    const QModelIndex pressed = indexAt(event->position().toPoint());
    if (pressed.isValid() && selectionModel()->isRowSelected(pressed.row(), {}))
        Q_EMIT ItemClick(pressed);
}

QItemSelectionModel::SelectionFlags SwimmerListView::selectionCommand(const QModelIndex& index,
                                                                      const QEvent* event) const
{
    const QItemSelectionModel::SelectionFlags command = QTableView::selectionCommand(index, event);
    if (command & QItemSelectionModel::Deselect)
        return QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows;
    return command;
}

void SwimmerListView::mouseMoveEvent(QMouseEvent* event)
{
    if (event->buttons() & Qt::LeftButton) {
        event->accept();
        return;
    }
    QTableView::mouseMoveEvent(event);
}

void SwimmerListView::mouseDoubleClickEvent(QMouseEvent* event)
{
    const QModelIndex clicked = indexAt(event->position().toPoint());
    if (event->button() != Qt::LeftButton || !clicked.isValid()) {
        QTableView::mouseDoubleClickEvent(event);
        return;
    }
    // A double click that comes without the press before it chooses the
    // row first, as that press would have.
    if (!selectionModel()->isRowSelected(clicked.row(), {}))
        mousePressEvent(event);
    event->accept();
    if (selectionModel()->isRowSelected(clicked.row(), {}))
        Q_EMIT ItemDblClick(clicked);
}

void SwimmerListView::keyPressEvent(QKeyEvent* event)
{
    const QModelIndex before = currentIndex();
    const bool wasSelected = before.isValid() && selectionModel()->isRowSelected(before.row(), {});
    QTableView::keyPressEvent(event);
    // Only a key that lands on a row and selects it chooses that row; moving
    // within the chosen row, or moving the cursor without selecting
    // (Ctrl+arrow), does not.
    const QModelIndex after = currentIndex();
    if (!after.isValid() || !selectionModel()->isRowSelected(after.row(), {}))
        return;
    if (after.row() != before.row() || !before.isValid() || !wasSelected)
        Q_EMIT ItemClick(after);
}

QModelIndex SwimmerListView::moveCursor(CursorAction action, Qt::KeyboardModifiers modifiers)
{
    if (action == MoveHome || action == MoveEnd)
        modifiers |= Qt::ControlModifier;
    return QTableView::moveCursor(action, modifiers);
}
