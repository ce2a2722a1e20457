// SPDX-License-Identifier: GPL-3.0-or-later
#include "gui.h"

#include "register/frmfind.h"
#include "register/frmmain.h"
#include "register/swimmerlistmodel.h"
#include "shell/flow.h"
#include "shell/messagebox.h"
#include "shell/modphone.h"
#include "shell/openstore.h"

#include <QItemSelectionModel>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTableView>

using namespace ZelvoraTest;

// Exercises searching the swimmer list by name, from opening the search window to the row left
// selected in the main window. Qt Test runs init and cleanup around each test, and around each row
// of a _data table, so every case starts with a fresh program and session. A test stores its
// swimmers first, then calls signIn, which sets main and list; the other helpers read those two
// pointers and must not run before it. Results are judged by the list's selected rows, the
// recorded message boxes and whether the window is still loaded.
class TestFind : public QObject {
    Q_OBJECT

private:
    std::unique_ptr<TempProgram> program;
    std::unique_ptr<GuiSession> session;
    // The id returned by addUser; swimmers are stored under it and signIn signs in with it.
    qint32 coach = 0;
    // Plain pointers filled by signIn and cleared in cleanup; nothing here deletes through them.
    frmMain* main = nullptr;
    QTableView* list = nullptr;

    void signIn()
    {
        main = signInAs(coach, QStringLiteral("Elena Ruiz"));
        list = main->listView();
    }

    frmFind* openFind()
    {
        frmFind* find = Flow::load<frmFind>(main, main->listModel());
        Flow::showModeless(find);
        return find;
    }

    // Types the text and presses "Buscar" once it is enabled.
    bool search(const QString& text)
    {
        // A true result means only that the button was pressed, not that a name was found. The
        // callers expect the window to be gone after the click, so find, box and button are not
        // touched again.
        frmFind* find = openFind();
        auto* box = controlOrNull<QLineEdit>(find, "txtFindName");
        auto* button = controlOrNull<QPushButton>(find, "cmdFind");
        if (!box || !button)
            return false;
        box->setText(text);
        // The button is not assumed to react to the text at once, so this keeps the event loop
        // running until it does, or gives up at the timeout.
        if (!QTest::qWaitFor([&] { return button->isEnabled(); }))
            return false;
        button->click();
        return true;
    }

    QList<int> selectedRows() const
    {
        QList<int> rows;
        // Qt reports a row here only when all its columns are selected, so a single selected cell
        // would not count.
        for (const QModelIndex& index : list->selectionModel()->selectedRows())
            rows << index.row();
        return rows;
    }

    // Exact, case-sensitive match on the full name, giving the row in the model's present order,
    // or -1 when no name is equal.
    int rowOf(const QString& name) const
    {
        const SwimmerListModel* model = main->listModel();
        for (int row = 0; row < model->rowCount(); ++row)
            if (model->row(row).fullname == name)
                return row;
        return -1;
    }

    bool rowVisible(int row) const
    {
        // The whole cell in column 1 must lie inside the viewport; a row cut off at the edge
        // counts as not visible.
        return list->viewport()->rect().contains(list->visualRect(list->model()->index(row, 1)));
    }

    static bool notFoundShown()
    {
        const auto& shown = MessageBox::Testing::shown();
        // Exactly one message must have been recorded, so a repeated or additional one makes this
        // false too.
        return shown.size() == 1 && shown[0].text == u"No existe ese nombre." &&
               shown[0].icon == MessageBox::Information && shown[0].buttons == MessageBox::Ok &&
               shown[0].title == u"No se encontro";
    }

private Q_SLOTS:
    void init()
    {
        program = std::make_unique<TempProgram>();
        session = std::make_unique<GuiSession>(QLocale(QLocale::Spanish, QLocale::Spain));
        coach = program->addUser(QStringLiteral("Elena Ruiz"), QStringLiteral("elena"),
                                 QStringLiteral("pw"), QDate(1979, 5, 6), 1, QStringLiteral("a"));
    }
    void cleanup()
    {
        // Torn down in the reverse order of init: the session goes while the program still exists.
        session.reset();
        program.reset();
        main = nullptr;
        list = nullptr;
    }

