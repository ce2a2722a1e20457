// SPDX-License-Identifier: GPL-3.0-or-later
#include "gui.h"

#include "evaluation/frmaddnew.h"
#include "register/frmmain.h"
#include "register/swimmerlistmodel.h"
#include "shell/clock.h"
#include "shell/flow.h"
#include "shell/formhelpers.h"
#include "shell/messagebox.h"
#include "shell/modphone.h"
#include "shell/openstore.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTimer>

#include <map>

using namespace ZelvoraTest;

namespace {

// Drives the swimmer evaluation sheet through its real widgets and checks what it shows, what
// reaches the store and what the main window's list displays afterwards. Most tests follow one
// path: sign in, open the sheet, fill the boxes by name, press Command1 to evaluate, then press
// cmdAdd to save. The hidden box txtPhone links those two steps: an evaluation copies the kick
// count into it, and it is empty again once the results are withdrawn. The timer tmrCheck enables
// and disables cmdAdd, so a test must either wait for it to tick or stop it to reach the moments
// in between.
const QLocale english(QLocale::English, QLocale::UnitedStates);
const QLocale german(QLocale::German, QLocale::Germany);
const QLocale spanish(QLocale::Spanish, QLocale::Spain);

// The four messages are compared as exact text, so spacing and spelling here must match what the
// sheet shows, character for character.
const QString timeMessage = QStringLiteral(
    "Revise 1000 metros crawl: escriba el tiempo en minutos, un numero mayor que cero.");
const QString kickMessage =
    QStringLiteral("Revise 250metros patada/crawl: escriba un numero entero mayor que cero.");
const QString pullMessage =
    QStringLiteral("Revise 250 metros brazada/cawl: escriba un numero entero mayor que cero.");
// This one needs its own text because each count can be acceptable alone: 20000 and 20000 both fit
// in 16 signed bits, but their sum of 40000 is beyond 32767.
const QString sumMessage = QStringLiteral(
    "Revise 250metros patada/crawl y 250 metros brazada/cawl: la suma es demasiado grande.");

// The twelve boxes the save stores, in the order it empties them.
const QStringList storedBoxes{"txtFullname", "txtdireccion",   "txtMobile",     "txtEmail",
                              "txtFolio",    "txtPhone",       "txtaccesorios", "txtestado",
                              "txtfecha",    "txtcondiciones", "txtmodelo",     "txtentrega"};
// What appears once an evaluation succeeds.
const QStringList resultRows{"Label8",        "Label9",    "Label4_8", "Label4_1",
                             "txtaccesorios", "txtestado", "txtfecha", "txtcondiciones"};

// The text of a box or label, or a marker that makes a comparison fail
// readably when the control shows no text.
QString textOf(const QWidget* window, const QString& name)
{
    // Looked up as a plain QWidget because the name may belong to a box or a label; the casts
    // below then decide how the text is read.
    const auto* widget = control<QWidget>(window, name);
    if (const auto* box = qobject_cast<const QLineEdit*>(widget))
        return box->text();
    if (const auto* label = qobject_cast<const QLabel*>(widget))
        return label->text();
    // The marker carries the control's name, so it cannot equal an expected text by accident, not
    // even an expected empty one.
    return QStringLiteral("<%1 shows no text>").arg(name);
}

// Returns a bool instead of checking by itself: QVERIFY inside a helper would leave only the
// helper, and the test would run on. Callers chain the calls with && inside one QVERIFY, so the
// first missing box ends the test.
bool setBox(QWidget* window, const QString& name, const QString& text)
{
    auto* box = controlOrNull<QLineEdit>(window, name);
    if (box)
        box->setText(text);
    return box != nullptr;
}

// Every label and box with what it shows, for "nothing changed" checks.
std::map<QString, std::pair<QString, bool>> snapshot(const QWidget* window)
{
    // Keyed by object name, with text and visibility as the value. Controls that share a name
    // share one entry and the last one found wins. Whether a control is enabled or focused is not
    // recorded, so tests check that separately.
    std::map<QString, std::pair<QString, bool>> state;
    for (const auto* box : window->findChildren<QLineEdit*>())
        state[box->objectName()] = {box->text(), box->isVisible()};
    for (const auto* label : window->findChildren<QLabel*>())
        state[label->objectName()] = {label->text(), label->isVisible()};
    return state;
}

} // namespace

// Each private slot is one test, and a slot ending in _data supplies the rows for the slot of the
// same name. The coach, program, session and main window are members that come from the base
// class, and openSheet() must run before a test uses main, unless the test signs in by itself.
class TestAddNew : public CoachWindowTest {
    Q_OBJECT

private:
    // The main window of a signed-in coach and the sheet over it, shown
    // modeless: modality is tested on its own.
    frmAddNew* openSheet()
    {
        // Kept in the member as well as passed to load(), because tests later read
        // main->listModel() to see whether a save reached the list.
        main = signInAs(coach, QStringLiteral("Ana Pérez"));
        frmAddNew* sheet = Flow::load<frmAddNew>(main);
        Flow::showModeless(sheet);
        return sheet;
    }

    // Waits until the enabling timer has run twice after the last change.
    static bool ticked(QWidget* sheet)
    {
        // A missing timer gives false, so the calling QVERIFY fails instead of the spy being built
        // on a null sender.
        auto* timer = controlOrNull<QTimer>(sheet, "tmrCheck");
        if (!timer)
            return false;
        // The spy must exist before the waiting starts, since it counts only ticks that come after
        // it. Each wait lasts up to two seconds, so a stopped timer makes this return false; a
        // test that holds the timer has to start it again first.
        QSignalSpy ticks(timer, &QTimer::timeout);
        return ticks.wait(2000) && ticks.wait(2000);
    }

