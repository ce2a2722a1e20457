// SPDX-License-Identifier: GPL-3.0-or-later
#include "evaluation/history.h"

#include <QTest>

Q_DECLARE_METATYPE(std::vector<EvaluationRecord>)

namespace {

const QLocale english(QLocale::English, QLocale::UnitedStates);
const QLocale spanish(QLocale::Spanish, QLocale::Spain);

// A test with its id, date (null for undated), 1000 m time, kick and pull;
// the other texts say which column they are, so that a swap shows.
EvaluationRecord test(qint32 id, QDate date, const QString& time, const QString& kick = "6",
                      const QString& pull = "7")
{
    EvaluationRecord record;
    record.id = id;
    record.swimmer_id = 9;
    record.user_id = 1;
    record.taken_on = date;
    record.email = time;
    record.folio = kick;
    record.phone = kick;
    record.accesorios = QStringLiteral("a50");
    record.estado = QStringLiteral("a100");
    record.fecha = QStringLiteral("a200");
    record.condiciones = QStringLiteral("nivel");
    record.modelo = QStringLiteral("fuerza");
    record.entrega = pull;
    return record;
}

const QDate jan(2027, 1, 10);
const QDate mar(2027, 3, 1);
const QDate may(2027, 5, 20);

// Date, time column and change of each row, newest first.
QStringList summary(const std::vector<History::Row>& rows)
{
    QStringList lines;
    for (const History::Row& row : rows)
        lines.append(row.cell(0) + u'|' + row.cell(1) + u'|' + row.cell(9));
    return lines;
}

} // namespace

