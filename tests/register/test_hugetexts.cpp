// SPDX-License-Identifier: GPL-3.0-or-later
// Texts far longer than anyone types (written by other means): a swimmer
// with twelve texts of a million characters and a coach's name of any
// length. The windows stay quick and within the screen because what they
// show is bounded; what they hold and store stays whole. Times are printed
// for a reader, never asserted.
#include "gui.h"

#include "evaluation/frmedit.h"
#include "register/frmmain.h"
#include "register/swimmerlistmodel.h"
#include "shell/flow.h"
#include "shell/messagebox.h"
#include "shell/modphone.h"
#include "shell/printing.h"
#include "shell/texts.h"

#include <QElapsedTimer>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QTableView>
#include <QTimer>

using namespace ZelvoraTest;

namespace {

constexpr qsizetype megabyte = 1'000'000;

// Each field its own letters, so that a mix-up of two fields shows.
SwimmerTexts hugeSwimmer()
{
    SwimmerTexts texts;
    for (int i = 0; i < SwimmerTexts::count; ++i)
        texts.at(i) = QString(megabyte, QChar(u'a' + i));
    return texts;
}

void report(const char* what, const QElapsedTimer& timer)
{
    qInfo("%s: %lld ms", what, static_cast<long long>(timer.elapsed()));
}

} // namespace

class TestHugeTexts : public QObject {
    Q_OBJECT

private:
    std::unique_ptr<TempProgram> program;
    std::unique_ptr<GuiSession> session;
    qint32 ana = 0;

private Q_SLOTS:
    void init()
    {
        program = std::make_unique<TempProgram>();
        session = std::make_unique<GuiSession>();
        ana = program->addUser(QStringLiteral("Ana"), QStringLiteral("ana"), QStringLiteral("pw"),
                               QDate(1980, 1, 2), 1, QStringLiteral("x"));
    }
    void cleanup()
    {
        session.reset();
        program.reset();
    }

    // Painting, hovering, choosing, asking to delete, editing and printing
    // the list of a swimmer whose twelve texts are a million characters each.
    void megabyteTextsStayWholeAndQuick()
    {
        const SwimmerTexts texts = hugeSwimmer();
        program->addSwimmer(ana, texts);

        QElapsedTimer timer;
        timer.start();
        frmMain* main = signInAs(ana, QStringLiteral("Ana"));
        QVERIFY(QTest::qWaitForWindowExposed(main));
        main->repaint();
        report("first paint", timer);

        // What a cell and its tip show is bounded; the edit role is whole.
        const SwimmerListModel* model = main->listModel();
        for (int column = 1; column < SwimmerListModel::columnCount_; ++column) {
            const QModelIndex cell = model->index(0, column);
            const QString shown = model->data(cell, Qt::DisplayRole).toString();
            QVERIFY(shown.size() <= Texts::shownLimit);
            QVERIFY(shown.endsWith(QChar(0x2026)));
            QVERIFY(texts.at(column - 1).startsWith(shown.chopped(1)));
            QVERIFY(model->data(cell, Qt::ToolTipRole).toString().size() < Texts::shownLimit + 100);
            QCOMPARE(model->data(cell, Qt::EditRole).toString(), texts.at(column - 1));
        }

        // A click keeps the whole texts in the selection cache.
        timer.restart();
        QTableView* view = main->listView();
        QTest::mouseClick(view->viewport(), Qt::LeftButton, {},
                          view->visualRect(model->index(0, 1)).center());
        report("click", timer);
        QVERIFY(modPhone.SelectedSwimmerId != 0);
        for (int i = 0; i < SwimmerTexts::count; ++i)
            QVERIFY2(modPhone.SelectedSwimmer.at(i) == texts.at(i), qPrintable(QString::number(i)));

        // The delete question quotes the start of the name.
        MessageBox::Testing::queueAnswer(MessageBox::No);
        timer.restart();
        TRIGGER_ACTION(main, "mPhItem_3");
        report("delete question", timer);
        QCOMPARE(MessageBox::Testing::shown().size(), size_t{1});
        const QString question = MessageBox::Testing::shown().back().text;
        QVERIFY2(question.size() < 300, qPrintable(QString::number(question.size())));
        QVERIFY(question.startsWith(
            QStringLiteral("Estas seguro que quieres borrar a el nadador aaa")));
        QVERIFY(question.endsWith(QString(QChar(0x2026)) + u'?'));

        // The edit window holds every text whole.
        timer.restart();
        frmEdit* sheet = Flow::load<frmEdit>(main);
        Flow::showModeless(sheet);
        report("edit window", timer);
        const char* boxes[] = {"txtFullname", "txtdireccion",   "txtMobile",     "txtEmail",
                               "txtFolio",    "txtPhone",       "txtaccesorios", "txtestado",
                               "txtfecha",    "txtcondiciones", "txtmodelo",     "txtentrega"};
        for (int i = 0; i < SwimmerTexts::count; ++i)
            QVERIFY2(box(sheet, boxes[i])->text() == texts.at(i), boxes[i]);
        Flow::unload(sheet);
        settle();

        // Printing the list finishes with one page.
        Printing::Testing::simulatePrinterToImages(QSize(794, 1123));
        timer.restart();
        TRIGGER_ACTION(main, "mPhItem_6");
        report("print list", timer);
        QCOMPARE(Printing::Testing::pages().size(), 1);
    }

    // A long coach's name is elided in the status bar and in the sign-out
    // caption: the main window fits a 1280-pixel screen, and the panel still
    // holds the whole name.
    void longCoachNameKeepsTheWindowOnScreen_data()
    {
        QTest::addColumn<int>("length");
        QTest::newRow("200 characters") << 200;
        QTest::newRow("131,000 characters") << 131000;
        QTest::newRow("200 characters without blanks, wide letters") << -200;
    }
    void longCoachNameKeepsTheWindowOnScreen()
    {
        QFETCH(int, length);
        const QString name = length > 0 ? QStringLiteral("Ana Pérez ").repeated(length / 10)
                                        : QString(-length, u'W');
        QElapsedTimer timer;
        timer.start();
        frmMain* main = signInAs(ana, name);
        QVERIFY(QTest::qWaitForWindowExposed(main));
        main->repaint();
        report("main window", timer);
        QVERIFY2(main->minimumSizeHint().width() < 1280,
                 qPrintable(QString::number(main->minimumSizeHint().width())));
        QVERIFY2(main->minimumSize().width() < 1280,
                 qPrintable(QString::number(main->minimumSize().width())));
        FIND_CONTROL(panel2, QLabel, main, "Panel2");
        QCOMPARE(panel2->text(), name);
        QVERIFY(panel2->minimumSizeHint().width() < 100);
        FIND_CONTROL(logout, QAction, main, "mPhItem_7");
        QVERIFY2(logout->text().size() < 150, qPrintable(QString::number(logout->text().size())));
        QVERIFY(logout->text().startsWith(QStringLiteral("Inicio ") + name.left(3)));
        QVERIFY(logout->text().endsWith(QString(QChar(0x2026)) + QStringLiteral("...")));
        FIND_CONTROL(menu, QMenu, main, "mPh");
        QVERIFY(menu->sizeHint().width() < 1280);
    }
};

QTEST_MAIN(TestHugeTexts)
#include "test_hugetexts.moc"