    // Reads the swimmers from the store and not from the main window's list, so a test can check
    // the saved data and the displayed data independently.
    std::vector<SwimmerRecord> stored() const { return program->openStore()->ListSwimmers(coach); }

private Q_SLOTS:
    // Runs before every test and before every data row, so each row gets a freshly started coach.
    // English is the starting locale, which is why tests that set no other can type 15.5 with a
    // full stop.
    void init()
    {
        // Agregar follows its inputs as soon as events run.
        startCoach(english);
    }
    // Qt Test calls this after a failed test too, so one failure does not leave its windows and
    // store to the next test.
    void cleanup() { endCoach(); }

    // On the empty sheet PROCESAR asks for the time and shows no results.
    // (What the sheet opens with is in the table of windows of the
    // accessibility test.)
    void processOnTheEmptySheetAsksForTheTime()
    {
        frmAddNew* sheet = openSheet();
        FIND_CONTROL(process, QPushButton, sheet, "Command1");
        process->click();
        QCOMPARE(MessageBox::Testing::shown().size(), size_t(1));
        QCOMPARE(MessageBox::Testing::shown()[0].text, timeMessage);
        // Guards against a refused evaluation that still reveals the result rows, whose boxes
        // would be empty here.
        for (const QString& name : resultRows)
            QVERIFY2(!control<QWidget>(sheet, name)->isVisible(), qPrintable(name));
    }

    // The drawn colours: blue sheet, orange caption boxes with cyan text,
    // result boxes on the sheet's blue, the white title band, the yellow
    // strength labels.
    void coloursAsDrawn()
    {
        frmAddNew* sheet = openSheet();
        // The evaluation has to succeed before the picture is taken, because a hidden result box
        // is not painted and the sample would show whatever lies behind it.
        QVERIFY(setBox(sheet, "txtEmail", "20") && setBox(sheet, "txtFolio", "6") &&
                setBox(sheet, "txtentrega", "6"));
        control<QPushButton>(sheet, "Command1")->click();
        const QImage image = sheet->grab().toImage();
        // Samples one pixel inside the top left corner, away from the text. Widget positions are
        // in logical pixels and the image is in device pixels, so the point is scaled: at a ratio
        // of 2, (10, 20) is read at (20, 40).
        auto colourAt = [&](const char* name) {
            const auto* widget = control<QWidget>(sheet, name);
            return image.pixelColor(widget->mapTo(sheet, QPoint(1, 1)) * image.devicePixelRatio());
        };
        // Two pixels in from the bottom right corner lies on the bare sheet. Width and height are
        // already device pixels here, so nothing is scaled.
        QCOMPARE(image.pixelColor(image.width() - 2, image.height() - 2), QColor(0, 0, 255));
        QCOMPARE(colourAt("Label1"), QColor(255, 128, 0));
        QCOMPARE(colourAt("Label7"), QColor(255, 128, 0));
        QCOMPARE(colourAt("txtaccesorios"), QColor(0, 0, 255));
        QCOMPARE(colourAt("Shape1"), QColor(255, 255, 255));
        QCOMPARE(colourAt("Label19"), QColor(255, 255, 0));
        FIND_CONTROL(caption, QLabel, sheet, "Label1");
        // Text colour is read from the palette because sampled glyph pixels are blended with the
        // background by antialiasing and would not match exactly.
        QCOMPARE(caption->palette().color(QPalette::WindowText), QColor(0, 255, 255));
        FIND_CONTROL(heading, QLabel, sheet, "Label18");
        QCOMPARE(heading->palette().color(QPalette::Window), QColor(255, 255, 128));
    }

