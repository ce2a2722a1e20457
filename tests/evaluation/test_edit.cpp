// SPDX-License-Identifier: GPL-3.0-or-later
#include "gui.h"

#include "evaluation/frmedit.h"
#include "register/frmmain.h"
#include "register/swimmerlistmodel.h"
#include "shell/flow.h"
#include "shell/messagebox.h"
#include "shell/modphone.h"
#include "shell/openstore.h"
#include "shell/printing.h"

#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>

#include <array>
#include <utility>

using namespace ZelvoraTest;

// Qt Test keeps a column's values as variants, so the answer column of noPrinterOffersAPdf needs
// this type declared. The macro has to stand outside any namespace and before that use.
Q_DECLARE_METATYPE(MessageBox::Button)

namespace {

// The twelve boxes of the sheet and the field each shows.
const std::array<std::pair<const char*, QString SwimmerTexts::*>, 12> boxes{{
    {"txtFullname", &SwimmerTexts::fullname},
    {"txtdireccion", &SwimmerTexts::direccion},
    {"txtMobile", &SwimmerTexts::mobile},
    {"txtEmail", &SwimmerTexts::email},
    {"txtFolio", &SwimmerTexts::folio},
    {"txtPhone", &SwimmerTexts::phone},
    {"txtaccesorios", &SwimmerTexts::accesorios},
    {"txtestado", &SwimmerTexts::estado},
    {"txtfecha", &SwimmerTexts::fecha},
    {"txtcondiciones", &SwimmerTexts::condiciones},
    {"txtmodelo", &SwimmerTexts::modelo},
    {"txtentrega", &SwimmerTexts::entrega},
}};

// Every field a text of its own, so that a box showing the wrong field shows.
SwimmerTexts distinctTexts(const QString& name)
{
    SwimmerTexts texts;
    // The fields are filled by index, from "texto 0" upwards, and the name is set afterwards
    // because the loop has written over it too.
    for (int i = 0; i < SwimmerTexts::count; ++i)
        texts.at(i) = QStringLiteral("texto %1").arg(i);
    texts.fullname = name;
    return texts;
}

// The background of the sheet. The tests also look for it where a button was hidden or where a box
// is see-through.
const QColor windowBlue(0, 0, 255);

QImage crop(const QImage& image, const QWidget* window, const QWidget* control)
{
    // The control's place is worked out in window coordinates, so this works for nested controls
    // too. It takes widget units as pixels, which needs an image drawn at one pixel a unit.
    return image.copy(QRect(control->mapTo(window, QPoint(0, 0)), control->size()));
}

// An image without pixels passes here but fails in anyPixel, so a control of no size would count
// as plain background.
bool allPixels(const QImage& image, const QColor& colour)
{
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (image.pixelColor(x, y) != colour)
                return false;
    return true;
}

// The colour must match exactly. Smoothed letter edges blend with the background, so a caption
// passes when at least one of its pixels has the full text colour.
bool anyPixel(const QImage& image, const QColor& colour)
{
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (image.pixelColor(x, y) == colour)
                return true;
    return false;
}

// Records the order in which the buttons are hidden and shown again.
class VisibilityLog : public QObject {
public:
    QStringList events;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        // Other events are ignored. The name of the watched button goes into the text, so one log
        // can watch several buttons and keep their common order.
        if (event->type() == QEvent::Hide || event->type() == QEvent::Show)
            events << (event->type() == QEvent::Hide ? QStringLiteral("hide ")
                                                     : QStringLiteral("show ")) +
                          watched->objectName();
        // Returning false lets the event go on to the button, so that watching does not change
        // what is watched.
        return false;
    }
};

} // namespace

class TestEdit : public QObject {
    Q_OBJECT

private:
    std::unique_ptr<TempProgram> program;
    std::unique_ptr<GuiSession> session;
    qint32 coach = 0;
    qint32 otherCoach = 0;
    // Not owned here: signIn sets it for each test and cleanup clears it.
    frmMain* main = nullptr;

    void signIn() { main = signInAs(coach, QStringLiteral("Elena Ruiz")); }

    // What a click on the swimmer's list row leaves in the cache.
    static void choose(qint32 id, const SwimmerTexts& texts)
    {
        // The selected version is left as it was. The test about another computer's write does not
        // use this helper, because it has to set the version of the listed row as well.
        modPhone.SelectedSwimmerId = id;
        modPhone.SelectedSwimmer = texts;
    }

    frmEdit* openSheet()
    {
        // Shown modeless, the sheet lets the test go on at once. The tests that need the modal
        // sheet trigger the main window's menu action instead.
        frmEdit* sheet = Flow::load<frmEdit>(main);
        Flow::showModeless(sheet);
        return sheet;
    }

