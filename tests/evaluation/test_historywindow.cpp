// SPDX-License-Identifier: GPL-3.0-or-later
// The history window: a swimmer's tests newest first beside the main list,
// which always shows the latest of them, whatever changes them (a re-test,
// the edit sheet, a new date, a deletion, another computer); one window,
// closed with its swimmer or the sign-out; the chart told to screen
// readers; the report printed. (What the window opens with is in the table
// of windows of the accessibility test.)
#include "gui.h"

#include "evaluation/frmedit.h"
#include "evaluation/frmhistory.h"
#include "evaluation/frmretest.h"
#include "evaluation/history.h"
#include "evaluation/progresschart.h"
#include "register/frmmain.h"
#include "register/swimmerlistmodel.h"
#include "shell/clock.h"
#include "shell/flow.h"
#include "shell/formhelpers.h"
#include "shell/messagebox.h"
#include "shell/modphone.h"
#include "shell/printing.h"

#include <QAccessible>
#include <QDateEdit>
#include <QFile>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QRegularExpression>
#include <QTableView>
#include <QTableWidget>
#include <QTemporaryDir>

using namespace ZelvoraTest;

namespace {

// Drives the real main window and history window through the controls a coach uses, then compares
// what they show with the tests read back from the store. Each test signs in for itself and
// reaches the window through openHistory, which first selects the swimmer in the list because the
// menu command works on that choice. Sequences of changes are written as short texts that apply
// turns into clicks and typed values. The seeded swimmers' ids and the current main window are
// shared by the helpers, so signing in has to come before any of them is used.
const QLocale english(QLocale::English, QLocale::UnitedStates);
// The day the program's clock is set to in init. It is also the latest day the date box takes, so
// the dates in the step texts stay on or before it.
const QDate today(2026, 3, 10);
// How the table marks the best 1000 m time.
const QString best = QStringLiteral(" (mejor marca)");

// The history table's column of the 1000 m times, top to bottom.
QStringList timesShown(const frmHistory* history)
{
    QStringList shown;
    const QTableWidget* table = history->table();
    for (int row = 0; row < table->rowCount(); ++row)
        shown.append(table->item(row, 1) ? table->item(row, 1)->text() : QStringLiteral("<none>"));
    return shown;
}

// The usual fixture texts with only the 1000 m time replaced; email is the field that holds that
// time.
EvaluationTexts timed(const QString& time)
{
    EvaluationTexts texts = EvaluationTexts::of(swimmer(QString()));
    texts.email = time;
    return texts;
}

// Gives -1 when the file cannot be opened, which fails both the check for exactly one page and the
// check for more than one.
int pdfPages(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return -1;
    // Each page object says "/Type /Page", while the page tree says "/Type /Pages"; the [^s] keeps
    // the tree from being counted as a page. Latin-1 turns every byte into one character, so
    // binary parts of the file do no harm to the search.
    return static_cast<int>(QString::fromLatin1(file.readAll())
                                .count(QRegularExpression(QStringLiteral("/Type\\s*/Page[^s]"))));
}

} // namespace

// Qt Test runs init and cleanup around each test and each data row, so every row starts from the
// same two swimmers whatever the row before it did. A failed QVERIFY or QCOMPARE inside a helper
// leaves only that helper; the calling test goes on, which is why the tests check the window they
// get back.
class TestHistoryWindow : public CoachWindowTest {
    Q_OBJECT

private:
    // Ids given by the store in init: other is a second coach's account, beto has two dated tests
    // and carla one undated test.
    qint32 other = 0;
    qint32 beto = 0;
    qint32 carla = 0;

    // Looks the row up afresh on every call, as rows may move when the list is reloaded. The
    // result is -1 for a swimmer who is not listed, which the deletion test relies on.
    int rowOf(qint32 id) const
    {
        for (int row = 0; row < main->listModel()->rowCount(); ++row)
            if (main->listModel()->row(row).id == id)
                return row;
        return -1;
    }

