// SPDX-License-Identifier: GPL-3.0-or-later
// The texts of a row decoded into one allocation they share: each equal to
// what QString::fromUtf8 gives for its bytes, and each as independent as a
// text of its own when it is changed or outlives the others.
#include "store/sharedtexts.h"

#include <QtTest>

#include <vector>

namespace {

using Row = QList<QByteArray>;

// Views of a row's bytes; a null QByteArray gives a null view.
std::vector<QByteArrayView> viewsOf(const Row& row)
{
    std::vector<QByteArrayView> views;
    for (const QByteArray& bytes : row)
        views.push_back(bytes.isNull() ? QByteArrayView() : QByteArrayView(bytes));
    return views;
}

std::vector<QString> decoded(const Row& row)
{
    const std::vector<QByteArrayView> views = viewsOf(row);
    std::vector<QString> texts(views.size());
    SharedTexts::decode(views.data(), texts.data(), static_cast<qsizetype>(views.size()));
    return texts;
}

} // namespace

class TestSharedTexts : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void eachTextIsWhatItsBytesSay_data();
    void eachTextIsWhatItsBytesSay();
    void textsChangeAndOutliveOneAnother();
};

void TestSharedTexts::eachTextIsWhatItsBytesSay_data()
{
    QTest::addColumn<Row>("row");
    const QByteArray huge = QByteArray("Muñoz ").repeated(200000);
    QTest::newRow("plain and accented") << Row{"José García", "600 123 456", "Calle Mayor 3"};
    QTest::newRow("empty and null") << Row{"", QByteArray(), "a", "", QByteArray()};
    QTest::newRow("all empty") << Row{"", QByteArray(), ""};
    QTest::newRow("byte-order marks, in the first and later texts")
        << Row{"\xef\xbb\xbfIn\xc3\xa9s", "x", "\xef\xbb\xbf", "\xef\xbb\xbf\xef\xbb\xbfy"};
    QTest::newRow("invalid and cut sequences") << Row{
        "\xff\xfe", "a\xc3", "\xe2\x82", "\xc0\xaf\xed\xa0\x80", "\xf4\x90\x80\x80z", "\xf0\x9f"};
    QTest::newRow("outside the basic plane, NUL and controls")
        << Row{"\xf0\x9f\x8f\x8a nadador", QByteArray("a\0b", 3), "\t\r\n\x1b[0m", "\xe2\x80\xae"};
    QTest::newRow("huge beside tiny") << Row{huge, "1", huge + "\xf0\x9f\x98\x80", "2"};
}

void TestSharedTexts::eachTextIsWhatItsBytesSay()
{
    QFETCH(Row, row);
    const std::vector<QString> texts = decoded(row);
    QCOMPARE(texts.size(), static_cast<size_t>(row.size()));
    for (qsizetype i = 0; i < row.size(); ++i) {
        const QString expected = QString::fromUtf8(row[i]);
        QCOMPARE(texts[static_cast<size_t>(i)], expected);
        QCOMPARE(texts[static_cast<size_t>(i)].isNull(), expected.isNull());
        // Terminated as every QString, for code that passes the data on.
        if (!texts[static_cast<size_t>(i)].isNull())
            QCOMPARE(texts[static_cast<size_t>(i)].utf16()[expected.size()], u'\0');
    }
}

void TestSharedTexts::textsChangeAndOutliveOneAnother()
{
    const Row row{"Ana López", "611 222 333", "Avenida del Puerto 12, Vigo", "15.5"};
    std::vector<QString> texts = decoded(row);
    // A change of one, in place or growing, leaves the others as they were.
    texts[0][0] = u'E';
    texts[1].append(QStringLiteral(" ext. 4"));
    texts[2].replace(u'a', u'o');
    QCOMPARE(texts[0], QStringLiteral("Ena López"));
    QCOMPARE(texts[1], QStringLiteral("611 222 333 ext. 4"));
    QCOMPARE(texts[2], QStringLiteral("Avenido del Puerto 12, Vigo"));
    QCOMPARE(texts[3], QStringLiteral("15.5"));
    // A copy kept after the row is gone, then grown where its neighbours
    // were.
    QString kept = texts[3];
    texts.clear();
    QCOMPARE(kept, QStringLiteral("15.5"));
    kept.append(QStringLiteral(" segundos, la mejor marca"));
    QCOMPARE(kept, QStringLiteral("15.5 segundos, la mejor marca"));
    kept.prepend(u'~');
    QCOMPARE(kept, QStringLiteral("~15.5 segundos, la mejor marca"));
}

QTEST_GUILESS_MAIN(TestSharedTexts)
#include "test_sharedtexts.moc"
