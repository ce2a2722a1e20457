// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "store/records.h"

#include <QAbstractTableModel>

#include <vector>

// The rows behind the main window's list: the row number, then the twelve
// swimmer texts. Each row keeps the key "k" + id. The display and tool-tip
// roles give a long text shortened; the edit role gives it whole.
class SwimmerListModel : public QAbstractTableModel {
    Q_OBJECT
public:
    static constexpr int columnCount_ = 1 + SwimmerTexts::count;
    // Data role giving the row's key ("k17" for id 17).
    static constexpr int KeyRole = Qt::UserRole + 1;

    using QAbstractTableModel::QAbstractTableModel;

    void setRows(std::vector<SwimmerRecord> rows);
    const SwimmerRecord& row(int index) const { return m_rows[static_cast<size_t>(index)]; }
    static QString key(const SwimmerRecord& record);

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

    // Header texts and widths in twips, left to right.
    static const QStringList& headers();
    static int widthInTwips(int column);

private:
    std::vector<SwimmerRecord> m_rows;
};
