// SPDX-License-Identifier: GPL-3.0-or-later
#include "gui.h"

#include "register/frmmain.h"
#include "register/swimmerlistmodel.h"
#include "shell/flow.h"
#include "shell/messagebox.h"
#include "shell/modphone.h"
#include "shell/openstore.h"

#include <QItemSelectionModel>
#include <QLabel>
#include <QTableView>

#include <algorithm>

using namespace ZelvoraTest;

namespace {

// Drives the main window's swimmer list with clicks, drags, keys and program calls, and checks
// that the highlighted row, the swimmer remembered in modPhone and the stored swimmers agree as
// each case demands. A test stores its swimmers first and signs in afterwards, so the window lists
// them from the start, then acts on rows by number. Delete is judged from three sides: the message
// boxes recorded by MessageBox::Testing, the ids read back through a connection apart from the
// window's, and the list and remembered swimmer left behind.
const QString selectFirst =
    QStringLiteral("Por favor selecciona un nadador y dar click al boton borrar.");

// Builds the complete expected text, so a box that names the wrong swimmer fails the comparison:
// "Beto" gives "Estas seguro que quieres borrar a el nadador Beto?".
QString question(const QString& name)
{
    return QStringLiteral("Estas seguro que quieres borrar a el nadador ") + name +
           QStringLiteral("?");
}

} // namespace

// Qt Test runs init() before and cleanup() after each test, and each row of a data table counts as
// a test, so the rows of one table do not share swimmers. The remembered swimmer is not a member
// here: it lives in the global modPhone, which tests read right after each input.
class TestSelection : public QObject {
    Q_OBJECT

private:
    // Declared before session: members are destroyed in reverse order, so the session would go
    // first even without cleanup(), the same order cleanup() uses.
    std::unique_ptr<TempProgram> program;
    std::unique_ptr<GuiSession> session;
    // The id addUser() returned in init(). It owns the swimmers the tests add, signs in to the
    // window and selects what storedIds() reads.
    qint32 coach = 0;

    frmMain* signIn() { return signInAs(coach, QStringLiteral("Ana Pérez")); }

    // The coach signed in to a list of Beto, Carla and Zoe.
    frmMain* signInToThree()
    {
        // Added in name order, which is also the list's order, so Beto, Carla and Zoe are rows 0,
        // 1 and 2. The tests that use this list rely on those numbers. Signing in comes last, so
        // the window's first load already has all three.
        for (const char* name : {"Beto", "Carla", "Zoe"})
            program->addSwimmer(coach, swimmer(QString::fromLatin1(name)));
        return signIn();
    }

    static QTableView* list(frmMain* main) { return control<QTableView>(main, "lvwList"); }

    // A left click in the middle of a cell, as the user makes it.
    static void clickRow(frmMain* main, int row, int column = 1)
    {
        // visualRect() answers in viewport coordinates, so the click has to go to the viewport and
        // not to the view, whose origin is shifted by the headers. The row must be scrolled into
        // sight for its centre to be a point the click can reach.
        QTableView* view = list(main);
        const QRect cell = view->visualRect(view->model()->index(row, column));
        QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, cell.center());
    }

    // Reads through a store opened for this call, so the result is what was really written and not
    // what the window lists.
    std::vector<qint32> storedIds() const
    {
        std::vector<qint32> ids;
        for (const SwimmerRecord& row : program->openStore()->ListSwimmers(coach))
            ids.push_back(row.id);
        // The store lists by name; sorting by id lets a test compare with a fixed vector whatever
        // the names are.
        std::sort(ids.begin(), ids.end());
        return ids;
    }

    // The cache holds the swimmer of the list's row, as the row was read.
    static bool cacheHoldsRow(frmMain* main, int row)
    {
        const SwimmerRecord& record = main->listModel()->row(row);
        // All three parts must match. The id alone would miss a swimmer edited elsewhere, which
        // keeps its id while its texts and version move on, and a stale version makes a later
        // delete fail. The cast compares just the texts of the record.
        return modPhone.SelectedSwimmerId == record.id &&
               modPhone.SelectedSwimmer == static_cast<const SwimmerTexts&>(record) &&
               modPhone.SelectedSwimmerVersion == record.version;
    }