    // The expected figures follow from the time for 1000 metres. That is twenty lengths of 50
    // metres, so the 50 metre average in seconds is minutes × 60 / 20, and the 100 and 200 metre
    // averages are two and four times that. Each average is then rounded to whole seconds and
    // split into minutes and seconds. For 52,25 minutes, 156,75 rounds to 157, which is 2 minutes
    // 37.
    void evaluationWritesEveryControl_data()
    {
        QTest::addColumn<QLocale>("locale");
        QTest::addColumn<QString>("time");
        QTest::addColumn<QString>("kick");
        QTest::addColumn<QString>("pull");
        // Averages are shown unrounded and in the row's locale, so German expects "46,5" where
        // English would have "46.5".
        QTest::addColumn<QStringList>("averages"); // Label22, Label23, Label24
        QTest::addColumn<QStringList>("minutes");  // Label15, Label25_1, Label13
        // Halves round to the even second: 94.5 becomes 94, giving 1 minute 34, while 313,5
        // becomes 314, giving 5 minutes 14. Plain rounding up would break the first, cutting off
        // the fraction would break the second.
        QTest::addColumn<QStringList>("seconds");  // Label14, Label11, Label12
        // Minutes and seconds joined by a full stop in every locale, with no leading zero for the
        // seconds: 186 seconds is 3 minutes 6 and reads "3.6", not "3.06". These are not decimal
        // numbers.
        QTest::addColumn<QStringList>("results");  // txtaccesorios, txtestado, txtfecha
        QTest::addColumn<QString>("level");
        // Depends on kick plus pull. The rows give sums of 12, 10, 15 and 8, for "bueno",
        // "excelente", "bajo nivel" and "excelente", so a lower sum ranks better.
        QTest::addColumn<QString>("strength");

        // The simplest case: 20 minutes is 1200 seconds, so the averages are 60, 120 and 240, each
        // a whole number of minutes with zero seconds. The seconds still appear, as in "4.0".
        QTest::newRow("20 minutes")
            << english << "20"
            << "6"
            << "6" << QStringList{"60", "120", "240"} << QStringList{"1", "2", "4"}
            << QStringList{"0", "0", "0"} << QStringList{"1.0", "2.0", "4.0"} << "regular"
            << "bueno";
        // The 50 m average of 46,5 s, below a minute, splits like any other.
        QTest::newRow("15,5 in a comma locale")
            << german << "15,5"
            << "5"
            << "5" << QStringList{"46,5", "93", "186"} << QStringList{"0", "1", "3"}
            << QStringList{"46", "33", "6"} << QStringList{"0.46", "1.33", "3.6"} << "excelente"
            << "excelente";
        // 94.5 s ties to 94; the kick copy keeps the blanks as typed.
        QTest::newRow("15.75 minutes")
            << english << "15.75"
            << " 7 "
            << "8" << QStringList{"47.25", "94.5", "189"} << QStringList{"0", "1", "3"}
            << QStringList{"47", "34", "9"} << QStringList{"0.47", "1.34", "3.9"} << "excelente"
            << "bajo nivel";
        // 627 s stays "10.27"; a sum of 8, better than the best band, is excellent.
        QTest::newRow("52,25 minutes")
            << spanish << "52,25"
            << "4"
            << "4" << QStringList{"156,75", "313,5", "627"} << QStringList{"2", "5", "10"}
            << QStringList{"37", "14", "27"} << QStringList{"2.37", "5.14", "10.27"} << "bajo nivel"
            << "excelente";
    }
    void evaluationWritesEveryControl()
    {
        QFETCH(QLocale, locale);
        QFETCH(QString, time);
        QFETCH(QString, kick);
        QFETCH(QString, pull);
        QFETCH(QStringList, averages);
        QFETCH(QStringList, minutes);
        QFETCH(QStringList, seconds);
        QFETCH(QStringList, results);
        QFETCH(QString, level);
        QFETCH(QString, strength);
        // Set before the sheet is opened, so that both the reading of the time and the writing of
        // the averages happen under the row's locale.
        QLocale::setDefault(locale);

        frmAddNew* sheet = openSheet();
        QVERIFY(setBox(sheet, "txtEmail", time) && setBox(sheet, "txtFolio", kick) &&
                setBox(sheet, "txtentrega", pull) && setBox(sheet, "txtFullname", "Eva"));
        FIND_CONTROL(process, QPushButton, sheet, "Command1");
        // Puts the focus somewhere other than the name box. click() does not move the focus by
        // itself, so the check further down proves that the evaluation sent it to txtFullname.
        control<QLineEdit>(sheet, "txtentrega")->setFocus();
        process->click();

        QCOMPARE(MessageBox::Testing::shown().size(), size_t(0));
        const QStringList averageLabels{"Label22", "Label23", "Label24"};
        const QStringList minuteLabels{"Label15", "Label25_1", "Label13"};
        const QStringList secondLabels{"Label14", "Label11", "Label12"};
        const QStringList resultBoxes{"txtaccesorios", "txtestado", "txtfecha"};
        // The lists run in parallel: index 0 is the 50 metre split, 1 the 100 metre one and 2 the
        // 200 metre one. All four columns must keep that order.
        for (int split = 0; split < 3; ++split) {
            QCOMPARE(textOf(sheet, averageLabels[split]), averages[split]);
            QCOMPARE(textOf(sheet, minuteLabels[split]), minutes[split]);
            QCOMPARE(textOf(sheet, secondLabels[split]), seconds[split]);
            QCOMPARE(textOf(sheet, resultBoxes[split]), results[split]);
        }
        QCOMPARE(textOf(sheet, "txtcondiciones"), level);
        QCOMPARE(textOf(sheet, "Label19"), strength);
        QCOMPARE(textOf(sheet, "txtmodelo"), strength);
        // The copy is the text as typed, not the parsed number: the row with " 7 " expects both
        // blanks back.
        QCOMPARE(textOf(sheet, "txtPhone"), kick);
        QCOMPARE(textOf(sheet, "Label18"), QStringLiteral("FUERZA NATATORIA"));
        // The inputs are left as typed.
        QCOMPARE(textOf(sheet, "txtEmail"), time);
        QCOMPARE(textOf(sheet, "txtFolio"), kick);
        QCOMPARE(textOf(sheet, "txtentrega"), pull);
        for (const QString& name : resultRows)
            QVERIFY2(control<QWidget>(sheet, name)->isVisible(), qPrintable(name));
        // These controls are filled during the evaluation but stay hidden even after it succeeds,
        // so reading their text is the only way to check them.
        for (const char* hidden : {"txtPhone", "txtmodelo", "Label22", "Label15", "Label14"})
            QVERIFY2(!control<QWidget>(sheet, hidden)->isVisible(), hidden);
        QCOMPARE(sheet->focusWidget(), control<QWidget>(sheet, "txtFullname"));
        // A name and an evaluation: Agregar becomes available.
        QTRY_VERIFY(control<QPushButton>(sheet, "cmdAdd")->isEnabled());
    }