    // Every stored swimmer row of both coaches, as comparable text.
    QStringList storedRows() const
    {
        QStringList rows;
        // The rows are read through a store opened for this call, so they show what was really
        // written and not what a window holds. Comparing two such lists around an action shows
        // whether it wrote anything. The version is not part of the text.
        const auto store = program->openStore();
        for (qint32 user : {coach, otherCoach})
            for (const SwimmerRecord& row : store->ListSwimmers(user)) {
                QStringList cells{QString::number(row.id), QString::number(row.user_id)};
                for (int i = 0; i < SwimmerTexts::count; ++i)
                    cells << row.at(i);
                rows << cells.join(u'|');
            }
        return rows;
    }

    // Both coaches are searched, since ids are looked up without regard to owner. An id that is
    // not found gives a record with default values, so a later comparison of its texts fails
    // instead of crashing.
    SwimmerRecord storedRow(qint32 id) const
    {
        for (qint32 user : {coach, otherCoach})
            for (const SwimmerRecord& row : program->openStore()->ListSwimmers(user))
                if (row.id == id)
                    return row;
        return {};
    }

private Q_SLOTS:
    // Qt Test runs this before every test function and again for every data row, so each starts
    // with fresh data, two coaches and a new sign-in. The second coach is there to prove that one
    // coach's actions leave another's swimmers alone.
    void init()
    {
        program = std::make_unique<TempProgram>();
        session = std::make_unique<GuiSession>(QLocale(QLocale::Spanish, QLocale::Spain));
        coach = program->addUser(QStringLiteral("Elena Ruiz"), QStringLiteral("elena"),
                                 QStringLiteral("pw"), QDate(1979, 5, 6), 1, QStringLiteral("a"));
        otherCoach =
            program->addUser(QStringLiteral("Otro"), QStringLiteral("otro"), QStringLiteral("pw"),
                             QDate(1980, 1, 1), 2, QStringLiteral("b"));
        signIn();
    }
    void cleanup()
    {
        // The session ends before the program whose data its windows work on. The pointer to the
        // main window is cleared last, as it would otherwise outlast what it points to.
        session.reset();
        program.reset();
        main = nullptr;
    }

    // The drawn colours: the blue sheet, orange caption boxes with light
    // yellow text or light yellow text on the blue, the result boxes on the
    // blue, the white title band with its orange, blue and green copies and
    // the light green panel. (What the window opens with otherwise is in the
    // table of windows of the accessibility test.)
    void coloursAsDrawn()
    {
        frmEdit* sheet = openSheet();
        // The whole window is drawn once and the controls are cut out of that picture, so a
        // caption with a transparent background shows the blue of the sheet behind it.
        const QImage image = sheet->grab().toImage();
        QCOMPARE(image.pixelColor(sheet->width() / 2, sheet->height() - 3), windowBlue);

        struct Row {
            const char* label;
            const char* box;
            bool orangeBox;
        };
        // The flag tells whether the caption has an orange box. Where it has none, the result box
        // beside it is tested too and must show blue at its corner.
        const Row rows[] = {
            {"Label1", "txtFullname", true},    {"Label3", "txtMobile", true},
            {"Label2", "txtdireccion", true},   {"Label4_0", "txtEmail", true},
            {"Label6", "txtFolio", true},       {"Label7", "txtentrega", true},
            {"Label8", "txtaccesorios", false}, {"Label9", "txtestado", false},
            {"Label4_8", "txtfecha", false},    {"Label4_3", "txtcondiciones", false},
            {"Label4_2", "txtmodelo", false},
        };
        const QColor orange(255, 128, 0);
        const QColor lightYellow(255, 255, 128);
        for (const Row& row : rows) {
            FIND_CONTROL(label, QLabel, sheet, row.label);
            const QImage drawn = crop(image, sheet, label);
            // A pixel just inside the corner shows the background, away from the caption's
            // letters.
            QCOMPARE(drawn.pixelColor(1, 1), row.orangeBox ? orange : windowBlue);
            QVERIFY2(anyPixel(drawn, lightYellow), row.label);
            if (!row.orangeBox) {
                FIND_CONTROL(box, QLineEdit, sheet, row.box);
                QCOMPARE(crop(image, sheet, box).pixelColor(0, 0), windowBlue);
            }
        }

        const std::pair<const char*, QColor> titles[] = {
            {"Label10_2", orange}, {"Label10_0", windowBlue}, {"Label10_1", QColor(0, 160, 0)}};
        FIND_CONTROL(band, QWidget, sheet, "Shape1");
        // The white of the band is checked apart from the titles. The blue title has the same
        // colour as the sheet, so finding that blue says something about the letters only where
        // the background is white.
        QCOMPARE(crop(image, sheet, band).pixelColor(band->width() - 2, band->height() - 2),
                 QColor(Qt::white));
        for (const auto& [name, colour] : titles) {
            FIND_CONTROL(title, QLabel, sheet, name);
            QVERIFY2(anyPixel(crop(image, sheet, title), colour), name);
        }
        FIND_CONTROL(panel, QWidget, sheet, "Shape2");
        QCOMPARE(crop(image, sheet, panel).pixelColor(1, 1), QColor(128, 255, 128));
    }