    // Zero stands for the fixture's own coach. Each call replaces main, so a view or model taken
    // from the earlier main window must not be used afterwards. The wait for exposure matters
    // because choose clicks at positions on the screen layout.
    void signIn(qint32 account = 0)
    {
        main = signInAs(account ? account : coach, QStringLiteral("Ana Pérez"));
        QVERIFY(QTest::qWaitForWindowExposed(main));
    }

    // A click on the swimmer's row of the list.
    void choose(qint32 id)
    {
        // visualRect is in viewport coordinates, so the click goes to the viewport and not to the
        // view itself. The comparison afterwards proves that the click really reached the
        // program's selection.
        QTableView* view = main->listView();
        QTest::mouseClick(view->viewport(), Qt::LeftButton, {},
                          view->visualRect(main->listModel()->index(rowOf(id), 1)).center());
        QCOMPARE(modPhone.SelectedSwimmerId, id);
    }

    // The history of the chosen swimmer, from the menu.
    frmHistory* openHistory(qint32 id)
    {
        // The row must be chosen before the command is looked at, since the command opens the
        // chosen swimmer. Null means that the command was disabled or that no window came up; when
        // a history window is already open, the same one is returned.
        choose(id);
        QAction* command = control<QAction>(main, "mPhItem_History");
        if (!command->isEnabled())
            return nullptr;
        command->trigger();
        settle();
        return Flow::find<frmHistory>();
    }

    // Row 0 is the newest test, so for Beto as seeded row 0 is February and row 1 is January.
    static void chooseTest(frmHistory* history, int row)
    {
        history->table()->setCurrentCell(row, 0);
        QCOMPARE(history->table()->currentRow(), row);
    }

    // One step of a sequence, through the windows as a coach does it:
    // "retest DATE TIME", "edit TIME", "date ROW DATE", "delete ROW".
    void apply(frmHistory* history, const QString& step)
    {
        // Words are split at single spaces, so "retest 2026-03-05 20" gives the action, words[1]
        // as the date and words[2] as the time. A step's values therefore cannot hold a space.
        const QStringList words = step.split(u' ');
        const QString& what = words[0];
        if (what == u"retest") {
            choose(beto);
            frmRetest* sheet = Flow::load<frmRetest>(main);
            // Shown without a modal loop, so that control comes back here and the lines below can
            // fill in the sheet and press its buttons.
            Flow::showModeless(sheet);
            control<QDateEdit>(sheet, "dtpTakenOn")
                ->setDate(QDate::fromString(words[1], Qt::ISODate));
            box(sheet, "txtEmail")->setText(words[2]);
            box(sheet, "txtFolio")->setText(QStringLiteral("6"));
            box(sheet, "txtentrega")->setText(QStringLiteral("6"));
            // Pressed only after the three texts are in. The Add button need not be enabled at
            // once after it, so it is waited for before the click.
            control<QPushButton>(sheet, "Command1")->click();
            FIND_CONTROL(add, QPushButton, sheet, "cmdAdd");
            QTRY_VERIFY(add->isEnabled());
            add->click();
        } else if (what == u"edit") {
            choose(beto);
            frmEdit* sheet = Flow::load<frmEdit>(main);
            Flow::showModeless(sheet);
            box(sheet, "txtEmail")->setText(words[1]);
            FIND_CONTROL(update, QPushButton, sheet, "cmdUpdate");
            QTRY_VERIFY(update->isEnabled());
            update->click();
            // As the main window does once the modal sheet has closed.
            main->GetPhoneNumbers();
        } else if (what == u"date") {
            // Rows are those of the table at this moment, after the earlier steps of the sequence.
            // The new date has to differ from the test's own, or the button stays disabled and the
            // step fails.
            chooseTest(history, words[1].toInt());
            control<QDateEdit>(history, "dtpTakenOn")
                ->setDate(QDate::fromString(words[2], Qt::ISODate));
            FIND_CONTROL(change, QPushButton, history, "cmdChangeDate");
            QVERIFY(change->isEnabled());
            change->click();
        } else if (what == u"delete") {
            chooseTest(history, words[1].toInt());
            // Queued before the click, because the click itself brings up the question.
            MessageBox::Testing::queueAnswer(MessageBox::Yes);
            control<QPushButton>(history, "cmdDelete")->click();
        } else {
            // A misspelt step fails the test instead of passing as a step that changed nothing.
            QFAIL(qPrintable(step));
        }
        settle();
    }

private Q_SLOTS:
    void init()
    {
        startCoach(english, QDateTime(today, QTime(9, 30)));
        other = program->addUser(QStringLiteral("Luis"), QStringLiteral("luis"),
                                 QStringLiteral("pw"), QDate(1980, 1, 2), 1, QStringLiteral("x"));
        // Beto: 19 in January, 18.5 in February; Carla: one undated test.
        const auto store = program->openStore();
        // InsertSwimmer stores the swimmer together with a first test, here 19 dated 15 January.
        // The second test keeps the fixture's own time, 18.5, and so is both the latest and the
        // best.
        SwimmerTexts first = swimmer(QStringLiteral("Beto"));
        first.email = QStringLiteral("19");
        beto = store->InsertSwimmer(coach, first, QDate(2026, 1, 15));
        QVERIFY(store->InsertEvaluation(beto, coach, QDate(2026, 2, 15),
                                        EvaluationTexts::of(swimmer(QString()))) > 0);
        // Added without a date, which makes hers the test shown as "sin fecha".
        carla = program->addSwimmer(coach, swimmer(QStringLiteral("Carla")));
    }
    void cleanup() { endCoach(); }

