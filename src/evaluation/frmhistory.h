// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "evaluation/history.h"
#include "shell/formdialog.h"
#include "store/records.h"

#include <memory>
#include <vector>

namespace Ui {
class frmHistory;
}
class ProgressChart;
class QTableWidget;

// The tests of one swimmer over time: the progress chart, the table of every
// test newest first, and the commands to date a test anew, to delete one and
// to print the progress report. Modeless and sizeable; it remembers its size
// for each coach. Whoever shows it reloads it when the swimmer's tests may
// have changed (its own changes included, which it announces).
class frmHistory : public FormDialog {
    Q_OBJECT
public:
    explicit frmHistory(QWidget* owner);
    ~frmHistory() override;

    // Shows this swimmer of the signed-in coach, its tests read again from
    // the store; the name goes into the caption. The chosen test stays
    // chosen while the swimmer has it.
    void showSwimmer(qint32 swimmerId, const QString& name);
    qint32 swimmerId() const { return m_id; }

    ProgressChart* chart() const;
    QTableWidget* table() const;

Q_SIGNALS:
    // A test was dated anew or deleted here, or found changed elsewhere.
    void evaluationsChanged();

protected:
    void unloadEvent() override;

private:
    void reload();
    void fillTable(qint32 chosenId);
    // The date box and the commands follow the chosen test.
    void followChosenTest();
    void updateCommands();
    const History::Row* chosenRow() const;

    void cmdChangeDate_Click();
    void cmdDelete_Click();
    void cmdPrint_Click();
    void cmdClose_Click();

    std::unique_ptr<Ui::frmHistory> ui;
    qint32 m_coach = 0;
    qint32 m_id = 0;
    QString m_name;
    // The tests as the store listed them (oldest first) and as the table
    // shows them (newest first).
    std::vector<EvaluationRecord> m_tests;
    std::vector<History::Row> m_rows;
};