    // The boxes show the cache whatever it holds, long texts whole; the
    // focus starts in the name, and Enter presses no button.
    void loadShowsTheChosenSwimmer()
    {
        SwimmerTexts texts = distinctTexts(QStringLiteral("Lucía"));
        // A QLineEdit holds 32767 characters unless its limit is raised. At 40000 a box left at
        // that limit would cut the text, and the comparison below would fail.
        texts.accesorios = QString(40000, u'7');
        choose(0, texts);
        frmEdit* sheet = openSheet();
        for (const auto& [name, field] : boxes) {
            FIND_CONTROL(box, QLineEdit, sheet, name);
            QCOMPARE(box->text(), texts.*field);
        }
        // Focus arrives through the event loop after the window is shown, so it is waited for.
        QTRY_VERIFY(control<QLineEdit>(sheet, "txtFullname")->hasFocus());

        // In a dialog, Enter can press a default button. Any of the three buttons would leave a
        // trace here: a closed sheet, a changed cache or a message.
        QTest::keyClick(sheet->focusWidget(), Qt::Key_Return);
        settle();
        QVERIFY(Flow::isLoaded(sheet));
        QCOMPARE(modPhone.SelectedSwimmer, texts);
        QVERIFY(MessageBox::Testing::shown().empty());
    }

    void tabOrderReachesThePullAfterTheButtons()
    {
        choose(0, distinctTexts(QStringLiteral("Lucía")));
        frmEdit* sheet = openSheet();
        // Focus follows the Tab key only in an active window, so the test waits for that first.
        QVERIFY(QTest::qWaitForWindowActive(sheet));
        FIND_CONTROL(update, QPushButton, sheet, "cmdUpdate");
        // Tab skips a disabled button, so cmdUpdate would be missing from the visited names if the
        // keys were sent too early.
        QTRY_VERIFY(update->isEnabled());
        // Fourteen stops, then the first again to show that the order closes into a ring.
        // txtPhone, the hidden copy, is not among them.
        const QStringList expected{"txtFullname",    "txtMobile",     "txtdireccion", "txtEmail",
                                   "txtFolio",       "txtaccesorios", "txtestado",    "txtfecha",
                                   "txtcondiciones", "cmdUpdate",     "cmdCancel",    "Command1",
                                   "txtentrega",     "txtmodelo",     "txtFullname"};
        QTRY_VERIFY(QApplication::focusWidget() != nullptr);
        QStringList visited{QApplication::focusWidget()->objectName()};
        // The widget that has focus at the start counts as the first stop, so fifteen names take
        // fourteen presses of Tab.
        for (int i = 1; i < expected.size(); ++i) {
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
            visited << QApplication::focusWidget()->objectName();
        }
        QCOMPARE(visited, expected);
    }