    // After every change the table lists the store's tests newest first and
    // the list's row holds the first of them.
    void tableAndListAgreeAfterEachChange_data()
    {
        QTest::addColumn<QStringList>("steps");
        QTest::addColumn<QStringList>("times"); // the table's 1000 m column at the end
        QTest::newRow("re-test, newest")
            << QStringList{"retest 2026-03-05 20"} << QStringList{"20", "18.5" + best, "19"};
        QTest::newRow("re-test, oldest")
            << QStringList{"retest 2026-01-01 20"} << QStringList{"18.5" + best, "19", "20"};
        QTest::newRow("edit corrects the latest")
            << QStringList{"edit 17"} << QStringList{"17" + best, "19"};
        // Row 1 is January's 19. Dated 1 March it passes February's 18.5 and becomes row 0, while
        // the mark stays with the lower time.
        QTest::newRow("older test dated last")
            << QStringList{"date 1 2026-03-01"} << QStringList{"19", "18.5" + best};
        QTest::newRow("latest test dated first")
            << QStringList{"date 0 2026-01-01"} << QStringList{"19", "18.5" + best};
        QTest::newRow("latest deleted") << QStringList{"delete 0"} << QStringList{"19" + best};
        QTest::newRow("older deleted") << QStringList{"delete 1"} << QStringList{"18.5" + best};
        // Traced from 18.5, 19: the re-test gives 20, 18.5, 19; dating row 0 to 1 January gives
        // 18.5, 19, 20; deleting row 0 leaves 19, 20; the edit turns the latest, 19, into 16.
        QTest::newRow("re-test, date, delete, edit")
            << QStringList{"retest 2026-03-05 20", "date 0 2026-01-01", "delete 0", "edit 16"}
            << QStringList{"16" + best, "20"};
    }
    void tableAndListAgreeAfterEachChange()
    {
        QFETCH(QStringList, steps);
        QFETCH(QStringList, times);
        signIn();
        frmHistory* history = openHistory(beto);
        QVERIFY(history);
        // The starting state is checked first, so a wrong seed is not taken for a fault of the
        // first step.
        QCOMPARE(timesShown(history), (QStringList{"18.5" + best, "19"}));
        for (const QString& step : steps) {
            apply(history, step);
            QVERIFY2(Flow::isLoaded(history), qPrintable(step));
            // Read through a newly opened store after each step, so the table is held against what
            // was really saved and not against the window's own copy.
            const std::vector<EvaluationRecord> stored =
                program->openStore()->ListEvaluations(beto, coach);
            QTableWidget* table = history->table();
            // Must come before the loop: with equal counts the index size - 1 - row below cannot
            // run under zero.
            QCOMPARE(table->rowCount(), static_cast<int>(stored.size()));
            for (int row = 0; row < table->rowCount(); ++row) {
                // The store lists oldest first and the table newest first, so with three tests row
                // 0 is stored[2] and row 2 is stored[0].
                const EvaluationRecord& test = stored[stored.size() - 1 - size_t(row)];
                QCOMPARE(table->item(row, 0)->text(),
                         test.taken_on.isValid()
                             ? english.toString(test.taken_on, QLocale::ShortFormat)
                             : QStringLiteral("sin fecha"));
                const QString time = table->item(row, 1)->text();
                // Either form is accepted here; which row carries the mark is settled by the
                // comparison with times after the last step.
                QVERIFY2(time == test.email || time == test.email + best, qPrintable(time));
            }
            const int listed = rowOf(beto);
            QVERIFY(listed >= 0);
            // Both sides are cut down to the evaluation texts, so that they have one type and the
            // swimmer's other fields play no part. The cast and back() need at least one stored
            // test, which holds because no sequence deletes the last one.
            QCOMPARE(EvaluationTexts::of(main->listModel()->row(listed)),
                     static_cast<const EvaluationTexts&>(stored.back()));
        }
        QCOMPARE(timesShown(history), times);
        // The steps change tests only; the name in the list must come through them untouched.
        QCOMPARE(main->listModel()->row(rowOf(beto)).fullname, QStringLiteral("Beto"));
    }