    // Each row changes the time, the kick or the pull from the good evaluation of 18, 7 and 7 that
    // the test makes first. The box column names the control that must receive the focus along
    // with the message.
    void badInputSaysWhichBoxAndWithdrawsTheResults_data()
    {
        QTest::addColumn<QLocale>("locale");
        QTest::addColumn<QString>("time");
        QTest::addColumn<QString>("kick");
        QTest::addColumn<QString>("pull");
        QTest::addColumn<QString>("message");
        QTest::addColumn<QString>("box");

        QTest::newRow("empty time") << english << ""
                                    << "6"
                                    << "6" << timeMessage << "txtEmail";
        QTest::newRow("zero time") << english << "0"
                                   << "6"
                                   << "6" << timeMessage << "txtEmail";
        QTest::newRow("negative time") << english << "-1"
                                       << "6"
                                       << "6" << timeMessage << "txtEmail";
        QTest::newRow("words for a time") << english << "veinte"
                                          << "6"
                                          << "6" << timeMessage << "txtEmail";
        // 546.125 minutes is 32767.5 seconds, which rounds to 32768, one more than a signed 16-bit
        // number can hold. It is the edge of the range and not just a large value.
        QTest::newRow("seconds beyond 16 bits") << english << "546.125"
                                                << "6"
                                                << "6" << timeMessage << "txtEmail";
        // In German the full stop groups thousands and the comma marks decimals, so "15.5" is not
        // a valid number and must be refused, not read as 155.
        QTest::newRow("full stop in a comma locale") << german << "15.5"
                                                     << "6"
                                                     << "6" << timeMessage << "txtEmail";
        // All three inputs are bad, yet a single message about the time is expected, which fixes
        // the order of the checks.
        QTest::newRow("time checked first") << english << ""
                                            << "x"
                                            << "" << timeMessage << "txtEmail";
        QTest::newRow("zero kick") << english << "20"
                                   << "0"
                                   << "6" << kickMessage << "txtFolio";
        QTest::newRow("kick with letters") << english << "20"
                                           << "6a"
                                           << "6" << kickMessage << "txtFolio";
        // 40000 is a proper whole number but exceeds 32767, so it gets the same message as text
        // that is no number.
        QTest::newRow("kick beyond 16 bits") << english << "20"
                                             << "40000"
                                             << "6" << kickMessage << "txtFolio";
        QTest::newRow("empty pull") << english << "20"
                                    << "6"
                                    << "" << pullMessage << "txtentrega";
        QTest::newRow("negative pull") << english << "20"
                                       << "6"
                                       << "-6" << pullMessage << "txtentrega";
        // Both counts pass on their own and only the sum of 40000 fails. The focus goes to
        // txtFolio, the first of the two boxes.
        QTest::newRow("sum beyond 16 bits") << english << "20"
                                            << "20000"
                                            << "20000" << sumMessage << "txtFolio";
    }
    void badInputSaysWhichBoxAndWithdrawsTheResults()
    {
        QFETCH(QLocale, locale);
        QFETCH(QString, time);
        QFETCH(QString, kick);
        QFETCH(QString, pull);
        QFETCH(QString, message);
        QFETCH(QString, box);
        QLocale::setDefault(locale);

        // An earlier evaluation whose results must survive.
        frmAddNew* sheet = openSheet();
        FIND_CONTROL(process, QPushButton, sheet, "Command1");
        FIND_CONTROL(add, QPushButton, sheet, "cmdAdd");
        QVERIFY(setBox(sheet, "txtFullname", "Eva") && setBox(sheet, "txtEmail", "18") &&
                setBox(sheet, "txtFolio", "7") && setBox(sheet, "txtentrega", "7"));
        process->click();
        // Agregar must be seen enabled here; otherwise finding it disabled at the end would prove
        // nothing.
        QTRY_VERIFY(add->isEnabled());
        QCOMPARE(textOf(sheet, "txtPhone"), QStringLiteral("7"));

        QVERIFY(setBox(sheet, "txtEmail", time) && setBox(sheet, "txtFolio", kick) &&
                setBox(sheet, "txtentrega", pull));
        // Taken after the inputs are changed and before PROCESAR. The snapshot includes txtPhone,
        // which must be empty afterwards and equal to the snapshot, so changing the inputs must
        // already have emptied it.
        const auto before = snapshot(sheet);
        process->click();

        QCOMPARE(MessageBox::Testing::shown().size(), size_t(1));
        const MessageBox::Shown& shown = MessageBox::Testing::shown()[0];
        QCOMPARE(shown.text, message);
        // The two blanks after "de" belong to the expected title.
        QCOMPARE(shown.title, QStringLiteral("Ficha de  Evaluacion del nadador"));
        QCOMPARE(shown.icon, MessageBox::Information);
        QCOMPARE(shown.buttons, MessageBox::Buttons(MessageBox::Ok));
        QCOMPARE(sheet->focusWidget(), control<QWidget>(sheet, box));
        // The earlier results stay on the sheet, but no longer to be saved.
        QVERIFY(snapshot(sheet) == before);
        QCOMPARE(textOf(sheet, "txtPhone"), QString());
        // Agregar changes only when the timer looks, so checking it straight after the click would
        // still find it enabled.
        QVERIFY(ticked(sheet));
        QVERIFY(!add->isEnabled());
    }