    // The menu command opens the window modeless over the list, the hint
    // under the box; what it opens with otherwise is in the table of windows
    // of the accessibility test.
    void windowFollowsTheTextAndTheMainWindow()
    {
        program->addSwimmer(coach, swimmer(QStringLiteral("Mariana")));
        signIn();
        TRIGGER_ACTION(main, "mPhItem_5");
        frmFind* find = Flow::find<frmFind>();
        QVERIFY(find);
        QVERIFY(find->isVisible());
        QCOMPARE(find->windowModality(), Qt::NonModal);
        FIND_CONTROL(label2, QLabel, find, "Label2");
        FIND_CONTROL(box, QLineEdit, find, "txtFindName");
        FIND_CONTROL(findButton, QPushButton, find, "cmdFind");
        QVERIFY(label2->y() > box->y());
        QVERIFY(QTest::qWaitForWindowActive(find));
        QTRY_VERIFY(box->hasFocus());

        // The button follows the text.
        QTRY_VERIFY(!findButton->isEnabled());
        // A single space is enough to enable the button, so blank text counts as text. The button
        // must be enabled before the Tab round below, because Qt skips disabled widgets.
        box->setText(QStringLiteral(" "));
        QTRY_VERIFY(findButton->isEnabled());
        QStringList visited;
        // Three steps from the text box make the full circle: both buttons, then the box again.
        for (int i = 0; i < 3; ++i) {
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
            visited << QApplication::focusWidget()->objectName();
        }
        QCOMPARE(visited, QStringList({"cmdFind", "cmdCancel", "txtFindName"}));

        // Asked for again while open: the same window, its text kept.
        TRIGGER_ACTION(main, "mPhItem_5");
        QCOMPARE(Flow::find<frmFind>(), find);
        QCOMPARE(box->text(), QStringLiteral(" "));

        // It goes with the main window.
        Flow::unload(main);
        QVERIFY(!Flow::isLoaded(find));
    }

    // The first row, in list order, whose upper-cased name contains the
    // upper-cased text; accents are not folded and only the name counts.
    // Not found: the message, then the first row.
    void findsTheFirstNameContainingTheText_data()
    {
        QTest::addColumn<QLocale>("locale");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("found"); // "" when not found
        const QLocale spanish(QLocale::Spanish, QLocale::Spain);
        const QLocale turkish(QLocale::Turkish, QLocale::Turkey);
        // Mariana also contains ANA and is stored first, so this row fails if the search goes by
        // order of insertion instead of list order.
        QTest::newRow("start of a name, first in list order") << spanish << "ana"
                                                              << "ANA TORRES";
        QTest::newRow("middle of a name") << spanish << "RIAN"
                                          << "Mariana";
        QTest::newRow("accented text, other case") << spanish << "JOSÉ"
                                                   << "josé luis";
        QTest::newRow("accent left out") << spanish << "jose"
                                         << "";
        QTest::newRow("only in a telephone") << spanish << "5550199"
                                             << "";
        QTest::newRow("only in an address") << spanish << "Alcalá"
                                            << "";
        // The locale's upper case: a Turkish i becomes a dotted capital.
        QTest::newRow("capital I, Spanish") << spanish << "alicia"
                                            << "ALICIA";
        // The text becomes ALİCİA while the stored ALICIA keeps its dotless capitals, so they
        // differ.
        QTest::newRow("capital I, Turkish") << turkish << "alicia"
                                            << "";
        // The reverse case: the text stays FELICIA and the stored Felicia becomes FELİCİA.
        QTest::newRow("small i, Turkish") << turkish << "FELICIA"
                                          << "";
        QTest::newRow("small i on both sides, Turkish") << turkish << "felicia"
                                                        << "Felicia";
    }
    void findsTheFirstNameContainingTheText()
    {
        QFETCH(QLocale, locale);
        QFETCH(QString, text);
        QFETCH(QString, found);
        for (const char* name :
             {"Mariana", "ANA TORRES", "josé luis", "ALICIA", "Felicia", "Pedro"}) {
            SwimmerTexts texts = swimmer(QString::fromUtf8(name));
            // Puts the digits searched for by one of the data rows into a field other than the
            // name, so that row must end as not found.
            if (qstrcmp(name, "Pedro") == 0)
                texts.direccion = QStringLiteral("5550199");
            program->addSwimmer(coach, texts);
        }
        signIn();
        // A swimmer chosen by a click, a current row and the focus, none of
        // which a search changes.
        QVERIFY(QTest::qWaitForWindowExposed(main));
        const int pedro = rowOf(QStringLiteral("Pedro"));
        // visualRect is in viewport coordinates, so the click goes to the viewport and not to the
        // view itself.
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {},
                          list->visualRect(list->model()->index(pedro, 1)).center());
        QCOMPARE(modPhone.SelectedSwimmerId, main->listModel()->row(pedro).id);
        const SwimmerTexts chosen = modPhone.SelectedSwimmer;
        const QModelIndex current = list->currentIndex();
        QCOMPARE(current.row(), pedro);
        QWidget* focused = main->focusWidget();

        // Changed only after sign-in and the click, so that the row's locale bears on the search.
        // It is the default for the whole process.
        QLocale::setDefault(locale);
        QVERIFY(search(text));

