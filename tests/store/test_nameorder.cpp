// SPDX-License-Identifier: GPL-3.0-or-later
// The list order with the keys the sort keeps between sorts: the same order
// a collator's own comparison gives, after names change and whatever was
// sorted before, and a bounded number of keys kept.
#include "store/nameorder.h"

#include <QtTest>

#include <algorithm>
#include <random>

namespace {

std::vector<SwimmerRecord> swimmers(const QStringList& names, qint32 firstId = 1)
{
    std::vector<SwimmerRecord> rows;
    for (const QString& name : names) {
        SwimmerRecord& row = rows.emplace_back();
        row.id = firstId++;
        row.fullname = name;
        row.direccion = QString::number(row.id);
    }
    return rows;
}

// The order by the collator's comparison, equal names by id: no keys.
std::vector<qint32> expectedOrder(std::vector<SwimmerRecord> rows)
{
    const QCollator collator = nameCollator();
    std::sort(rows.begin(), rows.end(), [&](const SwimmerRecord& a, const SwimmerRecord& b) {
        const int c = collator.compare(a.fullname, b.fullname);
        return c != 0 ? c < 0 : a.id < b.id;
    });
    std::vector<qint32> ids;
    for (const SwimmerRecord& row : rows)
        ids.push_back(row.id);
    return ids;
}

std::vector<qint32> sortedIds(std::vector<SwimmerRecord> rows)
{
    sortByName(rows);
    std::vector<qint32> ids;
    for (const SwimmerRecord& row : rows) {
        // Each row moves whole.
        if (row.direccion != QString::number(row.id))
            return {};
        ids.push_back(row.id);
    }
    return ids;
}

QStringList randomNames(std::mt19937& random, int count)
{
    static const QStringList parts{
        QStringLiteral("Núñez"),  QStringLiteral("Nuñez"),  QStringLiteral("nunez"),
        QStringLiteral("Álvaro"), QStringLiteral("alvaro"), QStringLiteral("Ñandú"),
        QStringLiteral("Nandu"),  QStringLiteral("Zoe"),    QStringLiteral("ÉLENA"),
        QStringLiteral("elena"),  QStringLiteral("Chávez"), QStringLiteral("Llorente")};
    std::uniform_int_distribution<qsizetype> part(0, parts.size() - 1);
    QStringList names;
    for (int i = 0; i < count; ++i)
        names.append(parts[part(random)] + u' ' + parts[part(random)] + u' ' +
                     QString::number(i % 7));
    return names;
}

} // namespace

class TestNameOrder : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void changedNamesSortByTheirNewText_data();
    void changedNamesSortByTheirNewText();
    void changedListsSortAsAfresh_data();
    void changedListsSortAsAfresh();
    void keptKeysStayBounded();
};

void TestNameOrder::changedNamesSortByTheirNewText_data()
{
    QTest::addColumn<int>("count");
    // Below and above the length at which keys are made on two threads.
    QTest::newRow("short") << 300;
    QTest::newRow("long") << 9000;
}

void TestNameOrder::changedNamesSortByTheirNewText()
{
    QFETCH(int, count);
    std::mt19937 random(static_cast<unsigned>(count));
    std::vector<SwimmerRecord> rows = swimmers(randomNames(random, count));
    std::shuffle(rows.begin(), rows.end(), random);
    QCOMPARE(sortedIds(rows), expectedOrder(rows));
    // Sorted again with the keys kept, then after every tenth swimmer was
    // renamed: to a name another had, to one of the same letters in
    // another case or accent, or to a new one; and with one name swapped
    // between two rows.
    QCOMPARE(sortedIds(rows), expectedOrder(rows));
    for (size_t i = 0; i < rows.size(); i += 10) {
        switch (i % 3) {
        case 0:
            rows[i].fullname = rows[(i * 7 + 3) % rows.size()].fullname;
            break;
        case 1:
            rows[i].fullname = rows[i].fullname.toUpper();
            break;
        default:
            rows[i].fullname = QStringLiteral("Aaron %1").arg(count - static_cast<int>(i));
        }
    }
    std::swap(rows.front().fullname, rows.back().fullname);
    QCOMPARE(sortedIds(rows), expectedOrder(rows));
}

// What a list read again may have become since the sort before: rows gone,
// added, renamed or given in another order.
enum class Change { DeleteOne, DeleteRun, InsertInside, InsertRun, RenameToOther, Reverse, Rotate };
Q_DECLARE_METATYPE(Change)

void TestNameOrder::changedListsSortAsAfresh_data()
{
    QTest::addColumn<Change>("change");
    QTest::newRow("one row deleted") << Change::DeleteOne;
    QTest::newRow("many rows in a run deleted") << Change::DeleteRun;
    QTest::newRow("rows added between others") << Change::InsertInside;
    QTest::newRow("many rows added in a run") << Change::InsertRun;
    QTest::newRow("a row renamed to the next row's name, ids kept") << Change::RenameToOther;
    QTest::newRow("the same rows in reverse") << Change::Reverse;
    QTest::newRow("the same rows rotated") << Change::Rotate;
}

void TestNameOrder::changedListsSortAsAfresh()
{
    QFETCH(Change, change);
    constexpr int count = 6000;
    std::mt19937 random(static_cast<unsigned>(change) + 11);
    std::vector<SwimmerRecord> rows = swimmers(randomNames(random, count));
    QCOMPARE(sortedIds(rows), expectedOrder(rows));
    const auto at = [&](size_t i) { return rows.begin() + static_cast<std::ptrdiff_t>(i); };
    switch (change) {
    case Change::DeleteOne:
        rows.erase(at(1234));
        break;
    case Change::DeleteRun:
        rows.erase(at(100), at(700));
        break;
    case Change::InsertInside: {
        qint32 id = 2 * count;
        for (size_t i = 10; i < rows.size(); i += 500)
            rows.insert(at(i), swimmers({QStringLiteral("Zacarías %1").arg(i)}, ++id).front());
        break;
    }
    case Change::InsertRun: {
        QStringList names = randomNames(random, 900);
        std::vector<SwimmerRecord> added = swimmers(names, 3 * count);
        rows.insert(at(2500), added.begin(), added.end());
        break;
    }
    case Change::RenameToOther:
        for (size_t i = 0; i + 1 < rows.size(); i += 97)
            rows[i].fullname = rows[i + 1].fullname;
        break;
    case Change::Reverse:
        std::reverse(rows.begin(), rows.end());
        break;
    case Change::Rotate:
        std::rotate(rows.begin(), at(rows.size() / 3), rows.end());
        break;
    }
    QCOMPARE(sortedIds(rows), expectedOrder(rows));
    // Once more, every name now kept from the sort before.
    QCOMPARE(sortedIds(rows), expectedOrder(rows));
}

void TestNameOrder::keptKeysStayBounded()
{
    // Many lists of names never seen before, one after another: the keys
    // kept follow the latest lists, not all the names ever sorted.
    constexpr size_t length = 2000;
    for (int list = 0; list < 12; ++list) {
        QStringList names;
        for (size_t i = 0; i < length; ++i)
            names.append(QStringLiteral("Nadador %1-%2").arg(list).arg(i));
        sortedIds(swimmers(names));
    }
    QVERIFY2(sortKeysKept() <= 3 * length, qPrintable(QString::number(sortKeysKept())));
    QVERIFY(sortKeysKept() >= length);
}

QTEST_GUILESS_MAIN(TestNameOrder)
#include "test_nameorder.moc"