    void agregarNeedsANameAndAnEvaluation_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("evaluate");
        QTest::addColumn<bool>("enabled");
        QTest::newRow("nothing") << "" << false << false;
        QTest::newRow("name alone") << "Eva" << false << false;
        QTest::newRow("evaluation alone") << "" << true << false;
        // Any text counts as a name, blanks included: the name is not trimmed before the test for
        // emptiness.
        QTest::newRow("blanks for a name") << "   " << true << true;
        QTest::newRow("name and evaluation") << "Eva" << true << true;
    }
    void agregarNeedsANameAndAnEvaluation()
    {
        QFETCH(QString, name);
        QFETCH(bool, evaluate);
        QFETCH(bool, enabled);
        frmAddNew* sheet = openSheet();
        FIND_CONTROL(add, QPushButton, sheet, "cmdAdd");
        QVERIFY(setBox(sheet, "txtFullname", name) && setBox(sheet, "txtEmail", "20") &&
                setBox(sheet, "txtFolio", "6") && setBox(sheet, "txtentrega", "6"));
        if (evaluate)
            control<QPushButton>(sheet, "Command1")->click();
        // The button starts out disabled, so for rows that expect false an immediate check would
        // pass before the rule had ever run. Two ticks make sure that it has.
        QVERIFY(ticked(sheet));
        QCOMPARE(add->isEnabled(), enabled);
    }

    // The save stores the twelve boxes as they stand, typed results
    // included, with the swimmer's first test dated today, reloads the main list at once and
    // empties the sheet for the next swimmer.
    void saveStoresTheBoxesAndEmptiesTheSheet()
    {
        // A fixed date lets the test compare exactly. The clock is set to 23:59, so code that
        // shifted the time forward by a zone's hours would land on the next day and be noticed.
        const QDate today(2026, 4, 2);
        Clock::setSource([today] { return QDateTime(today, QTime(23, 59)); });
        frmAddNew* sheet = openSheet();
        FIND_CONTROL(process, QPushButton, sheet, "Command1");
        FIND_CONTROL(add, QPushButton, sheet, "cmdAdd");
        FIND_CONTROL(average50, QLineEdit, sheet, "txtaccesorios");
        FIND_CONTROL(level, QLineEdit, sheet, "txtcondiciones");
        // Leading, trailing and double blanks in the name are deliberate: they must reach the
        // store unchanged.
        QVERIFY(setBox(sheet, "txtFullname", " Ana  María ") &&
                setBox(sheet, "txtMobile", "Calle Mayor 1") &&
                setBox(sheet, "txtdireccion", "555-0101") && setBox(sheet, "txtEmail", "15.5") &&
                setBox(sheet, "txtFolio", "5") && setBox(sheet, "txtentrega", "6"));
        process->click();
        QCOMPARE(textOf(sheet, "txtmodelo"), QStringLiteral("bueno"));
        // Typed results are kept as typed, the averages up to eight characters.
        average50->clear();
        // Nine characters are typed into a box that holds eight, so the last one is dropped. The
        // level box takes its 26 characters whole.
        QTest::keyClicks(average50, QStringLiteral("123456789"));
        QCOMPARE(average50->text(), QStringLiteral("12345678"));
        level->setText(QStringLiteral("excelente, sin duda alguna"));
        QTRY_VERIFY(add->isEnabled());
        // Shows that the evaluation alone saved nothing, so the row found later comes from the
        // click.
        QCOMPARE(main->listModel()->rowCount(), 0);
        add->click();

        // Texts are matched by box name, whatever they contain. Two results stay as computed: 15.5
        // minutes gives 93 and 186 seconds, hence "1.33" and "3.6". Phone is the copy of the kick
        // count, and modelo is "bueno" for the sum 5 + 6 = 11.
        SwimmerTexts expected;
        expected.fullname = QStringLiteral(" Ana  María ");
        expected.direccion = QStringLiteral("555-0101");
        expected.mobile = QStringLiteral("Calle Mayor 1");
        expected.email = QStringLiteral("15.5");
        expected.folio = QStringLiteral("5");
        expected.phone = QStringLiteral("5");
        expected.accesorios = QStringLiteral("12345678");
        expected.estado = QStringLiteral("1.33");
        expected.fecha = QStringLiteral("3.6");
        expected.condiciones = QStringLiteral("excelente, sin duda alguna");
        expected.modelo = QStringLiteral("bueno");
        expected.entrega = QStringLiteral("6");
        const std::vector<SwimmerRecord> rows = stored();
        QCOMPARE(rows.size(), size_t(1));
        // The cast compares only the twelve texts; the record also carries an id and the coach's
        // id, which have no place in the expected value.
        QCOMPARE(static_cast<const SwimmerTexts&>(rows[0]), expected);
        QCOMPARE(rows[0].user_id, coach);
        // With its first test, dated today by the program's clock.
        const std::vector<EvaluationRecord> tests =
            program->openStore()->ListEvaluations(rows[0].id, coach);
        QCOMPARE(tests.size(), size_t(1));
        QCOMPARE(tests[0].taken_on, today);
        // The first test's texts are derived from the same expected swimmer, so the two stored
        // records cannot drift apart unnoticed.
        QCOMPARE(static_cast<const EvaluationTexts&>(tests[0]), EvaluationTexts::of(expected));

        // The main list already shows it.
        QCOMPARE(main->listModel()->rowCount(), 1);
        QCOMPARE(main->listModel()->row(0).id, rows[0].id);
        QVERIFY(control<QAction>(main, "mPhItem_3")->isEnabled());

        // The sheet stays open, emptied, with the heading blank.
        QVERIFY(Flow::isLoaded(sheet) && sheet->isVisible());
        // An empty text and a null QString compare equal, so QString() stands for "emptied" here.
        for (const QString& name : storedBoxes)
            QCOMPARE(textOf(sheet, name), QString());
        for (const char* name :
             {"Label18", "Label19", "Label20", "Label21", "Label22", "Label23", "Label24"})
            QCOMPARE(textOf(sheet, name), QString());
        for (const QString& name : resultRows)
            QVERIFY2(control<QWidget>(sheet, name)->isVisible(), qPrintable(name));
        // The working minutes and seconds are not cleared.
        QCOMPARE(textOf(sheet, "Label15"), QStringLiteral("0"));
        // Left over from 15.5 minutes: the 50 metre average of 46.5 seconds ties to 46, with 0
        // minutes.
        QCOMPARE(textOf(sheet, "Label14"), QStringLiteral("46"));
        QCOMPARE(sheet->focusWidget(), control<QWidget>(sheet, "txtFullname"));
        // Waits for the tick after the save: with the name and txtPhone emptied, the rule for
        // Agregar no longer holds.
        QTRY_VERIFY(!add->isEnabled());

        // The next swimmer: the heading stays blank.
        QVERIFY(setBox(sheet, "txtFullname", "Beto") && setBox(sheet, "txtEmail", "20") &&
                setBox(sheet, "txtFolio", "6") && setBox(sheet, "txtentrega", "6"));
        process->click();
        QCOMPARE(textOf(sheet, "Label19"), QStringLiteral("bueno"));
        QCOMPARE(textOf(sheet, "Label18"), QString());
        QTRY_VERIFY(add->isEnabled());
        add->click();
        // A second save from the same sheet adds a swimmer; it does not overwrite the first.
        QCOMPARE(stored().size(), size_t(2));
        QCOMPARE(main->listModel()->rowCount(), 2);
    }

    // Results belong to the inputs they came from: typing in a test input
    // after an evaluation, or an evaluation refused, withdraws them until
    // PROCESAR succeeds again; correcting a result or the name by hand does
    // not. The enabling timer is held so that Agregar is pressed while it is
    // still enabled, as within 100 ms by hand.
    void changedInputWithdrawsTheResults_data()
    {
        // With processAgain set, PROCESAR is pressed after the edit and before Agregar. An empty
        // storedTime means the save must be refused; otherwise it is the time expected in the
        // stored row.
        QTest::addColumn<QString>("box");
        QTest::addColumn<QString>("typed");
        QTest::addColumn<bool>("processAgain");
        QTest::addColumn<QString>("storedTime"); // empty: nothing is stored
        QTest::addColumn<QString>("storedLevel");

        QTest::newRow("time corrected") << "txtEmail"
                                        << "25" << false << ""
                                        << "";
        QTest::newRow("kick changed") << "txtFolio"
                                      << "9" << false << ""
                                      << "";
        QTest::newRow("pull changed") << "txtentrega"
                                      << "9" << false << ""
                                      << "";
        // The time, then the kick: the refusal names the time.
        QTest::newRow("refused after a success") << "txtEmail"
                                                 << "abc" << true << ""
                                                 << "";
        // Typing 25 withdraws the results for 20, and the new evaluation restores the right to
        // save. The stored level must be the new one, not the earlier "regular".
        QTest::newRow("time corrected and evaluated") << "txtEmail"
                                                      << "25" << true << "25"
                                                      << "bajo nivel";
        QTest::newRow("level corrected by hand") << "txtcondiciones"
                                                 << "bueno" << false << "20"
                                                 << "bueno";
        // The level stays "regular" because editing one result does not recompute the others.
        QTest::newRow("average corrected by hand") << "txtaccesorios"
                                                   << "1.5" << false << "20"
                                                   << "regular";
        QTest::newRow("name corrected") << "txtFullname"
                                        << "Eva Ruiz" << false << "20"
                                        << "regular";
    }
    void changedInputWithdrawsTheResults()
    {
        QFETCH(QString, box);
        QFETCH(QString, typed);
        QFETCH(bool, processAgain);
        QFETCH(QString, storedTime);
        QFETCH(QString, storedLevel);

        frmAddNew* sheet = openSheet();
        FIND_CONTROL(process, QPushButton, sheet, "Command1");
        FIND_CONTROL(add, QPushButton, sheet, "cmdAdd");
        FIND_CONTROL(timer, QTimer, sheet, "tmrCheck");
        QVERIFY(setBox(sheet, "txtFullname", "Eva") && setBox(sheet, "txtEmail", "20") &&
                setBox(sheet, "txtFolio", "6") && setBox(sheet, "txtentrega", "6"));
        process->click();
        QCOMPARE(textOf(sheet, "txtcondiciones"), QStringLiteral("regular"));
        QTRY_VERIFY(add->isEnabled());

        // From here on nothing can update Agregar, so it stays enabled while the inputs change
        // beneath it.
        timer->stop();
        FIND_CONTROL(edited, QLineEdit, sheet, box);
        edited->setFocus();
        // Makes the typed keys replace the old text; without it "25" would be added to the "20"
        // already there.
        edited->selectAll();
        QTest::keyClicks(edited, typed);
        if (box == u"txtEmail" && typed == u"abc") {
            auto* kick = control<QLineEdit>(sheet, "txtFolio");
            kick->selectAll();
            QTest::keyClicks(kick, QStringLiteral("99"));
        }
        if (processAgain)
            process->click();
        QVERIFY(add->isEnabled()); // the timer has not looked yet
        // The press itself must decide whether to save, since the button's enabled state is out of
        // date.
        add->click();

        const std::vector<SwimmerRecord> rows = stored();
        if (storedTime.isEmpty()) {
            QCOMPARE(rows.size(), size_t(0));
            QCOMPARE(textOf(sheet, "txtPhone"), QString());
            // ticked() needs a running timer, and this one was stopped above.
            timer->start();
            QVERIFY(ticked(sheet));
            QVERIFY(!add->isEnabled());
        } else {
            QCOMPARE(rows.size(), size_t(1));
            QCOMPARE(rows[0].email, storedTime);
            QCOMPARE(rows[0].condiciones, storedLevel);
            // The copy of the kick count is still the 6 from the evaluation, since no row that
            // saves touches txtFolio.
            QCOMPARE(rows[0].phone, QStringLiteral("6"));
            if (box == u"txtaccesorios")
                QCOMPARE(rows[0].accesorios, typed);
        }
    }

    // Agregar checks its rule again when pressed: the timer is held, as
    // within 100 ms by hand, so the button is still enabled.
    void agregarChecksAgainWhenPressed_data()
    {
        QTest::addColumn<QString>("how");
        QTest::addColumn<int>("rows");
        // The first click saves and empties the sheet; the second finds no name and no evaluation,
        // so one row is expected and not two.
        QTest::newRow("double click") << "double click" << 1;
        QTest::newRow("name emptied") << "name emptied" << 0;
    }
    void agregarChecksAgainWhenPressed()
    {
        QFETCH(QString, how);
        QFETCH(int, rows);
        frmAddNew* sheet = openSheet();
        FIND_CONTROL(add, QPushButton, sheet, "cmdAdd");
        FIND_CONTROL(timer, QTimer, sheet, "tmrCheck");
        QVERIFY(setBox(sheet, "txtFullname", "Eva") && setBox(sheet, "txtEmail", "20") &&
                setBox(sheet, "txtFolio", "6") && setBox(sheet, "txtentrega", "6"));
        control<QPushButton>(sheet, "Command1")->click();
        QTRY_VERIFY(add->isEnabled());
        timer->stop();
        if (how == u"double click") {
            QTest::mouseClick(add, Qt::LeftButton);
            // Guards the test itself: a click on a disabled button does nothing, so without this
            // check the second click could pass without reaching the save.
            QVERIFY(add->isEnabled());
            QTest::mouseClick(add, Qt::LeftButton);
        } else {
            control<QLineEdit>(sheet, "txtFullname")->clear();
            QVERIFY(add->isEnabled());
            QTest::mouseClick(add, Qt::LeftButton);
        }
        const std::vector<SwimmerRecord> saved = stored();
        QCOMPARE(saved.size(), size_t(rows));
        for (const SwimmerRecord& row : saved)
            QCOMPARE(row.fullname, QStringLiteral("Eva"));
        QCOMPARE(main->listModel()->rowCount(), rows);
    }

    void closingStoresNothing_data()
    {
        QTest::addColumn<QString>("how");
        QTest::newRow("Esc") << "Esc";
        QTest::newRow("Cerrar") << "Cerrar";
        QTest::newRow("close box") << "close box";
    }
    void closingStoresNothing()
    {
        QFETCH(QString, how);
        frmAddNew* sheet = openSheet();
        FIND_CONTROL(name, QLineEdit, sheet, "txtFullname");
        QVERIFY(setBox(sheet, "txtFullname", "Eva") && setBox(sheet, "txtEmail", "20") &&
                setBox(sheet, "txtFolio", "6") && setBox(sheet, "txtentrega", "6"));
        control<QPushButton>(sheet, "Command1")->click();
        // Waits until a save would be possible, so that an empty store afterwards is down to the
        // way of closing and not to an incomplete sheet.
        QTRY_VERIFY(control<QPushButton>(sheet, "cmdAdd")->isEnabled());
        if (how == "Esc")
            QTest::keyClick(name, Qt::Key_Escape);
        else if (how == "Cerrar")
            control<QPushButton>(sheet, "cmdClose")->click();
        else
            sheet->close();
        settle();
        // The sheet must be gone, while the main window stays loaded and the coach stays signed
        // in: closing the sheet must not end the session.
        QVERIFY(!Flow::find<frmAddNew>());
        QVERIFY(Flow::isLoaded(main));
        QVERIFY(!session->ended());
        QCOMPARE(stored().size(), size_t(0));
    }

    // No button is the default: Enter in a box or on a focused button
    // neither evaluates nor saves.
    void enterPressesNoButton()
    {
        frmAddNew* sheet = openSheet();
        QVERIFY(setBox(sheet, "txtFullname", "Eva") && setBox(sheet, "txtEmail", "20") &&
                setBox(sheet, "txtFolio", "6") && setBox(sheet, "txtentrega", "6"));
        const QStringList targets{"txtFullname", "txtentrega", "Command1", "cmdAdd", "cmdClose"};
        // First round, before any evaluation: the inputs are valid, so a key that pressed Command1
        // would fill txtPhone.
        for (const QString& name : targets) {
            auto* target = control<QWidget>(sheet, name);
            target->setFocus();
            QTest::keyClick(target, Qt::Key_Return);
            QTest::keyClick(target, Qt::Key_Enter);
        }
        QCOMPARE(textOf(sheet, "txtPhone"), QString()); // not evaluated

        control<QPushButton>(sheet, "Command1")->click();
        QTRY_VERIFY(control<QPushButton>(sheet, "cmdAdd")->isEnabled());
        // Second round, with Agregar enabled: now a key that pressed it would store a row, and one
        // that pressed cmdClose would unload the sheet.
        for (const QString& name : targets) {
            auto* target = control<QWidget>(sheet, name);
            target->setFocus();
            QTest::keyClick(target, Qt::Key_Return);
        }
        settle();
        QVERIFY(Flow::isLoaded(sheet));
        QCOMPARE(stored().size(), size_t(0));
    }

    // Tab skips the result boxes until they are shown.
    void tabOrder()
    {
        frmAddNew* sheet = openSheet();
        // The full order once the result boxes are visible and Agregar is enabled. Before that,
        // Tab passes over the controls that are hidden or disabled.
        const QStringList order{"txtFullname", "txtMobile",      "txtdireccion",  "txtEmail",
                                "txtFolio",    "txtentrega",     "txtaccesorios", "txtestado",
                                "txtfecha",    "txtcondiciones", "Command1",      "cmdAdd",
                                "cmdClose"};
        // Sends a real Tab key from the named control and returns the name of the control that
        // then has the focus, or an empty text if none has it.
        auto tabFrom = [&](const QString& name) {
            auto* from = control<QWidget>(sheet, name);
            from->setFocus();
            QTest::keyClick(from, Qt::Key_Tab);
            return sheet->focusWidget() ? sheet->focusWidget()->objectName() : QString();
        };
        QCOMPARE(tabFrom("txtFullname"), QStringLiteral("txtMobile"));
        QCOMPARE(tabFrom("txtdireccion"), QStringLiteral("txtEmail"));
        // Jumps over the four result boxes that sit between these two in the full order.
        QCOMPARE(tabFrom("txtentrega"), QStringLiteral("Command1"));
        QCOMPARE(tabFrom("Command1"), QStringLiteral("cmdClose")); // Agregar is disabled

        QVERIFY(setBox(sheet, "txtFullname", "Eva") && setBox(sheet, "txtEmail", "20") &&
                setBox(sheet, "txtFolio", "6") && setBox(sheet, "txtentrega", "6"));
        control<QPushButton>(sheet, "Command1")->click();
        QTRY_VERIFY(control<QPushButton>(sheet, "cmdAdd")->isEnabled());
        // Checks each neighbouring pair, stopping before the last entry, so where Tab goes from
        // cmdClose is not tested.
        for (qsizetype i = 0; i + 1 < order.size(); ++i)
            QCOMPARE(tabFrom(order[i]), order[i + 1]);
    }

    // Menu item 1 and tool-bar button 1 open the sheet modally, centred over
    // the main window that owns it.
    void opensModallyFromTheMainWindow_data()
    {
        QTest::addColumn<QString>("command");
        QTest::newRow("menu item") << "mPhItem_1";
        QTest::newRow("tool-bar button") << "Toolbar1_1";
    }
    void opensModallyFromTheMainWindow()
    {
        QFETCH(QString, command);
        main = signInAs(coach, QString());
        // The main window needs its final place on screen before the centres of the two windows
        // are compared.
        QVERIFY(QTest::qWaitForWindowExposed(main));

        // Findings are collected here and checked after the sheet has closed. A QVERIFY inside the
        // lambda would leave only the lambda, and a failure would skip the Esc and leave the modal
        // sheet waiting.
        struct Seen {
            bool found = false, visible = false, modal = false, owned = false, frame = false;
            QPoint offset;
        } seen;
        // Must be queued before the action is triggered, because that call does not return while
        // the sheet is open. The timer fires inside the sheet's own event loop.
        QTimer::singleShot(0, this, [&] {
            frmAddNew* sheet = Flow::find<frmAddNew>();
            seen.found = sheet != nullptr;
            if (!sheet)
                return;
            seen.visible = sheet->isVisible();
            seen.modal = sheet->windowModality() == Qt::ApplicationModal;
            seen.owned = sheet->parentWidget() == main;
            const Qt::WindowFlags flags = sheet->windowFlags();
            // A dialog frame: a close button, no minimise or maximise button, and equal minimum
            // and maximum sizes, so the user cannot resize it.
            seen.frame = (flags & Qt::WindowCloseButtonHint) &&
                         !(flags & (Qt::WindowMinimizeButtonHint | Qt::WindowMaximizeButtonHint)) &&
                         sheet->minimumSize() == sheet->maximumSize();
            seen.offset = sheet->geometry().center() - main->geometry().center();
            // Closes the sheet from inside its event loop; without this the triggering call would
            // never return.
            QTest::keyClick(control<QLineEdit>(sheet, "txtFullname"), Qt::Key_Escape);
        });
        TRIGGER_ACTION(main, command); // returns once the sheet is closed
        settle();
        QVERIFY(seen.found);
        QVERIFY(seen.visible);
        QVERIFY(seen.modal);
        QVERIFY(seen.owned);
        QVERIFY(seen.frame);
        // Allows the centres to differ by under 40 pixels, horizontal and vertical added together,
        // since exact placement depends on the window manager and the frame. The message prints
        // the offset when it fails.
        QVERIFY2(seen.offset.manhattanLength() < 40,
                 qPrintable(QStringLiteral("%1,%2").arg(seen.offset.x()).arg(seen.offset.y())));
        QVERIFY(!Flow::find<frmAddNew>());
        QVERIFY(Flow::isLoaded(main));
    }
};

// Supplies main() with a GUI application for the widgets. The moc file is included below because
// the Q_OBJECT class is defined in this source file and not in a header.
QTEST_MAIN(TestAddNew)
#include "test_addnew.moc"