    // The date box follows the chosen test (today for an undated one) and
    // takes no later day; "Cambiar fecha" waits for another date.
    void dateBoxFollowsTheChosenTest()
    {
        signIn();
        frmHistory* history = openHistory(beto);
        QVERIFY(history);
        FIND_CONTROL(date, QDateEdit, history, "dtpTakenOn");
        FIND_CONTROL(change, QPushButton, history, "cmdChangeDate");
        chooseTest(history, 1);
        QCOMPARE(date->date(), QDate(2026, 1, 15));
        QCOMPARE(date->maximumDate(), today);
        QVERIFY(!change->isEnabled());
        date->setDate(today.addDays(1));
        // The box cuts 11 March back to its maximum, 10 March. That still differs from the test's
        // 15 January, so the button is enabled.
        QCOMPARE(date->date(), today);
        QVERIFY(change->isEnabled());
        // Choosing another test throws away the date set but not applied: the box takes that
        // test's date and the button is disabled again.
        chooseTest(history, 0);
        QCOMPARE(date->date(), QDate(2026, 2, 15));
        QVERIFY(!change->isEnabled());

        // The same window now shows Carla, so date and change, found earlier, are still its
        // controls.
        history = openHistory(carla);
        QCOMPARE(history->table()->item(0, 0)->text(), QStringLiteral("sin fecha"));
        QCOMPARE(date->date(), today);
        // Today already differs from having no date, so an undated test can be given today's date
        // without touching the box.
        QVERIFY(change->isEnabled());
        change->click();
        settle();
        QCOMPARE(program->openStore()->ListEvaluations(carla, coach).at(0).taken_on, today);
    }