    void enablingFollowsTheNameAndTheHiddenCopy_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("phone");
        QTest::addColumn<bool>("enabled");
        QTest::newRow("both") << "Lucía"
                              << "180" << true;
        // Blanks count as a name: the text is not trimmed before the test for emptiness.
        QTest::newRow("name of blanks") << "  "
                                        << "180" << true;
        QTest::newRow("nothing chosen yet") << ""
                                            << "" << false;
        // A name alone is not enough: an empty hidden copy keeps the button disabled.
        QTest::newRow("no kick copy") << "Lucía"
                                      << "" << false;
    }
    void enablingFollowsTheNameAndTheHiddenCopy()
    {
        QFETCH(QString, name);
        QFETCH(QString, phone);
        QFETCH(bool, enabled);
        SwimmerTexts texts;
        texts.fullname = name;
        texts.phone = phone;
        choose(0, texts);
        frmEdit* sheet = openSheet();
        FIND_CONTROL(update, QPushButton, sheet, "cmdUpdate");
        // The state is waited for, because it may be set after the sheet is shown.
        QTRY_COMPARE(update->isEnabled(), enabled);
        // The name box is what counts, not the cache.
        control<QLineEdit>(sheet, "txtFullname")->clear();
        // The cache still holds the name at this point. In the rows that began enabled, with "180"
        // in the hidden copy, the emptied box alone must disable the button.
        QTRY_VERIFY(!update->isEnabled());
    }

    // The boxes are stored as they stand: no recomputing, the hidden kick copy
    // unchanged when the kick box was edited. The selection is then cleared.
    void updateStoresTheBoxesAsTheyStand()
    {
        const SwimmerTexts original = distinctTexts(QStringLiteral("Lucía"));
        const qint32 id = program->addSwimmer(coach, original);
        // A second swimmer of the same coach, who would show an update that reached more rows than
        // the chosen one.
        const qint32 untouched = program->addSwimmer(coach, swimmer(QStringLiteral("Pablo")));
        const SwimmerRecord before = storedRow(untouched);
        choose(id, original);
        frmEdit* sheet = openSheet();

        SwimmerTexts expected = original;
        // Each text tests that nothing is tidied up on the way: outer blanks, a number with its
        // unit and an emptied box must all be stored exactly as typed.
        const std::pair<const char*, QString> edits[] = {{"txtFullname", " Lucía Gómez "},
                                                         {"txtFolio", "999"},
                                                         {"txtEmail", "25"},
                                                         {"txtaccesorios", "12.345 seg"},
                                                         {"txtmodelo", ""}};
        for (const auto& [name, text] : edits) {
            FIND_CONTROL(box, QLineEdit, sheet, name);
            box->setText(text);
            // The table of boxes turns the box's name into its field, so the same edit goes into
            // the expected texts. Fields without an edit keep their original text and must come
            // back unchanged.
            for (const auto& [boxName, field] : boxes)
                if (qstrcmp(boxName, name) == 0)
                    expected.*field = text;
        }
        FIND_CONTROL(update, QPushButton, sheet, "cmdUpdate");
        QTRY_VERIFY(update->isEnabled());
        update->click();

        const SwimmerRecord after = storedRow(id);
        // The cast compares the texts alone. The record's id, coach and version are not part of
        // SwimmerTexts, so the coach gets a check of its own below.
        QCOMPARE(static_cast<const SwimmerTexts&>(after), expected);
        QCOMPARE(after.phone, original.phone);
        QCOMPARE(after.user_id, coach);
        QCOMPARE(static_cast<const SwimmerTexts&>(storedRow(untouched)),
                 static_cast<const SwimmerTexts&>(before));
        // With the id back at 0 and the texts empty, a later save cannot reach the old swimmer by
        // way of the cache.
        QCOMPARE(modPhone.SelectedSwimmerId, 0);
        QCOMPARE(modPhone.SelectedSwimmer, SwimmerTexts{});
        QVERIFY(!Flow::isLoaded(sheet));
        QVERIFY(MessageBox::Testing::shown().empty());
    }

    // A save that matches no row of this coach writes nothing and says so,
    // then clears the selection and closes as after a save.
    void updateWithoutTheCoachsRowWritesNothing_data()
    {
        QTest::addColumn<QString>("chosen");
        QTest::newRow("nothing chosen (after Cancel)") << "none";
        QTest::newRow("row deleted meanwhile") << "deleted";
        // Another copy of the program deleted it and added a swimmer, which
        // must not get the deleted one's id.
        QTest::newRow("row deleted and another added meanwhile") << "replaced";
        QTest::newRow("another coach's swimmer") << "other";
    }
    void updateWithoutTheCoachsRowWritesNothing()
    {
        QFETCH(QString, chosen);
        const qint32 mine = program->addSwimmer(coach, swimmer(QStringLiteral("Lucía")));
        const qint32 theirs = program->addSwimmer(otherCoach, swimmer(QStringLiteral("Lucía")));
        // Added last, so it has the highest id before it is deleted. If the ids are 1, 2 and 3 and
        // the table gave out the highest plus one, the next swimmer would get 3 again and the
        // stale selection would point at it.
        const qint32 gone = program->addSwimmer(coach, swimmer(QStringLiteral("Borrada")));
        program->execSql(QStringLiteral("DELETE FROM friends WHERE id = %1").arg(gone));
        Q_UNUSED(mine);
        if (chosen == u"replaced")
            program->addSwimmer(coach, swimmer(QStringLiteral("Nueva")));
        // Nothing chosen is id 0. Both deleted cases use the id that no longer has a row, and the
        // remaining case uses a swimmer of the other coach.
        const qint32 id = chosen == u"none"                               ? 0
                          : chosen == u"deleted" || chosen == u"replaced" ? gone
                                                                          : theirs;
        choose(id, swimmer(QStringLiteral("Lucía")));
        // Taken after the deletion and the possible new swimmer, so any difference later comes
        // from the click.
        const QStringList before = storedRows();

        frmEdit* sheet = openSheet();
        // A name that no stored swimmer has, so a write to any row would show in the comparison.
        control<QLineEdit>(sheet, "txtFullname")->setText(QStringLiteral("X"));
        FIND_CONTROL(update, QPushButton, sheet, "cmdUpdate");
        QTRY_VERIFY(update->isEnabled());
        update->click();

        QCOMPARE(storedRows(), before);
        // The count is checked before the first message is read; a failed check leaves the test,
        // so front is not called on an empty list.
        QCOMPARE(MessageBox::Testing::shown().size(), size_t{1});
        const MessageBox::Shown& shown = MessageBox::Testing::shown().front();
        QCOMPARE(shown.text, QStringLiteral("No se guardaron los cambios: el nadador ya no esta "
                                            "seleccionado o ya no existe."));
        QCOMPARE(shown.icon, MessageBox::Information);
        QCOMPARE(shown.buttons, MessageBox::Ok);
        QCOMPARE(shown.title, QStringLiteral("Modicar datos del  Nadador"));
        QCOMPARE(modPhone.SelectedSwimmerId, 0);
        QCOMPARE(modPhone.SelectedSwimmer, SwimmerTexts{});
        QVERIFY(!Flow::isLoaded(sheet));
    }

    // Another computer (a connection of its own) edits or deletes the chosen
    // swimmer after this window listed it: before the sheet opens, while it
    // is open, or while it is open long enough for the list behind it to
    // reload, which leaves the sheet's texts as they were typed. Actualizar
    // then writes nothing and says why; the list reloads and shows the other
    // computer's row. An edited swimmer stays chosen with the texts it has
    // now, so the sheet opens again on them; a deleted one is forgotten.
    void updateAfterAnotherComputerWroteTheSwimmer_data()
    {
        QTest::addColumn<QString>("meanwhile");
        QTest::addColumn<QString>("when");
        QTest::addColumn<QString>("message");
        const QString changed = QStringLiteral(
            "No se guardaron los cambios: el nadador se cambio o se borro en otra computadora.");
        const QString gone = QStringLiteral("No se guardaron los cambios: el nadador ya no esta "
                                            "seleccionado o ya no existe.");
        const std::pair<const char*, const char*> times[] = {
            {"before", "before the sheet opened"},
            {"open", "while the sheet is open"},
            {"reloaded", "and the list reloaded behind the sheet"}};
        // Each moment is crossed with an edit and a deletion, which makes six rows. The message
        // depends on what was done and not on when.
        for (const auto& [when, name] : times) {
            QTest::addRow("edited %s", name) << "edit" << when << changed;
            QTest::addRow("deleted %s", name) << "delete" << when << gone;
        }
    }
    void updateAfterAnotherComputerWroteTheSwimmer()
    {
        QFETCH(QString, meanwhile);
        QFETCH(QString, when);
        QFETCH(QString, message);
        const qint32 id = program->addSwimmer(coach, swimmer(QStringLiteral("Lucía")));
        main->GetPhoneNumbers();
        const SwimmerRecord listed = main->listModel()->row(0);
        QCOMPARE(listed.id, id);
        // The selection is filled by hand from the listed row, version included. That version is
        // what lets the save notice that the row was written in between.
        modPhone.SelectedSwimmerId = listed.id;
        modPhone.SelectedSwimmer = listed;
        modPhone.SelectedSwimmerVersion = listed.version;

        const auto otherComputer = program->openStore();
        SwimmerTexts theirs = swimmer(QStringLiteral("Lucía de la otra"));
        theirs.folio = QStringLiteral("999");
        // The other connection writes with the version it shares with the list. Its write comes
        // first and so must succeed, while the save from the sheet still carries the old version.
        const auto writeThere = [&] {
            if (meanwhile == u"edit")
                return otherComputer->UpdateSwimmer(id, coach, listed.version, theirs);
            return otherComputer->DeleteSwimmer(id, coach, listed.version);
        };
        if (when == u"before")
            QCOMPARE(writeThere(), SwimmerWrite::Written);
        // Starts as Gone, so the check after the sheet has closed also fails if the write never
        // took place.
        SwimmerWrite writtenThere = SwimmerWrite::Gone;
        // A failed check inside the timer's function would leave just that function and not the
        // test. Problems are therefore noted here and checked once the sheet has closed.
        QString failure;
        // The menu action does not return while the modal sheet is open. The timer is set before
        // it and fires in the sheet's own event loop, where it can work the controls.
        QTimer::singleShot(0, main, [&] {
            frmEdit* sheet = Flow::find<frmEdit>();
            if (!sheet) {
                failure = QStringLiteral("the edit window did not open");
                return;
            }
            control<QLineEdit>(sheet, "txtFullname")->setText(QStringLiteral("Lucía de aquí"));
            if (when != u"before")
                writtenThere = writeThere();
            if (when == u"reloaded") {
                // The reload comes by itself, so it is waited for, up to three seconds. After an
                // edit the one row must carry the new name; after a deletion the list must be
                // empty, and row 0 is then not read.
                QTRY_VERIFY_WITH_TIMEOUT(
                    main->listModel()->rowCount() == (meanwhile == u"edit" ? 1 : 0) &&
                        (meanwhile != u"edit" ||
                         main->listModel()->row(0).fullname == theirs.fullname),
                    3000);
                // Both a typed text and an untouched one are checked: the name must stay as typed
                // and the folio as first listed, not the 999 of the other computer.
                if (control<QLineEdit>(sheet, "txtFullname")->text() != u"Lucía de aquí" ||
                    control<QLineEdit>(sheet, "txtFolio")->text() != listed.folio)
                    failure = QStringLiteral("the reload behind the sheet changed its texts");
            }
            control<QPushButton>(sheet, "cmdUpdate")->click();
            // A sheet left open would keep the menu action from returning and hang the test, so
            // the failure is noted and the sheet is unloaded.
            if (Flow::isLoaded(sheet)) {
                failure = QStringLiteral("the edit window stayed open");
                Flow::unload(sheet);
            }
        });
        TRIGGER_ACTION(main, "mPhItem_2");
        QVERIFY2(failure.isEmpty(), qPrintable(failure));
        // In the earliest case the write was already checked before the sheet opened, and this
        // variable was not used.
        if (when != u"before")
            QCOMPARE(writtenThere, SwimmerWrite::Written);

        QCOMPARE(MessageBox::Testing::shown().size(), size_t{1});
        QCOMPARE(MessageBox::Testing::shown().front().text, message);
        QCOMPARE(MessageBox::Testing::shown().front().title,
                 QStringLiteral("Modicar datos del  Nadador"));
        if (meanwhile == u"edit") {
            QCOMPARE(static_cast<const SwimmerTexts&>(storedRow(id)), theirs);
            QCOMPARE(main->listModel()->rowCount(), 1);
            QCOMPARE(static_cast<const SwimmerTexts&>(main->listModel()->row(0)), theirs);
            QCOMPARE(modPhone.SelectedSwimmerId, id);
            QCOMPARE(modPhone.SelectedSwimmer, theirs);
            // The new version has to come along with the new texts. With the old one, the next
            // save of this swimmer would be refused again.
            QCOMPARE(modPhone.SelectedSwimmerVersion, main->listModel()->row(0).version);
        } else {
            QVERIFY(storedRows().isEmpty());
            QCOMPARE(main->listModel()->rowCount(), 0);
            QCOMPARE(modPhone.SelectedSwimmerId, 0);
            QCOMPARE(modPhone.SelectedSwimmer, SwimmerTexts{});
        }
    }

    // Opened modally from the main window, centred over it; however it
    // closes, the main list reloads.
    void eachWayOfClosingFromTheMainWindow_data()
    {
        QTest::addColumn<QString>("how");
        QTest::addColumn<bool>("idKept");
        QTest::addColumn<bool>("textsKept");
        // The two flags differ for Cancel and Esc: the id is cleared while the texts stay in the
        // cache. The close box keeps both, and Actualizar clears both.
        QTest::newRow("Cancel") << "cancel" << false << true;
        QTest::newRow("Esc") << "esc" << false << true;
        QTest::newRow("close box") << "close" << true << true;
        QTest::newRow("Actualizar") << "update" << false << false;
    }
    void eachWayOfClosingFromTheMainWindow()
    {
        QFETCH(QString, how);
        QFETCH(bool, idKept);
        QFETCH(bool, textsKept);
        const SwimmerTexts texts = swimmer(QStringLiteral("Lucía"));
        const qint32 id = program->addSwimmer(coach, texts);
        main->GetPhoneNumbers();
        choose(id, texts);
        const QStringList before = storedRows();

        bool modal = false;
        bool centred = false;
        QString failure;
        // Queued before the menu action for the same reason as in the test above: the action
        // blocks until the sheet closes.
        QTimer::singleShot(0, main, [&] {
            frmEdit* sheet = Flow::find<frmEdit>();
            if (!sheet) {
                failure = QStringLiteral("the edit window did not open");
                return;
            }
            modal = QApplication::activeModalWidget() == sheet;
            // The distance is the horizontal plus the vertical offset of the two centres. Up to 4
            // is allowed, for instance 2 each way, to leave room for rounding.
            centred = (sheet->frameGeometry().center() - main->frameGeometry().center())
                          .manhattanLength() <= 4;
            // Stored behind the window's back: only a reload shows it.
            program->addSwimmer(coach, swimmer(QStringLiteral("Nuevo")));
            auto* update = control<QPushButton>(sheet, "cmdUpdate");
            if (how == u"cancel")
                control<QPushButton>(sheet, "cmdCancel")->click();
            else if (how == u"esc")
                QTest::keyClick(control<QLineEdit>(sheet, "txtFullname"), Qt::Key_Escape);
            else if (how == u"close")
                sheet->close();
            else
                update->click();
            // Each way of closing must unload the sheet at once; otherwise it is unloaded here so
            // that the menu action can return.
            if (Flow::isLoaded(sheet)) {
                failure = QStringLiteral("the edit window stayed open");
                Flow::unload(sheet);
            }
        });
        TRIGGER_ACTION(main, "mPhItem_2");
        QVERIFY2(failure.isEmpty(), qPrintable(failure));
        QVERIFY(modal);
        QVERIFY(centred);
        // The list held one swimmer when the sheet opened and the second was stored meanwhile. A
        // list that was not reloaded would still count 1.
        QCOMPARE(main->listModel()->rowCount(), 2);
        QCOMPARE(modPhone.SelectedSwimmerId, idKept ? id : 0);
        QCOMPARE(modPhone.SelectedSwimmer, textsKept ? texts : SwimmerTexts{});
        if (how != u"update") {
            // The swimmer added by the timer is taken out again, found by the bars that storedRows
            // puts between fields. What remains must equal the rows from before the sheet opened.
            QStringList expected = storedRows();
            expected.removeIf([](const QString& row) { return row.contains(u"|Nuevo|"); });
            QCOMPARE(expected, before);
        }
        QVERIFY(MessageBox::Testing::shown().empty());
    }

    // The printed image is the window without its three buttons; the boxes
    // are on it with their texts. The buttons come back in order, enabled or
    // not as before.
    void printedSheetHasTheTextsAndNoButtons_data()
    {
        QTest::addColumn<QString>("phone");
        QTest::newRow("Actualizar enabled") << "180";
        QTest::newRow("Actualizar disabled") << "";
    }
    void printedSheetHasTheTextsAndNoButtons()
    {
        QFETCH(QString, phone);
        SwimmerTexts texts = swimmer(QStringLiteral("Lucía Gómez"));
        texts.phone = phone;
        // The test stores no swimmer with this id. The sheet takes its texts from the cache, so
        // none is needed for printing.
        choose(7, texts);
        frmEdit* sheet = openSheet();
        FIND_CONTROL(update, QPushButton, sheet, "cmdUpdate");
        FIND_CONTROL(cancel, QPushButton, sheet, "cmdCancel");
        FIND_CONTROL(print, QPushButton, sheet, "Command1");
        QTRY_COMPARE(update->isEnabled(), !phone.isEmpty());
        // Installed after the sheet is open, so the events of its first showing are not in the
        // log.
        VisibilityLog log;
        for (QPushButton* button : {update, cancel, print})
            button->installEventFilter(&log);

        // A page the size of the window takes the image unscaled.
        Printing::Testing::simulatePrinterToImages(sheet->size());
        print->click();

        // The two halves have the same order. An enabled button that came back disabled, or the
        // reverse, would not show here and is checked separately below.
        QCOMPARE(log.events, QStringList({"hide Command1", "hide cmdCancel", "hide cmdUpdate",
                                          "show Command1", "show cmdCancel", "show cmdUpdate"}));
        QVERIFY(update->isVisible() && cancel->isVisible() && print->isVisible());
        QCOMPARE(update->isEnabled(), !phone.isEmpty());
        QVERIFY(cancel->isEnabled() && print->isEnabled());
        QVERIFY(MessageBox::Testing::shown().empty());

        QCOMPARE(Printing::Testing::pages().size(), 1);
        const QImage page = Printing::Testing::pages().front();
        // Where the buttons stand on the screen, the page must hold nothing but blue: not a
        // border, a caption or a shadow.
        for (QPushButton* button : {update, cancel, print})
            QVERIFY2(allPixels(crop(page, sheet, button), windowBlue),
                     qPrintable(button->objectName()));
        print->setFocus(); // no text cursor in the images compared below
        const QImage now = sheet->grab().toImage();
        int boxesOnSheet = 0;
        for (const auto& [name, field] : boxes) {
            auto* box = control<QLineEdit>(sheet, name);
            // The hidden copy is skipped because it is not visible. In the row where it holds
            // "180", it would otherwise raise the count below to twelve.
            if (!box->isVisible() || box->text().isEmpty())
                continue;
            ++boxesOnSheet;
            QCOMPARE(box->text(), texts.*field);
            const QImage printed = crop(page, sheet, box);
            // The printed box must match the screen pixel for pixel, which works because the page
            // has the size of the window and nothing is scaled.
            QVERIFY2(printed == crop(now, sheet, box), name);
            const QString text = box->text();
            box->clear();
            // Two blank boxes would also be equal. Emptying the box and finding a different
            // picture proves that its text was on the page.
            QVERIFY2(printed != crop(sheet->grab().toImage(), sheet, box), name);
            // The text is put back so that the sheet is whole again for the boxes that follow.
            box->setText(text);
        }
        // Guards the loop above against passing by skipping: eleven of the twelve boxes must
        // really have been compared.
        QCOMPARE(boxesOnSheet, 11);
        QVERIFY(Flow::isLoaded(sheet));
    }

    // No printer: the user is told and may save the sheet as a PDF file,
    // proposed under the swimmer's name. The buttons are hidden meanwhile
    // and come back on every path.
    void noPrinterOffersAPdf_data()
    {
        QTest::addColumn<MessageBox::Button>("answer");
        QTest::addColumn<QString>("chosen"); // file name in the test's folder; "" cancels
        QTest::addColumn<bool>("written");
        QTest::addColumn<QString>("error");
        QTest::newRow("saved") << MessageBox::Yes << "ficha.pdf" << true << "";
        QTest::newRow("saved, suffix added") << MessageBox::Yes << "ficha" << true << "";
        QTest::newRow("declined") << MessageBox::No << "ficha.pdf" << false << "";
        QTest::newRow("file dialog cancelled") << MessageBox::Yes << "" << false << "";
        // The one row where saving is tried and fails, so a second message is expected after the
        // question.
        QTest::newRow("folder missing")
            << MessageBox::Yes << "no-such-folder/ficha.pdf" << false << "No se pudo guardar ";
    }
    void noPrinterOffersAPdf()
    {
        QFETCH(MessageBox::Button, answer);
        QFETCH(QString, chosen);
        QFETCH(bool, written);
        QFETCH(QString, error);
        // The slash cannot stand in a file name; the proposed name has an underscore in its place
        // and keeps the blank and the accent.
        choose(7, swimmer(QStringLiteral("Ana/Luz Pérez")));
        frmEdit* sheet = openSheet();
        FIND_CONTROL(update, QPushButton, sheet, "cmdUpdate");
        FIND_CONTROL(print, QPushButton, sheet, "Command1");
        QTRY_VERIFY(update->isEnabled());

        Printing::Testing::simulateNoPrinter();
        // The answer is queued before the click, since the question comes up and is answered while
        // the click is still being handled.
        MessageBox::Testing::queueAnswer(answer);
        QString proposed;
        bool buttonsHidden = false;
        const QString path =
            chosen.isEmpty() ? QString() : program->folder() + QStringLiteral("/") + chosen;
        Printing::Testing::answerSaveDialog([&](const QString& offered) {
            proposed = offered;
            buttonsHidden = !update->isVisible() && !print->isVisible();
            return path;
        });
        print->click();

        const auto& shown = MessageBox::Testing::shown();
        QVERIFY(!shown.empty());
        QVERIFY(shown[0].text.startsWith(QStringLiteral("No hay ninguna impresora instalada.")));
        QCOMPARE(shown[0].icon, MessageBox::Question);
        QCOMPARE(shown[0].buttons, MessageBox::Yes | MessageBox::No);
        QCOMPARE(shown[0].title, sheet->windowTitle());
        // After No, the file dialog must not come up at all, so the proposed path stays empty.
        if (answer == MessageBox::Yes) {
            QCOMPARE(QFileInfo(proposed).fileName(), QStringLiteral("Ana_Luz Pérez.pdf"));
            QVERIFY(buttonsHidden);
        } else {
            QVERIFY(proposed.isEmpty());
        }
        // For "ficha" the file to look for is "ficha.pdf". An empty path turns into a bare suffix
        // here, which is why the next check asks first whether a path was given.
        const QString pdf = path.endsWith(u".pdf") ? path : path + QStringLiteral(".pdf");
        QFile file(pdf);
        QCOMPARE(!path.isEmpty() && file.exists(), written);
        if (written) {
            QVERIFY(file.open(QIODevice::ReadOnly));
            // A PDF file starts with these five characters, so an empty file or one of another
            // kind fails.
            QVERIFY(file.read(5) == "%PDF-");
            QVERIFY(file.size() > 10000); // holds the sheet's image
        }
        if (error.isEmpty()) {
            QCOMPARE(shown.size(), size_t{1});
        } else {
            QCOMPARE(shown.size(), size_t{2});
            QVERIFY2(shown[1].text.startsWith(error), qPrintable(shown[1].text));
            // A message that ended in the colon would lack its reason.
            QVERIFY(!shown[1].text.endsWith(QStringLiteral(": ")));
            QCOMPARE(shown[1].icon, MessageBox::Critical);
        }
        // These checks run for every row, so the buttons must return after a save, a refusal, a
        // cancelled dialog and an error alike.
        QVERIFY(update->isVisible() && update->isEnabled() && print->isVisible());
        QVERIFY(control<QPushButton>(sheet, "cmdCancel")->isVisible());
    }

    // A printer that fails shows why; one that works shows nothing.
    void printerOutcome_data()
    {
        QTest::addColumn<QString>("output");
        QTest::addColumn<bool>("fails");
        QTest::newRow("printer works") << "hoja.pdf" << false;
        // The folder does not exist, so the output file cannot be created and the print job fails.
        QTest::newRow("printer fails") << "no-such-folder/hoja.pdf" << true;
    }
    void printerOutcome()
    {
        QFETCH(QString, output);
        QFETCH(bool, fails);
        choose(7, swimmer(QStringLiteral("Lucía")));
        frmEdit* sheet = openSheet();
        FIND_CONTROL(print, QPushButton, sheet, "Command1");
        const QString path = program->folder() + QStringLiteral("/") + output;
        Printing::Testing::simulatePrinterToFile(path);
        print->click();
        // The file is the proof of printing: it must be there after success and absent after
        // failure.
        QCOMPARE(QFile::exists(path), !fails);
        const auto& shown = MessageBox::Testing::shown();
        QCOMPARE(shown.size(), fails ? size_t{1} : size_t{0});
        if (fails) {
            QVERIFY2(shown[0].text.startsWith(QStringLiteral("No se pudo imprimir: ")),
                     qPrintable(shown[0].text));
            // The text has to be longer than its fixed beginning, so that some reason follows it.
            QVERIFY(shown[0].text.size() > QStringLiteral("No se pudo imprimir: ").size());
            QCOMPARE(shown[0].title, sheet->windowTitle());
        }
        // Success and failure both have to bring back the three buttons that printing hides.
        for (const char* name : {"cmdUpdate", "cmdCancel", "Command1"})
            QVERIFY2(control<QPushButton>(sheet, name)->isVisible(), name);
    }
};

// Widgets need a full QApplication, which this macro creates.
QTEST_MAIN(TestEdit)
#include "test_edit.moc"
