// SPDX-License-Identifier: GPL-3.0-or-later
// The re-test sheet: a dated test of a swimmer already registered, evaluated
// as on the new sheet, stored with its date; the list shows it when it is
// the swimmer's latest. (What the sheet opens with is in the table of
// windows of the accessibility test.)
#include "gui.h"

#include "evaluation/frmretest.h"
#include "register/frmmain.h"
#include "register/swimmerlistmodel.h"
#include "shell/clock.h"
#include "shell/flow.h"
#include "shell/formhelpers.h"
#include "shell/messagebox.h"
#include "shell/modphone.h"

#include <QDateEdit>
#include <QLineEdit>
#include <QPushButton>
#include <QTableView>
#include <QTimer>

using namespace ZelvoraTest;

namespace {

const QLocale english(QLocale::English, QLocale::UnitedStates);
const QDate today(2026, 3, 10);

// What the sheet stores for 20 minutes, a kick of 6 and a pull of 6.
EvaluationTexts evaluatedTwenty()
{
    return evaluationTexts({"20", "6", "6", "1.0", "2.0", "4.0", "regular", "bueno", "6"});
}

} // namespace

class TestRetest : public CoachWindowTest {
    Q_OBJECT

private:
    qint32 beto = 0;

    // The main window with Beto's row chosen, as a click chooses it.
    void signInAndChooseBeto()
    {
        main = signInAs(coach, QStringLiteral("Ana Pérez"));
        QVERIFY(QTest::qWaitForWindowExposed(main));
        QTableView* view = main->listView();
        QTest::mouseClick(view->viewport(), Qt::LeftButton, {},
                          view->visualRect(main->listModel()->index(0, 1)).center());
        QCOMPARE(modPhone.SelectedSwimmerId, beto);
    }

    // The sheet over the main window, shown modeless: modality is tested on
    // its own.
    frmRetest* openSheet()
    {
        signInAndChooseBeto();
        frmRetest* sheet = Flow::load<frmRetest>(main);
        Flow::showModeless(sheet);
        return sheet;
    }

    static void evaluateTwenty(frmRetest* sheet)
    {
        box(sheet, "txtEmail")->setText(QStringLiteral("20"));
        box(sheet, "txtFolio")->setText(QStringLiteral("6"));
        box(sheet, "txtentrega")->setText(QStringLiteral("6"));
        control<QPushButton>(sheet, "Command1")->click();
    }

private Q_SLOTS:
    void init()
    {
        startCoach(english, QDateTime(today, QTime(9, 30)));
        beto = program->openStore()->InsertSwimmer(coach, swimmer(QStringLiteral("Beto")),
                                                   QDate(2026, 3, 1));
        QVERIFY(beto > 0);
    }
    void cleanup() { endCoach(); }

    // "Agregar" stores the sheet's texts as a test of that date and closes;
    // the swimmer's row shows the test when it is the latest and stays as
    // it was when it is not. Name, address and telephone never change.
    void agregarStoresADatedTest_data()
    {
        QTest::addColumn<QDate>("takenOn");
        QTest::addColumn<bool>("latest");
        QTest::newRow("today") << today << true;
        QTest::newRow("same day as the latest, added later") << QDate(2026, 3, 1) << true;
        QTest::newRow("before the latest") << QDate(2026, 2, 1) << false;
    }
    void agregarStoresADatedTest()
    {
        QFETCH(QDate, takenOn);
        QFETCH(bool, latest);
        frmRetest* sheet = openSheet();
        FIND_CONTROL(date, QDateEdit, sheet, "dtpTakenOn");
        FIND_CONTROL(add, QPushButton, sheet, "cmdAdd");
        date->setDate(takenOn);
        evaluateTwenty(sheet);
        QTRY_VERIFY(add->isEnabled());
        add->click();
        settle();
        QVERIFY(!Flow::find<frmRetest>());
        QCOMPARE(MessageBox::Testing::shown().size(), size_t(0));

        const std::vector<EvaluationRecord> tests =
            program->openStore()->ListEvaluations(beto, coach);
        QCOMPARE(tests.size(), size_t(2));
        const auto added = std::find_if(tests.begin(), tests.end(), [&](const auto& test) {
            return test.taken_on == takenOn && test.email == u"20";
        });
        QVERIFY(added != tests.end());
        QCOMPARE(static_cast<const EvaluationTexts&>(*added), evaluatedTwenty());
        QCOMPARE(added->user_id, coach);
        QCOMPARE(added->swimmer_id, beto);
        QCOMPARE(&tests.back() == &*added, latest);

        // The list has reloaded: the row holds the latest test.
        QCOMPARE(main->listModel()->rowCount(), 1);
        const SwimmerRecord& row = main->listModel()->row(0);
        SwimmerTexts expected = swimmer(QStringLiteral("Beto"));
        if (latest)
            evaluatedTwenty().applyTo(expected);
        QCOMPARE(static_cast<const SwimmerTexts&>(row), expected);
    }

