// SPDX-License-Identifier: GPL-3.0-or-later
#include "store/storecontents.h"

const std::array<TableColumns, 2>& requiredTables()
{
    static const std::array<TableColumns, 2> tables = [] {
        QStringList friends{QStringLiteral("id"), QStringLiteral("user_id")};
        for (const char* name : SwimmerTexts::columnNames)
            friends.append(QString::fromLatin1(name));
        return std::array<TableColumns, 2>{
            TableColumns{"users",
                         {QStringLiteral("user_id"), QStringLiteral("fullname"),
                          QStringLiteral("username"), QStringLiteral("password"),
                          QStringLiteral("dob"), QStringLiteral("secretq"),
                          QStringLiteral("secreta")}},
            TableColumns{"friends", friends}};
    }();
    return tables;
}

QString missingColumns(const TableColumns& table, const QStringList& present)
{
    QStringList missing;
    for (const QString& column : table.columns)
        if (!present.contains(column, Qt::CaseInsensitive))
            missing.append(column);
    if (missing.isEmpty())
        return QString();
    return QStringLiteral("A la tabla %1 de la base de datos le faltan las columnas: %2.")
        .arg(QString::fromLatin1(table.table), missing.join(QStringLiteral(", ")));
}

QString compareContents(const StoreContents& original, const StoreContents& copy)
{
    if (original.users.size() != copy.users.size() ||
        original.swimmers.size() != copy.swimmers.size())
        return QStringLiteral("the copy holds %1 accounts and %2 swimmers, the original %3 and %4")
            .arg(copy.users.size())
            .arg(copy.swimmers.size())
            .arg(original.users.size())
            .arg(original.swimmers.size());
    for (size_t i = 0; i < original.users.size(); ++i)
        if (original.users[i] != copy.users[i])
            return QStringLiteral("the account with id %1 differs in the copy")
                .arg(original.users[i].user_id);
    for (size_t i = 0; i < original.swimmers.size(); ++i)
        if (original.swimmers[i] != copy.swimmers[i])
            return QStringLiteral("the swimmer with id %1 differs in the copy")
                .arg(original.swimmers[i].id);
    return QString();
}
