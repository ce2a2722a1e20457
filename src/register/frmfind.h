// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "shell/formdialog.h"

#include <QPointer>

#include <memory>

namespace Ui {
class frmFind;
}
class SwimmerListModel;

// Finds a swimmer among the rows of the main window's list by all or part of
// the name and says which row it found; it chooses no swimmer, so the one for
// modify and delete stays the one last clicked.
class frmFind : public FormDialog {
    Q_OBJECT
public:
    // The owner is the main window (the find window unloads with it); rows are
    // the list's rows, searched as they stand at each "Buscar".
    frmFind(QWidget* owner, const SwimmerListModel* rows);
    ~frmFind() override;

Q_SIGNALS:
    // The first row whose name contains the text.
    void rowFound(int row);
    // No name contains the text; the user has been told.
    void notFound();

private:
    void cmdFind_Click();
    void cmdCancel_Click();
    // Says which row is the first whose name contains the text; false when
    // none does.
    bool FindInList(const QString& text);

    std::unique_ptr<Ui::frmFind> ui;
    QPointer<const SwimmerListModel> m_rows;
};