class TestHistory : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // Newest first; each change against the previous dated test with a time
    // that reads as a number; the lowest time marked wherever it occurs.
    void rows_data()
    {
        QTest::addColumn<QLocale>("locale");
        QTest::addColumn<std::vector<EvaluationRecord>>("tests");
        QTest::addColumn<QStringList>("expected");

        QTest::newRow("faster then slower")
            << english
            << std::vector{test(1, jan, "19.5"), test(2, mar, "18.9"), test(3, may, "19.1")}
            << QStringList{"5/20/27|19.1|+0:12 peor", "3/1/27|18.9 (mejor marca)|-0:36 mejor",
                           "1/10/27|19.5|"};
        QTest::newRow("comma locale")
            << spanish
            << std::vector{test(1, jan, "19,5"), test(2, mar, "18,9"), test(3, may, "19,1")}
            << QStringList{"20/5/27|19,1|+0:12 peor", "1/3/27|18,9 (mejor marca)|-0:36 mejor",
                           "10/1/27|19,5|"};
        // A full stop is no decimal point in a comma locale: listed, no more.
        QTest::newRow("comma locale, a full stop")
            << spanish
            << std::vector{test(1, jan, "19,5"), test(2, mar, "18.9"), test(3, may, "19,1")}
            << QStringList{"20/5/27|19,1 (mejor marca)|-0:24 mejor", "1/3/27|18.9|",
                           "10/1/27|19,5|"};
        // The undated test comes first, has no change and is none's previous;
        // its time still counts for the personal best.
        QTest::newRow("undated") << english
                                 << std::vector{test(1, {}, "17"), test(2, jan, "19.5"),
                                                test(3, mar, "18.9")}
                                 << QStringList{"3/1/27|18.9|-0:36 mejor", "1/10/27|19.5|",
                                                "sin fecha|17 (mejor marca)|"};
        QTest::newRow("not a number, zero, empty")
            << english
            << std::vector{test(1, jan, "19.5"), test(2, mar, "abc"), test(3, mar, "0"),
                           test(4, mar, ""), test(5, may, "20.5")}
            << QStringList{"5/20/27|20.5|+1:00 peor", "3/1/27||", "3/1/27|0|", "3/1/27|abc|",
                           "1/10/27|19.5 (mejor marca)|"};
        QTest::newRow("within a second is igual")
            << english << std::vector{test(1, jan, "18.5"), test(2, mar, "18.51")}
            << QStringList{"3/1/27|18.51|igual", "1/10/27|18.5 (mejor marca)|"};
        QTest::newRow("a tied best marks both")
            << english << std::vector{test(1, jan, "18"), test(2, mar, "19"), test(3, may, "18.00")}
            << QStringList{"5/20/27|18.00 (mejor marca)|-1:00 mejor", "3/1/27|19|+1:00 peor",
                           "1/10/27|18 (mejor marca)|"};
        // Of one date the larger id is the later, whatever order they come in.
        QTest::newRow("same date by id")
            << english << std::vector{test(7, jan, "19"), test(3, jan, "20")}
            << QStringList{"1/10/27|19 (mejor marca)|-1:00 mejor", "1/10/27|20|"};
        QTest::newRow("none") << english << std::vector<EvaluationRecord>{} << QStringList{};
    }
    void rows()
    {
        QFETCH(QLocale, locale);
        QFETCH(std::vector<EvaluationRecord>, tests);
        QFETCH(QStringList, expected);
        QCOMPARE(summary(History::rows(tests, locale)), expected);
    }

    // Each column shows its own stored text, under its own header.
    void columns()
    {
        QCOMPARE(History::headers(),
                 (std::vector<QString>{"Fecha", "1000 m", "Patada", "Brazada", "Prom. 50",
                                       "Prom. 100", "Prom. 200", "Nivel", "Fuerza", "Cambio"}));
        const auto rows = History::rows({test(4, jan, "19.5", "6", "7")}, english);
        QCOMPARE(rows.size(), size_t{1});
        QCOMPARE(rows[0].evaluationId, 4);
        QCOMPARE(rows[0].takenOn, jan);
        QCOMPARE(rows[0].time, QStringLiteral("19.5"));
        QVERIFY(rows[0].personalBest);
        QStringList cells;
        for (int column = 0; column < int(History::headers().size()); ++column)
            cells.append(rows[0].cell(column));
        QCOMPARE(cells, (QStringList{"1/10/27", "19.5 (mejor marca)", "6", "7", "a50", "a100",
                                     "a200", "nivel", "fuerza", ""}));
    }

    void changeText_data()
    {
        QTest::addColumn<double>("seconds");
        QTest::addColumn<QString>("text");
        QTest::newRow("faster") << -35.0 << "-0:35 mejor";
        QTest::newRow("slower") << 12.0 << "+0:12 peor";
        QTest::newRow("over a minute") << 62.0 << "+1:02 peor";
        QTest::newRow("ten minutes faster") << -600.0 << "-10:00 mejor";
        QTest::newRow("zero") << 0.0 << "igual";
        QTest::newRow("just under a second") << 0.99 << "igual";
        QTest::newRow("just under a second faster") << -0.99 << "igual";
        QTest::newRow("one second") << 1.0 << "+0:01 peor";
        // Whole seconds as the rules round: a tie to the even neighbour.
        QTest::newRow("tie down") << -60.5 << "-1:00 mejor";
        QTest::newRow("tie up") << 61.5 << "+1:02 peor";
    }
    void changeText()
    {
        QFETCH(double, seconds);
        QFETCH(QString, text);
        QCOMPARE(History::changeText(seconds), text);
    }

    // Dated tests whose time reads as a number, oldest first, with kick
    // plus pull as the rules add them.
    void points()
    {
        const std::vector tests{test(5, may, "18,25", "5,4", "7"), test(1, {}, "17"),
                                test(2, jan, "19,5", "6", "x"), test(3, mar, "abc"),
                                test(4, mar, "19.0")};
        const auto points = History::points(tests, spanish);
        QCOMPARE(points.size(), size_t{2});
        QCOMPARE(points[0].date, jan);
        QCOMPARE(points[0].minutes, 19.5);
        QVERIFY(!points[0].strength);
        QCOMPARE(points[1].date, may);
        QCOMPARE(points[1].minutes, 18.25);
        QCOMPARE(points[1].strength, std::optional<double>(12));
    }

    void accessibleDescription_data()
    {
        QTest::addColumn<QLocale>("locale");
        QTest::addColumn<QStringList>("times");
        QTest::addColumn<QString>("text");
        QTest::newRow("five") << spanish << QStringList{"19,5", "18", "17", "17,2", "16,6"}
                              << "1000 m: 19,5 → 16,6 min en 5 pruebas";
        QTest::newRow("two, point locale")
            << english << QStringList{"19.25", "20"} << "1000 m: 19.25 → 20 min en 2 pruebas";
        QTest::newRow("one") << spanish << QStringList{"16,6"} << "1000 m: 16,6 min en 1 prueba";
        QTest::newRow("none") << spanish << QStringList{} << "1000 m: sin pruebas con fecha";
    }
    void accessibleDescription()
    {
        QFETCH(QLocale, locale);
        QFETCH(QStringList, times);
        QFETCH(QString, text);
        // Undated and unreadable tests are not counted.
        std::vector tests{test(100, {}, "15"), test(101, may.addYears(1), "x")};
        for (int i = 0; i < times.size(); ++i)
            tests.push_back(test(i + 1, jan.addDays(i), times[i]));
        QCOMPARE(History::accessibleDescription(History::points(tests, locale), locale), text);
    }
};

QTEST_GUILESS_MAIN(TestHistory)
#include "test_history.moc"