    // Deleting asks first; the only test is not deleted: the swimmer is.
    void deleteAsksAndKeepsTheOnlyTest_data()
    {
        QTest::addColumn<bool>("onlyTest");
        QTest::addColumn<int>("answer");
        QTest::addColumn<QString>("message"); // after the question; empty for none
        // Beto has two tests, so only the answer keeps them. In the next row the answer is Yes and
        // the count of one is what keeps Carla's.
        QTest::newRow("answered No") << false << int(MessageBox::No) << QString();
        QTest::newRow("the only test")
            << true << int(MessageBox::Yes)
            << "No se puede borrar la unica prueba del nadador: para quitarla borre al nadador "
               "de la lista.";
    }
    void deleteAsksAndKeepsTheOnlyTest()
    {
        QFETCH(bool, onlyTest);
        QFETCH(int, answer);
        QFETCH(QString, message);
        const qint32 id = onlyTest ? carla : beto;
        // Taken before anything is shown, to prove at the end that neither the store nor the table
        // lost a test.
        const size_t tests = program->openStore()->ListEvaluations(id, coach).size();
        signIn();
        frmHistory* history = openHistory(id);
        QVERIFY(history);
        MessageBox::Testing::queueAnswer(static_cast<MessageBox::Button>(answer));
        control<QPushButton>(history, "cmdDelete")->click();
        settle();
        const auto& shown = MessageBox::Testing::shown();
        // The question is asked in both rows; the only test adds a second box with the refusal.
        QCOMPARE(shown.size(), size_t(message.isEmpty() ? 1 : 2));
        QCOMPARE(shown[0].icon, MessageBox::Question);
        QVERIFY2(
            shown[0].text.startsWith(QStringLiteral("Estas seguro que quieres borrar la prueba (")),
            qPrintable(shown[0].text));
        // With No as the default, pressing Enter by habit deletes nothing.
        QCOMPARE(shown[0].defaultButton, MessageBox::No);
        if (!message.isEmpty())
            QCOMPARE(shown[1].text, message);
        QCOMPARE(program->openStore()->ListEvaluations(id, coach).size(), tests);
        QCOMPARE(history->table()->rowCount(), static_cast<int>(tests));
        QVERIFY(Flow::isLoaded(history));
    }

    // The window goes with its swimmer, and with the coach's sign-out.
    void closesWithItsSwimmer_data()
    {
        QTest::addColumn<QString>("how");
        QTest::newRow("sign-out") << "sign-out";
        QTest::newRow("swimmer deleted here") << "deleted here";
        QTest::newRow("swimmer deleted on another computer") << "deleted elsewhere";
    }
    void closesWithItsSwimmer()
    {
        QFETCH(QString, how);
        signIn();
        // A QPointer turns null if closing destroys the window, so the wait below can ask about it
        // without touching a dead object.
        QPointer<frmHistory> history = openHistory(beto);
        QVERIFY(history);
        if (how == u"sign-out") {
            TRIGGER_ACTION(main, "mPhItem_7");
        } else if (how == u"deleted here") {
            MessageBox::Testing::queueAnswer(MessageBox::Yes);
            TRIGGER_ACTION(main, "mPhItem_3");
            QCOMPARE(rowOf(beto), -1);
        } else {
            // A second store on the same data plays the other computer. Deleting needs the
            // swimmer's current version, read just before from the first listed swimmer, who has
            // to be Beto.
            const auto otherComputer = program->openStore();
            QCOMPARE(otherComputer->DeleteSwimmer(beto, coach,
                                                  otherComputer->ListSwimmers(coach).at(0).version),
                     SwimmerWrite::Written);
        }
        // The null test must come first. The long limit is for the deletion made elsewhere, which
        // this program learns of only after a while.
        QTRY_VERIFY_WITH_TIMEOUT(!history || !Flow::isLoaded(history), 5000);
        QVERIFY(!Flow::find<frmHistory>());
    }

