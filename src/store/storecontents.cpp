// SPDX-License-Identifier: GPL-3.0-or-later
#include "store/storecontents.h"

#include "store/columns.h"
#include "store/schema.h"

#include <QDateTime>

#include <cstring>

// Supports a maintenance copy before, during and after the rows move. A table's columns are first
// held against the column map of its version, rows read from an older store then gain the tests an
// upgrade would have given them, and finally two sets of contents are compared. Both checks answer
// with a message, where an empty one means that nothing is wrong.
QString missingColumns(const char* table, const QStringList& present, int version)
{
    // Names are compared by their characters, not their pointers. Any name other than the users'
    // or the evaluations' is taken as the swimmers' table.
    const QStringList wanted = std::strcmp(table, Columns::users().name) == 0
                                   ? Columns::names(Columns::users(version))
                               : std::strcmp(table, Columns::evaluations().name) == 0
                                   ? Columns::names(Columns::evaluations(version))
                                   : Columns::names(Columns::swimmers(version));
    QStringList missing;
    for (const QString& column : wanted)
        if (!present.contains(column, Qt::CaseInsensitive))
            missing.append(column);
    if (missing.isEmpty())
        return QString();
    return QStringLiteral("A la tabla %1 de la base de datos le faltan las columnas: %2.")
        .arg(QString::fromLatin1(table), missing.join(QStringLiteral(", ")));
}

void addUpgradeTests(StoreContents& contents, int version)
{
    // Contents that already hold a test are left alone, so a second call adds nothing.
    if (version >= Schema::evaluationsTable || !contents.evaluations.empty())
        return;
    // Written now, as the upgrade writes them.
    const QDateTime now = QDateTime::currentDateTimeUtc();
    contents.evaluations.reserve(contents.swimmers.size());
    for (const SwimmerRecord& swimmer : contents.swimmers) {
        EvaluationRecord test;
        // Assigns only the texts part of the record; the test's date keeps its default, which
        // leaves it undated.
        static_cast<EvaluationTexts&>(test) = EvaluationTexts::of(swimmer);
        // The size is taken before the append, so ids run from 1 without gaps: swimmers 4, 9 and
        // 12 get tests 1, 2 and 3, and lastEvaluationId ends at 3.
        test.id = static_cast<qint32>(contents.evaluations.size() + 1);
        test.swimmer_id = swimmer.id;
        test.user_id = swimmer.user_id;
        test.written_at = now;
        contents.evaluations.push_back(std::move(test));
    }
    contents.lastEvaluationId = static_cast<qint64>(contents.evaluations.size());
}

namespace {

// The first row of copy that differs from original's, by the column map.
template <class Record>
QString firstDifferentRow(const Columns::Table<Record>& table, const std::vector<Record>& original,
                          const std::vector<Record>& copy, const char* what)
{
    // Rows are paired by position, not looked up by id, so both lists must be in id order and copy
    // at least as long as original; compareContents checks the sizes first.
    for (size_t i = 0; i < original.size(); ++i)
        if (const char* column = Columns::firstDifference(table, original[i], copy[i]))
            return QStringLiteral("the %1 with id %2 differs in the copy (column %3)")
                .arg(QString::fromLatin1(what))
                .arg(table.with(Columns::Key).get(original[i]).number)
                .arg(QString::fromLatin1(column));
    return QString();
}

} // namespace

QString compareContents(const StoreContents& original, const StoreContents& copy)
{
    // These counts come before any row is read, as the row comparison indexes both lists with one
    // counter.
    if (original.users.size() != copy.users.size() ||
        original.swimmers.size() != copy.swimmers.size())
        return QStringLiteral("the copy holds %1 accounts and %2 swimmers, the original %3 and %4")
            .arg(copy.users.size())
            .arg(copy.swimmers.size())
            .arg(original.users.size())
            .arg(original.swimmers.size());
    if (original.evaluations.size() != copy.evaluations.size())
        return QStringLiteral("the copy holds %1 evaluations, the original %2")
            .arg(copy.evaluations.size())
            .arg(original.evaluations.size());
    if (QString differs =
            firstDifferentRow(Columns::users(), original.users, copy.users, "account");
        !differs.isEmpty())
        return differs;
    if (QString differs =
            firstDifferentRow(Columns::swimmers(), original.swimmers, copy.swimmers, "swimmer");
        !differs.isEmpty())
        return differs;
    if (QString differs = firstDifferentRow(Columns::evaluations(), original.evaluations,
                                            copy.evaluations, "evaluation");
        !differs.isEmpty())
        return differs;
    // Equal rows don't prove equal last ids: if test 7 was deleted, both sides may end at row 6
    // while the original has handed out 7. A copy that says 6 would give 7 out again.
    if (original.lastEvaluationId != copy.lastEvaluationId)
        return QStringLiteral("the copy has handed out evaluation ids up to %1, the original up "
                              "to %2")
            .arg(copy.lastEvaluationId)
            .arg(original.lastEvaluationId);
    if (original.lastUserId != copy.lastUserId || original.lastSwimmerId != copy.lastSwimmerId)
        return QStringLiteral("the copy has handed out ids up to %1 (accounts) and %2 (swimmers), "
                              "the original up to %3 and %4")
            .arg(copy.lastUserId)
            .arg(copy.lastSwimmerId)
            .arg(original.lastUserId)
            .arg(original.lastSwimmerId);
    return QString();
}
