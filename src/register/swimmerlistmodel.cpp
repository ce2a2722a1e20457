// SPDX-License-Identifier: GPL-3.0-or-later
#include "register/swimmerlistmodel.h"

#include "shell/shorttexts.h"

void SwimmerListModel::setRows(std::vector<SwimmerRecord> rows)
{
    beginResetModel();
    m_rows = std::move(rows);
    endResetModel();
}

QString SwimmerListModel::key(const SwimmerRecord& record)
{
    return QStringLiteral("k") + QString::number(record.id);
}

int SwimmerListModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : static_cast<int>(m_rows.size());
}

int SwimmerListModel::columnCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : columnCount_;
}

QVariant SwimmerListModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() >= rowCount())
        return {};
    const SwimmerRecord& record = m_rows[static_cast<size_t>(index.row())];
    if (role == KeyRole)
        return key(record);
    if (role != Qt::DisplayRole && role != Qt::ToolTipRole && role != Qt::EditRole)
        return {};
    // The row number is given afresh at every load, 1 for the first row.
    const QString text =
        index.column() == 0 ? QString::number(index.row() + 1) : record.at(index.column() - 1);
    // A cell and its tip show a long text shortened, so that drawing and
    // hovering stay quick; the edit role gives the text whole.
    if (role == Qt::DisplayRole)
        return Texts::shortened(text);
    if (role == Qt::ToolTipRole)
        return Texts::toolTip(text);
    return text;
}

QVariant SwimmerListModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole || section < 0 ||
        section >= columnCount_)
        return {};
    return headers().at(section);
}

const QStringList& SwimmerListModel::headers()
{
    // The headers do not always name the field beneath them: "250mts brazada"
    // shows the evaluation's copy of the kick and "L-N" the pull.
    static const QStringList texts{QStringLiteral("Num."),
                                   QStringLiteral("Nombre"),
                                   QStringLiteral("Telefono"),
                                   QStringLiteral("Domicilio"),
                                   QStringLiteral("1000mts"),
                                   QStringLiteral("250mts tabla"),
                                   QStringLiteral("250mts brazada"),
                                   QStringLiteral("promedio 50"),
                                   QStringLiteral("promedio 100"),
                                   QStringLiteral("promedio 200"),
                                   QStringLiteral("nivel de nadador"),
                                   QStringLiteral("Perfil"),
                                   QStringLiteral("L-N")};
    return texts;
}

int SwimmerListModel::widthInTwips(int column)
{
    static constexpr int widths[columnCount_] = {600,  2400, 1440, 1440, 1000, 1000, 1440,
                                                 1000, 1000, 1000, 1000, 1440, 500};
    return widths[column];
}