    // One window: asking for another swimmer (menu, Ctrl+H or a double
    // click on its row) shows that swimmer in it.
    void oneWindowShowsTheSwimmerAskedForLast()
    {
        signIn();
        frmHistory* history = openHistory(beto);
        QVERIFY(history);
        QCOMPARE(history->windowTitle(), QStringLiteral("Historial de evaluaciones: Beto"));

        choose(carla);
        // Back in the main window, as a click on the list brings a coach.
        main->activateWindow();
        // A shortcut works only in the active window, and the history window may still be active
        // here; without this Ctrl+H might not reach the main window's command.
        QApplication::setActiveWindow(main);
        QTRY_COMPARE(QApplication::activeWindow(), static_cast<QWidget*>(main));
        QTest::keyClick(main->listView(), Qt::Key_H, Qt::ControlModifier);
        settle();
        QCOMPARE(Flow::find<frmHistory>(), history);
        QCOMPARE(history->windowTitle(), QStringLiteral("Historial de evaluaciones: Carla"));
        QCOMPARE(timesShown(history), QStringList{"18.5" + best});

        QTableView* view = main->listView();
        const QPoint at = view->visualRect(main->listModel()->index(rowOf(beto), 1)).center();
        // There is no choose before this: the double click must select Beto as well as open his
        // history, which the next checks show.
        QTest::mouseDClick(view->viewport(), Qt::LeftButton, {}, at);
        settle();
        QCOMPARE(modPhone.SelectedSwimmerId, beto);
        QCOMPARE(Flow::find<frmHistory>(), history);
        QCOMPARE(history->windowTitle(), QStringLiteral("Historial de evaluaciones: Beto"));
        QCOMPARE(timesShown(history), (QStringList{"18.5" + best, "19"}));
        // Counted over all loaded windows, since find returns a single window and would not reveal
        // a second one.
        int windows = 0;
        for (QWidget* window : Flow::loadedWindows())
            windows += qobject_cast<frmHistory*>(window) != nullptr;
        QCOMPARE(windows, 1);
    }

    // A test another computer adds shows within two seconds, as in the list.
    void followsAnotherComputer()
    {
        signIn();
        frmHistory* history = openHistory(beto);
        QVERIFY(history);
        // Inserted behind the program's back while the window is open. At 17.25 it is newest and
        // fastest, so both the order and the mark have to change.
        QVERIFY(program->openStore()->InsertEvaluation(beto, coach, today, timed("17.25")) > 0);
        QTRY_COMPARE_WITH_TIMEOUT(timesShown(history), (QStringList{"17.25" + best, "18.5", "19"}),
                                  5000);
        // Checked without a wait, so the list must be up to date by the time the table is.
        QCOMPARE(main->listModel()->row(rowOf(beto)).email, QStringLiteral("17.25"));
    }

    // Screen readers hear the chart's summary, in the locale's numbers; it
    // follows the tests.
    void chartIsDescribedToScreenReaders()
    {
        // Set before the sign-in so the windows are made under it. With a decimal comma "19,5"
        // reads as a number; under the English locale set in init it would not serve as one.
        QLocale::setDefault(QLocale(QLocale::Spanish, QLocale::Spain));
        const auto store = program->openStore();
        SwimmerTexts texts = swimmer(QStringLiteral("Dora"));
        texts.email = QStringLiteral("19,5");
        const qint32 dora = store->InsertSwimmer(coach, texts, QDate(2026, 1, 5));
        QVERIFY(store->InsertEvaluation(dora, coach, QDate(2026, 2, 5), timed("16,6")) > 0);
        signIn();
        frmHistory* history = openHistory(dora);
        QVERIFY(history);
        QAccessibleInterface* chart = QAccessible::queryAccessibleInterface(history->chart());
        QVERIFY(chart);
        QCOMPARE(chart->text(QAccessible::Description),
                 QString::fromUtf8("1000 m: 19,5 → 16,6 min en 2 pruebas"));
        QVERIFY(!chart->text(QAccessible::Name).isEmpty());

        QVERIFY(store->InsertEvaluation(dora, coach, QDate(2026, 3, 1), timed("16")) > 0);
        // Refreshes at once instead of waiting for the program to notice the new test. The
        // description is compared right after, through the same interface, so the chart must be
        // updated within this call.
        main->GetPhoneNumbers();
        QCOMPARE(chart->text(QAccessible::Description),
                 QString::fromUtf8("1000 m: 19,5 → 16 min en 3 pruebas"));
    }

