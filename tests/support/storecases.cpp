// SPDX-License-Identifier: GPL-3.0-or-later
#include "storecases.h"

#include <QString>
#include <QtTest>

namespace ZelvoraTest {

// Fills the running test's data table: the typed columns are declared first, then named rows give
// their values in column order. The first function feeds texts that a store has to give back
// unchanged. The second pairs a stored name with a typed one and says whether they count as the
// same. Both have to be called from a _data() function, since QtTest has no table to add to
// elsewhere.
void addHostileTextRows()
{
    QTest::addColumn<QString>("text");

    QTest::newRow("single quotes") << "O'Brien ''";
    QTest::newRow("single quote, lower case") << "o'brien";
    QTest::newRow("double quotes and backticks") << "\"el\" `nadador` [x]";
    QTest::newRow("double quotes in a text") << "say \"hi\"";
    QTest::newRow("statement end and comment") << "x'); DROP TABLE friends; --";
    QTest::newRow("statement on the accounts") << "x'); DROP TABLE users; --";
    QTest::newRow("always true") << "' OR '1'='1";
    QTest::newRow("semicolons") << ";;;";
    QTest::newRow("semicolon in a text") << "a;b";
    QTest::newRow("percent") << "%";
    QTest::newRow("underscore") << "_";
    QTest::newRow("wildcards with text") << "100%_a_%";
    QTest::newRow("wildcards at the end") << "100%_";
    QTest::newRow("escape character") << "a\\%b\\_c\\\\";
    // The space before "fin" ends the hex escape; without it the f would be read as another digit
    // of \x7f.
    QTest::newRow("control characters")
        << QString::fromUtf8("\x01\x02\x07\x08\t\n\r\x0b\x0c\x1b\x1f\x7f fin");
    QTest::newRow("line ends only") << "\r\n\n\r";
    QTest::newRow("10,000 characters") << QString(10000, u'ñ');
    // Six characters repeated 1667 times make 10,002, so left() cuts the last two and the text
    // ends in "ab'%".
    QTest::newRow("10,000 characters, mixed")
        << QStringLiteral("ab'%_;").repeated(1667).left(10000);
    // Longer than a text box takes by default.
    QTest::newRow("40,000 characters") << QStringLiteral("Clave<b>").repeated(5000);
    QTest::newRow("right to left") << QStringLiteral("שלום עולם مرحبا");
    // The literal is in pieces because a, b, c, d, e and f are hex digits, which the escape before
    // them would swallow.
    QTest::newRow("direction marks") << QString::fromUtf8("\xe2\x80\x8f"
                                                          "abc"
                                                          "\xe2\x80\xae"
                                                          "def"
                                                          "\xe2\x80\xac");
    // Five UTF-16 units here against four in the next row, though both look alike; a store that
    // normalizes text would fail this one.
    QTest::newRow("combining accent, not composed") << QString::fromUtf8("Jose\xcc\x81");
    QTest::newRow("composed accent") << QString::fromUtf8("Jos\xc3\xa9");
    QTest::newRow("outside the basic plane")
        << QString::fromUtf8("\xf0\x9f\x8f\x8a\xe2\x80\x8d\xe2\x99\x80\xef\xb8\x8f");
    QTest::newRow("blanks around") << "  ana  ";
    QTest::newRow("looks like a number") << "007";
    QTest::newRow("looks like Null") << "NULL";
    QTest::newRow("SQL keywords") << "SELECT * FROM users WHERE 1=1 OR ''=''";
    QTest::newRow("parameter marks") << "?1 ?2 :a @b $c";
}

void addUserNameRows()
{
    QTest::addColumn<QString>("stored");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<bool>("same");

    QTest::newRow("same text") << "josé"
                               << "josé" << true;
    QTest::newRow("capitals") << "josé"
                              << "JOSÉ" << true;
    QTest::newRow("mixed case") << "MariaLuisa"
                                << "marialUISA" << true;
    QTest::newRow("accent counts") << "José"
                                   << "Jose" << false;
    QTest::newRow("accent counts, capitals") << "jose"
                                             << "JOSÉ" << false;
    QTest::newRow("n-tilde is not n") << "nuñez"
                                      << "NUNEZ" << false;
    // Capital sigma has two small forms, so lower-casing can give σ where the stored name ends in
    // ς; folding has to treat them as equal.
    QTest::newRow("greek final sigma") << "οδυσσευς"
                                       << "ΟΔΥΣΣΕΥΣ" << true;
    QTest::newRow("greek accent counts") << "άννα"
                                         << "ΑΝΝΑ" << false;
    QTest::newRow("cyrillic") << "Иван"
                              << "иВАН" << true;
    QTest::newRow("cyrillic yo is not ye") << "Фёдор"
                                           << "ФЕДОР" << false;
    QTest::newRow("blanks kept") << "ana"
                                 << "ana " << false;
    // The stored name is a prefix of the typed one, so a comparison that stops at the shorter
    // length fails here.
    QTest::newRow("other name") << "ana"
                                << "anabel" << false;
}

} // namespace ZelvoraTest