private Q_SLOTS:
    void init()
    {
        // The session is made after the program and ended before it in cleanup(), so a window
        // never outlives the program data it works on.
        program = std::make_unique<TempProgram>();
        session = std::make_unique<GuiSession>();
        coach = program->addUser(QStringLiteral("Ana Pérez"), QStringLiteral("ana"),
                                 QStringLiteral("pw"), QDate(1980, 1, 2), 1, QStringLiteral("x"));
    }
    void cleanup()
    {
        session.reset();
        program.reset();
    }

    // A click copies the row's id and its twelve texts as the row shows
    // them, a Null field as empty text; a click on another row replaces it.
    void clickRemembersTheRow()
    {
        const qint32 beto = program->addSwimmer(coach, swimmer(QStringLiteral("Beto")));
        program->addSwimmer(coach, swimmer(QStringLiteral("Zoe")));
        // Written with plain SQL to leave the other text columns Null. Carla is inserted last but
        // listed between Beto and Zoe, hence row 1 below.
        program->execSql(
            QStringLiteral("INSERT INTO friends (user_id, fullname) VALUES (%1, 'Carla')")
                .arg(coach));
        frmMain* main = signIn();
        QVERIFY(QTest::qWaitForWindowExposed(main));
        QCOMPARE(modPhone.SelectedSwimmerId, 0);

        clickRow(main, 0);
        QCOMPARE(modPhone.SelectedSwimmerId, beto);
        QCOMPARE(modPhone.SelectedSwimmer, swimmer(QStringLiteral("Beto")));

        clickRow(main, 1, 0); // on the row number
        // A fresh SwimmerTexts has only empty texts, so with the name set it is just what a row of
        // Null fields should give.
        SwimmerTexts carla;
        carla.fullname = QStringLiteral("Carla");
        QCOMPARE(modPhone.SelectedSwimmer, carla);
        QVERIFY(cacheHoldsRow(main, 1));

        // Column 12 is the last one; with the clicks on columns 1 and 0 this shows that the row
        // counts and not the cell.
        clickRow(main, 2, 12);
        QVERIFY(cacheHoldsRow(main, 2));
    }

    // Dragging with the button held never leaves another row highlighted
    // than the one remembered.
    void dragKeepsHighlightAndCacheTogether()
    {
        frmMain* main = signInToThree();
        QVERIFY(QTest::qWaitForWindowExposed(main));
        QTableView* view = list(main);
        const QPoint from = view->visualRect(view->model()->index(0, 1)).center();
        const QPoint to = view->visualRect(view->model()->index(2, 1)).center();
        QTest::mousePress(view->viewport(), Qt::LeftButton, {}, from);
        // A move has no button that caused it, hence NoButton, but it must report the left button
        // as held, or the view would take it for hovering and not for a drag.
        QMouseEvent move(QEvent::MouseMove, to, view->viewport()->mapToGlobal(to), Qt::NoButton,
                         Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(view->viewport(), &move);
        QTest::mouseRelease(view->viewport(), Qt::LeftButton, {}, to);
        const QModelIndexList highlighted = view->selectionModel()->selectedRows();
        // Which row wins is left open, Beto or Zoe: the test demands one highlighted row and that
        // the remembered swimmer is that row's.
        QCOMPARE(highlighted.size(), 1);
        QVERIFY(cacheHoldsRow(main, highlighted.first().row()));
    }

    // Whatever button or modifier a click uses, the highlighted row stays
    // the remembered one: a left or right click chooses the row, a middle
    // click changes nothing, and Ctrl does not take the highlight off.
    void clicksKeepHighlightAndCacheTogether_data()
    {
        QTest::addColumn<int>("button"); // NoButton: Space on the focused list
        QTest::addColumn<int>("modifiers");
        // target is the row the mouse hits, chosen the row that must be highlighted and remembered
        // afterwards. Row 0 is chosen beforehand, so 2 then 2 means the choice moved, and 2 then 0
        // (the middle click) means it stayed.
        QTest::addColumn<int>("target");
        QTest::addColumn<int>("chosen");
        const int none = Qt::NoModifier;
        const int ctrl = Qt::ControlModifier;
        QTest::newRow("click") << int(Qt::LeftButton) << none << 2 << 2;
        QTest::newRow("right click") << int(Qt::RightButton) << none << 2 << 2;
        QTest::newRow("right click on the chosen row") << int(Qt::RightButton) << none << 0 << 0;
        QTest::newRow("Ctrl+click on the chosen row") << int(Qt::LeftButton) << ctrl << 0 << 0;
        QTest::newRow("Ctrl+click on another row") << int(Qt::LeftButton) << ctrl << 2 << 2;
        QTest::newRow("Ctrl+right click on the chosen row")
            << int(Qt::RightButton) << ctrl << 0 << 0;
        QTest::newRow("Shift+click") << int(Qt::LeftButton) << int(Qt::ShiftModifier) << 2 << 2;
        QTest::newRow("middle click") << int(Qt::MiddleButton) << none << 2 << 0;
        QTest::newRow("Ctrl+middle click on the chosen row")
            << int(Qt::MiddleButton) << ctrl << 0 << 0;
        // The key acts on the current row, so target is not used for this case.
        QTest::newRow("Ctrl+Space on the chosen row") << int(Qt::NoButton) << ctrl << 0 << 0;
    }
    void clicksKeepHighlightAndCacheTogether()
    {
        QFETCH(int, button);
        QFETCH(int, modifiers);
        QFETCH(int, target);
        QFETCH(int, chosen);
        frmMain* main = signInToThree();
        QVERIFY(QTest::qWaitForWindowExposed(main));
        QTableView* view = list(main);
        // Starting from a chosen row gives Ctrl a highlight it could take off and gives the middle
        // click a choice to leave alone.
        clickRow(main, 0);
        QVERIFY(cacheHoldsRow(main, 0));

        const auto mods = Qt::KeyboardModifiers(modifiers);
        if (button == Qt::NoButton) {
            // Keys go to the view, which holds the focus, while mouse events go to its viewport.
            QTest::keyClick(view, Qt::Key_Space, mods);
        } else {
            const QPoint at = view->visualRect(view->model()->index(target, 1)).center();
            QTest::mouseClick(view->viewport(), Qt::MouseButton(button), mods, at);
            // A second click of the same kind, as a double-click makes.
            QTest::mouseDClick(view->viewport(), Qt::MouseButton(button), mods, at);
        }
        const QModelIndexList highlighted = view->selectionModel()->selectedRows();
        // Exactly one: none would mean Ctrl took the highlight off, two or more that Shift or Ctrl
        // extended it.
        QCOMPARE(highlighted.size(), 1);
        QCOMPARE(highlighted.first().row(), chosen);
        QVERIFY(cacheHoldsRow(main, chosen));
    }

    // Choosing a row with the keyboard counts as a click on it.
    void keyboardChoosesARow_data()
    {
        QTest::addColumn<int>("clicked"); // -1: the focus came by Tab, no click
        QTest::addColumn<int>("key");
        QTest::addColumn<int>("chosen");
        QTest::newRow("Down") << 0 << int(Qt::Key_Down) << 1;
        QTest::newRow("Up") << 2 << int(Qt::Key_Up) << 1;
        QTest::newRow("End") << 0 << int(Qt::Key_End) << 2;
        QTest::newRow("Home") << 2 << int(Qt::Key_Home) << 0;
        QTest::newRow("Space where the focus landed") << -1 << int(Qt::Key_Space) << 0;
        // Focus makes row 0 current without choosing it, so Space chooses row 0 while Down moves
        // on and chooses row 1.
        QTest::newRow("Down where the focus landed") << -1 << int(Qt::Key_Down) << 1;
    }
    void keyboardChoosesARow()
    {
        QFETCH(int, clicked);
        QFETCH(int, key);
        QFETCH(int, chosen);
        frmMain* main = signInToThree();
        QVERIFY(QTest::qWaitForWindowExposed(main));
        QTableView* view = list(main);
        QVERIFY(view);
        if (clicked >= 0) {
            clickRow(main, clicked);
            QVERIFY(cacheHoldsRow(main, clicked));
        } else {
            view->setFocus(Qt::TabFocusReason);
            // Receiving the focus is not a choice: nothing may be remembered until the key is
            // pressed.
            QCOMPARE(modPhone.SelectedSwimmerId, 0);
        }
        QTest::keyClick(view, Qt::Key(key));
        QVERIFY(cacheHoldsRow(main, chosen));
    }

    // A row highlighted by the program (as the find window does) or a reload
    // does not change the remembered swimmer, and delete acts on that one.
    void programmaticHighlightKeepsTheCache_data()
    {
        QTest::addColumn<QString>("how");
        QTest::newRow("selectRow") << "selectRow";
        QTest::newRow("selection model") << "selection model";
        QTest::newRow("reload") << "reload";
    }
    void programmaticHighlightKeepsTheCache()
    {
        QFETCH(QString, how);
        frmMain* main = signInToThree();
        QVERIFY(QTest::qWaitForWindowExposed(main));
        QTableView* view = list(main);
        clickRow(main, 0);
        const qint32 beto = modPhone.SelectedSwimmerId;
        // With the focus in the list, the highlight moves in the same state as it would for an
        // arrow key, so the focus alone cannot be what marks a choice as the user's.
        view->setFocus();
        if (how == "selectRow") {
            view->selectRow(2);
        } else if (how == "selection model") {
            // The same effect as selectRow(), but through the selection model, without passing
            // through the view's own method.
            view->selectionModel()->setCurrentIndex(view->model()->index(2, 1),
                                                    QItemSelectionModel::ClearAndSelect |
                                                        QItemSelectionModel::Rows);
        } else {
            main->GetPhoneNumbers();
            view->selectRow(2);
        }
        QCOMPARE(view->currentIndex().row(), 2);
        // Highlight and memory differ on purpose here: Zoe's row 2 is current while Beto of row 0
        // is still remembered.
        QVERIFY(cacheHoldsRow(main, 0));

        TRIGGER_ACTION(main, "mPhItem_3");
        QCOMPARE(MessageBox::Testing::shown().size(), size_t(1));
        // The question must name Beto, the remembered swimmer, although Zoe is highlighted; the
        // ids below then show that it was Beto who went.
        QCOMPARE(MessageBox::Testing::shown()[0].text, question(QStringLiteral("Beto")));
        const std::vector<qint32> left = storedIds();
        QCOMPARE(left.size(), size_t(2));
        QVERIFY(std::find(left.begin(), left.end(), beto) == left.end());
    }

    // With no swimmer remembered, each way to the delete command must stop at an information box,
    // without the Yes/No question, and leave store and list as they were. Apart from "Del", the
    // value of how is the object name of the action to trigger.
    void deleteBeforeAnyClickAsksForASelection_data()
    {
        QTest::addColumn<QString>("how");
        QTest::newRow("Del key") << "Del";
        QTest::newRow("menu item") << "mPhItem_3";
        QTest::newRow("tool-bar button") << "Toolbar1_3";
    }
    void deleteBeforeAnyClickAsksForASelection()
    {
        QFETCH(QString, how);
        program->addSwimmer(coach, swimmer(QStringLiteral("Beto")));
        frmMain* main = signIn();
        if (how == "Del") {
            // A key reaches a shortcut only in the active window; an action triggered directly
            // does not need this.
            QVERIFY(QTest::qWaitForWindowActive(main));
            QTest::keyClick(list(main), Qt::Key_Delete);
        } else {
            TRIGGER_ACTION(main, how);
        }
        QCOMPARE(MessageBox::Testing::shown().size(), size_t(1));
        const MessageBox::Shown& shown = MessageBox::Testing::shown()[0];
        QCOMPARE(shown.text, selectFirst);
        QCOMPARE(shown.icon, MessageBox::Information);
        // Wrapped in Buttons because QCOMPARE needs both sides to have the same type.
        QCOMPARE(shown.buttons, MessageBox::Buttons(MessageBox::Ok));
        QCOMPARE(shown.title, QStringLiteral("Selecciona cliente"));
        QCOMPARE(storedIds().size(), size_t(1));
        QCOMPARE(main->listModel()->rowCount(), 1);
    }

    // No is answered twice in a row: the second question must name Zoe again, which shows that the
    // first No did not forget her.
    void answeringNoKeepsEverything()
    {
        program->addSwimmer(coach, swimmer(QStringLiteral("Beto")));
        program->addSwimmer(coach, swimmer(QStringLiteral("Zoe")));
        frmMain* main = signIn();
        QVERIFY(QTest::qWaitForWindowExposed(main));
        clickRow(main, 1);
        // A reference and not a copy, so the checks at the end read the values left after both
        // attempts.
        const ModPhone& cache = modPhone;
        const qint32 zoe = cache.SelectedSwimmerId;
        for (int attempt = 0; attempt < 2; ++attempt) {
            // Queued before the trigger, as the box is answered while the action runs. Without it
            // the default, Yes, would delete Zoe.
            MessageBox::Testing::queueAnswer(MessageBox::No);
            TRIGGER_ACTION(main, "Toolbar1_3");
        }
        QCOMPARE(MessageBox::Testing::shown().size(), size_t(2));
        for (const MessageBox::Shown& shown : MessageBox::Testing::shown()) {
            QCOMPARE(shown.text, question(QStringLiteral("Zoe")));
            QCOMPARE(shown.icon, MessageBox::Question);
            QCOMPARE(shown.buttons, MessageBox::Buttons(MessageBox::Yes | MessageBox::No));
            QCOMPARE(shown.defaultButton, MessageBox::Yes);
            QCOMPARE(shown.title, QStringLiteral("Borrar?"));
        }
        QCOMPARE(storedIds().size(), size_t(2));
        QCOMPARE(main->listModel()->rowCount(), 2);
        QCOMPARE(cache.SelectedSwimmerId, zoe);
        QCOMPARE(cache.SelectedSwimmer, swimmer(QStringLiteral("Zoe")));
    }

    // Of two swimmers with the same name, Yes deletes the clicked one by its
    // id; the cache is cleared, the list reloads, and a second Del asks for a
    // selection again.
    void yesDeletesOnlyTheClickedSwimmer()
    {
        SwimmerTexts first = swimmer(QStringLiteral("Ana"));
        SwimmerTexts second = swimmer(QStringLiteral("Ana"));
        // The names are equal, so this text is what tells the two records apart besides the id.
        second.direccion = QStringLiteral("555-9999");
        const qint32 firstId = program->addSwimmer(coach, first);
        const qint32 secondId = program->addSwimmer(coach, second);
        const qint32 zoe = program->addSwimmer(coach, swimmer(QStringLiteral("Zoe")));
        frmMain* main = signIn();
        QVERIFY(QTest::qWaitForWindowExposed(main));
        // No order is assumed between equal names. Zoe sorts after both, so the second Ana is in
        // row 0 or, failing that, in row 1.
        const int secondRow = main->listModel()->row(0).id == secondId ? 0 : 1;
        clickRow(main, secondRow);
        QCOMPARE(modPhone.SelectedSwimmerId, secondId);

        TRIGGER_ACTION(main, "mPhItem_3"); // answered Yes, the default
        QCOMPARE(MessageBox::Testing::shown().size(), size_t(1));
        QCOMPARE(MessageBox::Testing::shown()[0].text, question(QStringLiteral("Ana")));
        // storedIds() is sorted, so the expected ids stand in ascending order: the first Ana was
        // added before Zoe.
        QCOMPARE(storedIds(), (std::vector<qint32>{firstId, zoe}));
        QCOMPARE(modPhone.SelectedSwimmerId, 0);
        QCOMPARE(modPhone.SelectedSwimmer, SwimmerTexts{});
        QCOMPARE(main->listModel()->rowCount(), 2);
        QCOMPARE(main->listModel()->row(0).id, firstId);
        QCOMPARE(control<QLabel>(main, "Panel1")->text(),
                 QStringLiteral("Zelvora tiene 2 nadadores."));

        TRIGGER_ACTION(main, "mPhItem_3");
        QCOMPARE(MessageBox::Testing::shown().size(), size_t(2));
        QCOMPARE(MessageBox::Testing::shown()[1].text, selectFirst);
        QCOMPARE(storedIds().size(), size_t(2));
    }

    // Another computer edits or deletes the chosen swimmer after this window
    // listed it. Yes then deletes nothing and says why; the list reloads. An
    // edited swimmer stays chosen as it is now, and the next Yes deletes it;
    // a deleted one is forgotten.
    void deleteAfterAnotherComputerWroteTheSwimmer_data()
    {
        QTest::addColumn<QString>("meanwhile");
        QTest::newRow("edited") << "edit";
        QTest::newRow("deleted") << "delete";
    }
    void deleteAfterAnotherComputerWroteTheSwimmer()
    {
        QFETCH(QString, meanwhile);
        frmMain* main = signInToThree();
        QVERIFY(QTest::qWaitForWindowExposed(main));
        clickRow(main, 1);
        // A copy taken before the other computer writes; it keeps the version as this window read
        // it, which the other store needs for its write to be accepted.
        const SwimmerRecord carla = main->listModel()->row(1);
        const SwimmerTexts theirs = swimmer(QStringLiteral("Carla Ruiz"));
        const auto otherComputer = program->openStore();
        if (meanwhile == u"edit")
            QCOMPARE(otherComputer->UpdateSwimmer(carla.id, coach, carla.version, theirs),
                     SwimmerWrite::Written);
        else
            QCOMPARE(otherComputer->DeleteSwimmer(carla.id, coach, carla.version),
                     SwimmerWrite::Written);

        TRIGGER_ACTION(main, "mPhItem_3"); // answered Yes, the default
        // A reference to the recorded list, so the size read after the next delete includes the
        // boxes added since.
        const auto& shown = MessageBox::Testing::shown();
        QCOMPARE(shown.size(), size_t(2));
        // Still the old name: the window had not yet taken up the other computer's write when it
        // asked.
        QCOMPARE(shown[0].text, question(QStringLiteral("Carla")));
        QCOMPARE(shown[1].text, QStringLiteral("No se borro el nadador: se cambio o se borro en "
                                               "otra computadora."));
        QCOMPARE(shown[1].icon, MessageBox::Information);
        QCOMPARE(shown[1].buttons, MessageBox::Buttons(MessageBox::Ok));
        QCOMPARE(shown[1].title, QStringLiteral("No se borro"));
        if (meanwhile == u"delete") {
            // Two are left because the other computer removed Carla; this window's Yes removed
            // nobody.
            QCOMPARE(storedIds().size(), size_t(2));
            QCOMPARE(main->listModel()->rowCount(), 2);
            QCOMPARE(modPhone.SelectedSwimmerId, 0);
            QCOMPARE(modPhone.SelectedSwimmer, SwimmerTexts{});
            return;
        }
        QCOMPARE(storedIds().size(), size_t(3));
        QCOMPARE(main->listModel()->rowCount(), 3);
        // "Carla Ruiz" still sorts between Beto and Zoe, so the edited swimmer is again row 1.
        QCOMPARE(static_cast<const SwimmerTexts&>(main->listModel()->row(1)), theirs);
        // The remembered version must be the new one too, since the next delete succeeds only with
        // the version now stored.
        QVERIFY(cacheHoldsRow(main, 1));

        TRIGGER_ACTION(main, "mPhItem_3");
        QCOMPARE(shown.size(), size_t(3));
        QCOMPARE(shown[2].text, question(QStringLiteral("Carla Ruiz")));
        QCOMPARE(storedIds().size(), size_t(2));
        QCOMPARE(modPhone.SelectedSwimmerId, 0);
    }

    // Deleting the only swimmer must leave the window as an empty list opens it: the count at 0
    // and the commands that need a swimmer disabled, while mPhItem_1 stays available.
    void deletingTheLastSwimmerDisablesTheSixCommands()
    {
        program->addSwimmer(coach, swimmer(QStringLiteral("Beto")));
        frmMain* main = signIn();
        QVERIFY(QTest::qWaitForWindowExposed(main));
        clickRow(main, 0);
        TRIGGER_ACTION(main, "mPhItem_3");
        QCOMPARE(storedIds().size(), size_t(0));
        QCOMPARE(main->listModel()->rowCount(), 0);
        QCOMPARE(control<QLabel>(main, "Panel1")->text(),
                 QStringLiteral("Zelvora tiene 0 nadadores."));
        for (const char* name :
             {"mPhItem_2", "mPhItem_3", "mPhItem_5", "Toolbar1_2", "Toolbar1_3", "Toolbar1_4"})
            QVERIFY2(!control<QAction>(main, name)->isEnabled(), name);
        QVERIFY(control<QAction>(main, "mPhItem_1")->isEnabled());
    }
};

// Supplies main() with the application object that widgets need. The moc file is included after it
// because the Q_OBJECT class is defined in this source and not in a header.
QTEST_MAIN(TestSelection)
#include "test_selection.moc"