    // The date box opens on today by the program's clock, in the locale's
    // short form with a four-digit year, and takes no later day, typed or
    // set.
    void dateBoxOffersTodayAndNoLaterDay_data()
    {
        QTest::addColumn<QLocale>("locale");
        QTest::addColumn<QString>("shown");
        QTest::newRow("en_US") << english << "3/10/2026";
        QTest::newRow("es_ES") << QLocale(QLocale::Spanish, QLocale::Spain) << "10/3/2026";
        QTest::newRow("de_DE") << QLocale(QLocale::German, QLocale::Germany) << "10.03.2026";
    }
    void dateBoxOffersTodayAndNoLaterDay()
    {
        QFETCH(QLocale, locale);
        QFETCH(QString, shown);
        QLocale::setDefault(locale);
        frmRetest* sheet = openSheet();
        FIND_CONTROL(date, QDateEdit, sheet, "dtpTakenOn");
        QCOMPARE(date->date(), today);
        QCOMPARE(date->maximumDate(), today);
        QCOMPARE(date->text(), shown);
        QVERIFY(date->calendarPopup());

        date->setDate(today.addDays(1));
        QCOMPARE(date->date(), today);
        date->setFocus();
        QTest::keyClick(date, Qt::Key_Up);
        QCOMPARE(date->date(), today);
        date->setDate(today.addDays(-1));
        QCOMPARE(date->date(), today.addDays(-1));
    }

    // PROCESAR is the new sheet's: a bad input is named and gets the focus,
    // and "Agregar" waits for an evaluation; the swimmer's boxes cannot be
    // typed into.
    void processAppliesTheRulesAndTheSwimmerStaysAsShown()
    {
        frmRetest* sheet = openSheet();
        FIND_CONTROL(add, QPushButton, sheet, "cmdAdd");
        FIND_CONTROL(time, QLineEdit, sheet, "txtEmail");
        box(sheet, "txtFolio")->setText(QStringLiteral("6"));
        box(sheet, "txtentrega")->setText(QStringLiteral("6"));
        time->setText(QStringLiteral("veinte"));
        control<QPushButton>(sheet, "Command1")->click();
        QCOMPARE(MessageBox::Testing::shown().size(), size_t(1));
        QCOMPARE(MessageBox::Testing::shown()[0].text,
                 QStringLiteral("Revise 1000 metros crawl: escriba el tiempo en minutos, un "
                                "numero mayor que cero."));
        QCOMPARE(MessageBox::Testing::shown()[0].title,
                 QStringLiteral("Ficha de  Evaluacion del nadador"));
        QTRY_COMPARE(QApplication::focusWidget(), static_cast<QWidget*>(time));
        settle();
        QVERIFY(!add->isEnabled());

        for (const char* name : {"txtFullname", "txtMobile", "txtdireccion"}) {
            QLineEdit* shown = box(sheet, name);
            const QString before = shown->text();
            shown->setFocus();
            QTest::keyClicks(shown, QStringLiteral("xyz"));
            QTest::keyClick(shown, Qt::Key_Backspace);
            QCOMPARE(shown->text(), before);
        }
        evaluateTwenty(sheet);
        QTRY_VERIFY(add->isEnabled());
        QCOMPARE(box(sheet, "txtcondiciones")->text(), QStringLiteral("regular"));
    }