    // "Imprimir" with no printer installed saves the report as a PDF: a page
    // for a short history, more for a long one.
    void reportPrintsAsPdf_data()
    {
        QTest::addColumn<int>("tests");
        QTest::addColumn<bool>("morePages");
        QTest::newRow("two tests") << 0 << false;
        // 118 tests are added to Beto's two seeded ones, which makes the 120.
        QTest::newRow("a season of 120 tests") << 118 << true;
    }
    void reportPrintsAsPdf()
    {
        QFETCH(int, tests);
        QFETCH(bool, morePages);
        const auto store = program->openStore();
        // One test a day from 1 January 2025 to 28 April, all older than the seeded ones, with
        // times falling from 20 to 14.15. They are stored before the sign-in.
        for (int i = 0; i < tests; ++i)
            QVERIFY(store->InsertEvaluation(beto, coach, QDate(2025, 1, 1).addDays(i),
                                            timed(QString::number(20 - i / 20.0))) > 0);
        QTemporaryDir folder;
        const QString path = folder.filePath(QStringLiteral("historial.pdf"));
        // These three set-ups must precede the click: no printer leads to the offer of a PDF, the
        // queued Yes accepts it, and the function answers the save dialog while noting the
        // proposed name. It refers to local variables, which outlive the printing.
        Printing::Testing::simulateNoPrinter();
        MessageBox::Testing::queueAnswer(MessageBox::Yes);
        QString proposed;
        Printing::Testing::answerSaveDialog([&](const QString& offered) {
            proposed = offered;
            return path;
        });
        signIn();
        frmHistory* history = openHistory(beto);
        QVERIFY(history);
        control<QPushButton>(history, "cmdPrint")->click();
        settle();
        QVERIFY2(proposed.endsWith(QStringLiteral("historial.pdf")), qPrintable(proposed));
        const int pages = pdfPages(path);
        if (morePages)
            QVERIFY2(pages > 1, qPrintable(QString::number(pages)));
        else
            QCOMPARE(pages, 1);
        QVERIFY(Flow::isLoaded(history));
    }

    // The size the coach leaves the window at comes back for that coach
    // only, from the user's settings.
    void sizeIsRememberedForEachCoach()
    {
        signIn();
        frmHistory* history = openHistory(beto);
        QVERIFY(history);
        const QSize opened = history->size();
        const QSize chosen = opened - QSize(60, 40);
        history->resize(chosen);
        // Makes sure that no minimum size stopped the resize; otherwise the later comparison would
        // prove nothing about remembering.
        QCOMPARE(history->size(), chosen);
        control<QPushButton>(history, "cmdClose")->click();
        settle();
        QVERIFY(!Flow::find<frmHistory>());
        history = openHistory(beto);
        QVERIFY(history);
        QCOMPARE(history->size(), chosen);

        TRIGGER_ACTION(main, "mPhItem_7");
        settle();
        // The second coach needs a swimmer before a history can be opened, and Eva is added before
        // the sign-in so that she is row 0 of the list.
        program->openStore()->InsertSwimmer(other, swimmer(QStringLiteral("Eva")));
        signIn(other);
        history = openHistory(main->listModel()->row(0).id);
        QVERIFY(history);
        // The second coach gets the size the window first had, not the first coach's smaller one.
        QCOMPARE(history->size(), opened);
    }
};

QTEST_MAIN(TestHistoryWindow)
#include "test_historywindow.moc"
