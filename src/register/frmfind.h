#pragma once

#include "shell/formdialog.h"

#include <QPointer>

#include <memory>

namespace Ui {
class frmFind;
}
class frmMain;

// Finds a swimmer in the main window's list by all or part of the name and
// highlights the row. It only highlights: the swimmer chosen for modify and
// delete stays the one last clicked.
class frmFind : public FormDialog {
    Q_OBJECT
public:
    explicit frmFind(frmMain* owner);
    ~frmFind() override;

private:
    void cmdFind_Click();
    void cmdCancel_Click();
    // Highlights the first row whose name contains the text; false when none does.
    bool FindInList(const QString& text);
    void highlightRow(int row);

    std::unique_ptr<Ui::frmFind> ui;
    QPointer<frmMain> m_main;
};