    // The caption names the swimmer, a long name shortened.
    void captionNamesTheSwimmer_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("caption");
        QTest::newRow("short") << "Beto Díaz" << QString::fromUtf8("Reevaluar a Beto Díaz");
        const QString longName(300, u'n');
        QTest::newRow("long") << longName
                              << QStringLiteral("Reevaluar a ") + QString(199, u'n') + u'…';
    }
    void captionNamesTheSwimmer()
    {
        QFETCH(QString, name);
        QFETCH(QString, caption);
        const auto store = program->openStore();
        const SwimmerRecord row = store->ListSwimmers(coach).at(0);
        SwimmerTexts renamed = row;
        renamed.fullname = name;
        QCOMPARE(store->UpdateSwimmer(beto, coach, row.version, renamed), SwimmerWrite::Written);
        frmRetest* sheet = openSheet();
        QCOMPARE(sheet->windowTitle(), caption);
        QCOMPARE(box(sheet, "txtFullname")->text(), name);
    }

    // A swimmer deleted on another computer while the sheet is open: the
    // save says so, stores nothing and closes the sheet.
    void swimmerGoneMeanwhileStoresNothing()
    {
        frmRetest* sheet = openSheet();
        const auto otherComputer = program->openStore();
        const SwimmerRecord row = otherComputer->ListSwimmers(coach).at(0);
        QCOMPARE(otherComputer->DeleteSwimmer(beto, coach, row.version), SwimmerWrite::Written);
        evaluateTwenty(sheet);
        FIND_CONTROL(add, QPushButton, sheet, "cmdAdd");
        QTRY_VERIFY(add->isEnabled());
        add->click();
        settle();
        QCOMPARE(MessageBox::Testing::shown().size(), size_t(1));
        QCOMPARE(MessageBox::Testing::shown()[0].text,
                 QStringLiteral("No se guardo la prueba: el nadador ya no esta seleccionado o se "
                                "borro en otra computadora."));
        QVERIFY(!Flow::find<frmRetest>());
        QCOMPARE(otherComputer->ListEvaluations(beto, coach).size(), size_t(0));
        QCOMPARE(otherComputer->ListSwimmers(coach).size(), size_t(0));
    }

    // The menu item, its button and Ctrl+R open the sheet modally over the
    // main window, for the swimmer chosen.
    void opensModallyFromTheMainWindow_data()
    {
        QTest::addColumn<QString>("command");
        QTest::newRow("menu item") << "mPhItem_Retest";
        QTest::newRow("tool-bar button") << "Toolbar1_7";
        QTest::newRow("Ctrl+R") << "Ctrl+R";
    }
    void opensModallyFromTheMainWindow()
    {
        QFETCH(QString, command);
        signInAndChooseBeto();
        struct Seen {
            bool found = false, modal = false, owned = false;
            QString name;
        } seen;
        QTimer::singleShot(0, this, [&] {
            frmRetest* sheet = Flow::find<frmRetest>();
            seen.found = sheet && sheet->isVisible();
            if (!sheet)
                return;
            seen.modal = sheet->windowModality() == Qt::ApplicationModal;
            seen.owned = sheet->parentWidget() == main;
            seen.name = box(sheet, "txtFullname")->text();
            QTest::keyClick(box(sheet, "txtEmail"), Qt::Key_Escape);
        });
        if (command == u"Ctrl+R") {
            main->activateWindow();
            QVERIFY(QTest::qWaitForWindowActive(main));
            QTest::keyClick(main->listView(), Qt::Key_R, Qt::ControlModifier);
        } else {
            TRIGGER_ACTION(main, command);
        }
        settle();
        QVERIFY(seen.found);
        QVERIFY(seen.modal);
        QVERIFY(seen.owned);
        QCOMPARE(seen.name, QStringLiteral("Beto"));
        QVERIFY(!Flow::find<frmRetest>());
        QCOMPARE(program->openStore()->ListEvaluations(beto, coach).size(), size_t(1));
    }
};

QTEST_MAIN(TestRetest)
#include "test_retest.moc"