        // An empty name stands for the fallback to row 0. A name missing from the list gives -1,
        // which the next check stops.
        const int expected = found.isEmpty() ? 0 : rowOf(found);
        QVERIFY(expected >= 0);
        QCOMPARE(selectedRows(), QList<int>{expected});
        QCOMPARE(notFoundShown(), found.isEmpty());
        // notFoundShown is also false for some other message, so a successful search must be
        // checked for having shown none at all.
        if (!found.isEmpty())
            QVERIFY(MessageBox::Testing::shown().empty());
        QVERIFY(!Flow::find<frmFind>());
        QCOMPARE(modPhone.SelectedSwimmerId, main->listModel()->row(pedro).id);
        QCOMPARE(modPhone.SelectedSwimmer, chosen);
        // Selection and current index are separate in Qt: the found row is selected while the
        // current index stays on Pedro.
        QCOMPARE(list->currentIndex(), current);
        QCOMPARE(main->focusWidget(), focused);
    }

    // The highlighted row is brought into view, far down or back at the top.
    void highlightedRowIsScrolledIntoView_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("row");
        QTest::newRow("found far down") << "Nadador 00290" << 289;
        QTest::newRow("not found, back to the first") << "nadie" << 0;
    }
    void highlightedRowIsScrolledIntoView()
    {
        QFETCH(QString, text);
        QFETCH(int, row);
        // Makes 300 names with zero-padded numbers, so that text order equals number order. For i
        // = 290, 100290 loses its first digit and gives Nadador 00290, which is row 289 counting
        // from 0.
        program->execSql(
            QStringLiteral(
                "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 300) "
                "INSERT INTO friends (user_id, fullname) "
                "SELECT %1, 'Nadador ' || substr(CAST(100000 + i AS TEXT), 2) FROM n")
                .arg(coach));
        signIn();
        QVERIFY(QTest::qWaitForWindowExposed(main));
        // Starts from the middle, so that both row 0 and row 289 are out of view; the check after
        // it makes sure the search has to scroll.
        list->scrollTo(list->model()->index(150, 1), QAbstractItemView::PositionAtCenter);
        QVERIFY(!rowVisible(row));
        QVERIFY(search(text));
        QCOMPARE(selectedRows(), QList<int>{row});
        QVERIFY(rowVisible(row));
    }

    // The list emptied while the window stayed open: nothing to select.
    void notFoundInAnEmptyList()
    {
        // No swimmer was stored, so the fallback has no first row to select.
        signIn();
        QVERIFY(search(QStringLiteral("Ana")));
        QVERIFY(notFoundShown());
        QVERIFY(selectedRows().isEmpty());
        QVERIFY(!Flow::find<frmFind>());
        QVERIFY(Flow::isLoaded(main));
    }

    void keysAndCancel_data()
    {
        QTest::addColumn<QString>("how");
        QTest::addColumn<bool>("searched");
        QTest::newRow("Enter presses Buscar") << "enter" << true;
        QTest::newRow("Esc") << "esc" << false;
        QTest::newRow("Cancel") << "cancel" << false;
    }
    void keysAndCancel()
    {
        QFETCH(QString, how);
        QFETCH(bool, searched);
        program->addSwimmer(coach, swimmer(QStringLiteral("Ana")));
        program->addSwimmer(coach, swimmer(QStringLiteral("Mariana")));
        signIn();
        frmFind* find = openFind();
        FIND_CONTROL(box, QLineEdit, find, "txtFindName");
        FIND_CONTROL(findButton, QPushButton, find, "cmdFind");
        // Matches Mariana in row 1 but not Ana in row 0, so a real hit cannot be confused with the
        // fallback to the first row.
        box->setText(QStringLiteral("rian"));
        QTRY_VERIFY(findButton->isEnabled());
        // The key goes to the text box, not the button, so Enter has to reach Buscar through the
        // window.
        if (how == u"enter")
            QTest::keyClick(box, Qt::Key_Return);
        else if (how == u"esc")
            QTest::keyClick(box, Qt::Key_Escape);
        else
            control<QPushButton>(find, "cmdCancel")->click();
        QVERIFY(!Flow::find<frmFind>());
        // After Esc or Cancel nothing may be selected, which also requires that signing in leaves
        // no row selected.
        QCOMPARE(selectedRows(), searched ? QList<int>{1} : QList<int>{});
        QVERIFY(MessageBox::Testing::shown().empty());
    }
};

// The .moc include has to follow the class, because a Q_OBJECT class declared in a .cpp file needs
// its generated code in the same file.
QTEST_MAIN(TestFind)
#include "test_find.moc"
