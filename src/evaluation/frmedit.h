// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "shell/formdialog.h"

#include <memory>

namespace Ui {
class frmEdit;
}
class QLineEdit;

// The evaluation sheet of the swimmer last chosen in the main list: every text
// can be corrected by hand and stored as it stands, and the sheet printed.
// Nothing is recomputed here. A save writes nothing when the swimmer was
// changed or deleted since the list showed it.
class frmEdit : public FormDialog {
    Q_OBJECT
public:
    explicit frmEdit(QWidget* owner = nullptr);
    ~frmEdit() override;

private:
    void cmdUpdate_Click();
    void cmdCancel_Click();
    void Command1_Click();
    bool requiredInputsFilled() const;

    std::unique_ptr<Ui::frmEdit> ui;
    // The swimmer the sheet shows and the version its row had when the list
    // was read: a reload of the list behind the sheet changes neither, so
    // the save writes only over what the sheet showed.
    qint32 m_id = 0;
    qint64 m_version = 0;
};
