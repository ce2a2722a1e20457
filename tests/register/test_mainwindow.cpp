// SPDX-License-Identifier: GPL-3.0-or-later
#include "gui.h"

#include "accounts/frmlogin.h"
#include "register/frmmain.h"
#include "register/swimmerlistmodel.h"
#include "shell/clock.h"
#include "shell/flow.h"
#include "shell/modphone.h"
#include "shell/openstore.h"

#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QSignalSpy>
#include <QStatusBar>
#include <QTableView>
#include <QTimer>

using namespace ZelvoraTest;

class TestMainWindow : public QObject {
    Q_OBJECT

private:
    std::unique_ptr<TempProgram> program;
    std::unique_ptr<GuiSession> session;
    qint32 ana = 0;
    qint32 luis = 0;

    // Signs in as the given account the way the login window does.
    frmMain* signIn(qint32 userId, const QString& name) { return signInAs(userId, name); }

    static QString cell(frmMain* main, int row, int column)
    {
        const auto* model = main->listModel();
        return model->data(model->index(row, column), Qt::DisplayRole).toString();
    }

private Q_SLOTS:
    void init()
    {
        program = std::make_unique<TempProgram>();
        session = std::make_unique<GuiSession>();
        ana = program->addUser(QStringLiteral("Ana Pérez"), QStringLiteral("ana"),
                               QStringLiteral("pw1"), QDate(1980, 1, 2), 1, QStringLiteral("x"));
        luis = program->addUser(QStringLiteral("Luis & Co"), QStringLiteral("luis"),
                                QStringLiteral("pw2"), QDate(1981, 3, 4), 2, QStringLiteral("y"));
    }
    void cleanup()
    {
        session.reset();
        program.reset();
    }

    void emptyListDisablesExactlyTheSixCommands()
    {
        frmMain* main = signIn(ana, QStringLiteral("Ana Pérez"));
        QCOMPARE(main->windowTitle(), QStringLiteral("Lista de Nadadores Evaluados"));
        QVERIFY(main->windowState() & Qt::WindowMaximized);
        FIND_CONTROL(panel1, QLabel, main, "Panel1");
        QCOMPARE(panel1->text(), QStringLiteral("Zelvora tiene 0 nadadores."));
        QCOMPARE(main->listModel()->rowCount(), 0);
        const QStringList disabled{"mPhItem_2",  "mPhItem_3",  "mPhItem_5",
                                   "Toolbar1_2", "Toolbar1_3", "Toolbar1_4"};
        const QStringList enabled{"mPhItem_1",  "mPhItem_6",  "mPhItem_7", "mPhItem_9",
                                  "Toolbar1_1", "Toolbar1_5", "Toolbar1_6"};
        for (const QString& name : disabled)
            QVERIFY2(!control<QAction>(main, name)->isEnabled(), qPrintable(name));
        for (const QString& name : enabled)
            QVERIFY2(control<QAction>(main, name)->isEnabled(), qPrintable(name));

        // Adding the first swimmer and reloading enables them.
        program->addSwimmer(ana, swimmer(QStringLiteral("Beatriz")));
        main->GetPhoneNumbers();
        for (const QString& name : disabled)
            QVERIFY2(control<QAction>(main, name)->isEnabled(), qPrintable(name));
        QCOMPARE(panel1->text(), QStringLiteral("Zelvora tiene 1 nadadores."));
    }

    // Re-test and history act on the remembered swimmer: enabled while the
    // list has a swimmer and one is remembered, checked again when chosen
    // (the edit sheet's Cancel forgets the swimmer without a reload), and
    // their shortcuts do nothing while disabled.
    void swimmerCommandsNeedARememberedSwimmer()
    {
        const QStringList commands{"mPhItem_Retest", "Toolbar1_7", "mPhItem_History", "Toolbar1_8"};
        auto enabled = [&](frmMain* main) {
            QStringList on;
            for (const QString& name : commands)
                if (control<QAction>(main, name)->isEnabled())
                    on.append(name);
            return on;
        };
        const qint32 beatriz = program->addSwimmer(ana, swimmer(QStringLiteral("Beatriz")));
        frmMain* main = signIn(ana, QStringLiteral("Ana Pérez"));
        QVERIFY(QTest::qWaitForWindowExposed(main));
        QCOMPARE(enabled(main), QStringList());
        main->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(main));
        // The signals are counted instead of opening the windows.
        int asked = 0;
        QObject::disconnect(main, &frmMain::retestRequested, nullptr, nullptr);
        QObject::disconnect(main, &frmMain::historyRequested, nullptr, nullptr);
        for (auto signal : {&frmMain::retestRequested, &frmMain::historyRequested})
            connect(main, signal, this, [&asked] { ++asked; });
        QTest::keyClick(main->listView(), Qt::Key_R, Qt::ControlModifier);
        QTest::keyClick(main->listView(), Qt::Key_H, Qt::ControlModifier);
        QCOMPARE(asked, 0);

        QTableView* view = main->listView();
        QTest::mouseClick(view->viewport(), Qt::LeftButton, {},
                          view->visualRect(main->listModel()->index(0, 1)).center());
        QCOMPARE(modPhone.SelectedSwimmerId, beatriz);
        QCOMPARE(enabled(main), commands);
        QTest::keyClick(main->listView(), Qt::Key_R, Qt::ControlModifier);
        QTest::keyClick(main->listView(), Qt::Key_H, Qt::ControlModifier);
        QCOMPARE(asked, 2);

        // Forgotten behind the window's back: the command checks again and
        // disables itself.
        modPhone.SelectedSwimmerId = 0;
        TRIGGER_ACTION(main, "Toolbar1_7");
        QCOMPARE(asked, 2);
        QCOMPARE(enabled(main), QStringList());

        // Remembered again, then the list emptied by another computer.
        QTest::mouseClick(view->viewport(), Qt::LeftButton, {},
                          view->visualRect(main->listModel()->index(0, 1)).center());
        QCOMPARE(enabled(main), commands);
        const auto otherComputer = program->openStore();
        QCOMPARE(otherComputer->DeleteSwimmer(beatriz, ana,
                                              otherComputer->ListSwimmers(ana).at(0).version),
                 SwimmerWrite::Written);
        main->GetPhoneNumbers();
        QCOMPARE(main->listModel()->rowCount(), 0);
        QCOMPARE(enabled(main), QStringList());
    }

    // The coach's name shows as typed in the status bar and in the sign-out
    // command, where its "&" is no access key. (The menu, the tool bar and
    // the rest the window opens with are in the table of windows of the
    // accessibility test.)
    void coachsNameShowsLiterally()
    {
        frmMain* main = signIn(luis, QStringLiteral("Luis & Co"));
        FIND_CONTROL(panel2, QLabel, main, "Panel2");
        QCOMPARE(panel2->text(), QStringLiteral("Luis & Co"));
        FIND_CONTROL(signOut, QAction, main, "mPhItem_7");
        QCOMPARE(signOut->text(), QStringLiteral("Inicio Luis && Co..."));
    }

    // Rows come in name order, numbered from 1, with the twelve texts in the
    // column order; only the signed-in coach's swimmers are listed.
    void listShowsTheCoachsSwimmersInColumnOrder()
    {
        const SwimmerTexts texts =
            swimmerTexts({"Zoe", "555-0101", "Calle Mayor 1", "15.5", "5", "5 copia", "0.46",
                          "1.33", "3.6", "excelente", "bueno", "7"});
        const qint32 zoe = program->addSwimmer(ana, texts);
        program->addSwimmer(ana, swimmer(QStringLiteral("álvaro")));
        program->addSwimmer(luis, swimmer(QStringLiteral("Otro entrenador")));
        program->execSql(
            QStringLiteral("INSERT INTO friends (user_id, fullname) VALUES (%1, 'Marta')")
                .arg(ana));

        frmMain* main = signIn(ana, QStringLiteral("Ana Pérez"));
        FIND_CONTROL(list, QTableView, main, "lvwList");
        QCOMPARE(list->model(), main->listModel());
        QCOMPARE(main->listModel()->rowCount(), 3);
        QCOMPARE(cell(main, 0, 1), QStringLiteral("álvaro"));
        QCOMPARE(cell(main, 1, 1), QStringLiteral("Marta"));
        QCOMPARE(cell(main, 2, 1), QStringLiteral("Zoe"));
        for (int row = 0; row < 3; ++row)
            QCOMPARE(cell(main, row, 0), QString::number(row + 1));
        // Null columns show as empty cells.
        for (int column = 2; column <= 12; ++column)
            QCOMPARE(cell(main, 1, column), QString());
        for (int i = 0; i < SwimmerTexts::count; ++i)
            QCOMPARE(cell(main, 2, i + 1), texts.at(i));
        QCOMPARE(main->listModel()
                     ->data(main->listModel()->index(2, 0), SwimmerListModel::KeyRole)
                     .toString(),
                 QStringLiteral("k%1").arg(zoe));

        // The headers, with the kick copy under "250mts brazada" and the pull
        // under "L-N", and the widths in twips at 96 dpi.
        auto header = [&](int column) {
            return main->listModel()
                ->headerData(column, Qt::Horizontal, Qt::DisplayRole)
                .toString();
        };
        QCOMPARE(header(6), QStringLiteral("250mts brazada"));
        QCOMPARE(cell(main, 2, 6), QStringLiteral("5 copia"));
        QCOMPARE(header(12), QStringLiteral("L-N"));
        QCOMPARE(cell(main, 2, 12), QStringLiteral("7"));
        QCOMPARE(list->columnWidth(0), 40);
        QCOMPARE(list->columnWidth(1), 160);
        QCOMPARE(list->columnWidth(12), 33);
        QCOMPARE(control<QLabel>(main, "Panel1")->text(),
                 QStringLiteral("Zelvora tiene 3 nadadores."));
    }

    // The row number is not limited to 16 bits.
    void listHoldsMoreThan32767Rows()
    {
        program->execSql(
            QStringLiteral(
                "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 32800) "
                "INSERT INTO friends (user_id, fullname) "
                "SELECT %1, 'Nadador ' || substr(CAST(100000 + i AS TEXT), 2) FROM n")
                .arg(ana));
        frmMain* main = signIn(ana, QStringLiteral("Ana Pérez"));
        QCOMPARE(main->listModel()->rowCount(), 32800);
        QCOMPARE(cell(main, 32799, 0), QStringLiteral("32800"));
        QCOMPARE(cell(main, 32799, 1), QStringLiteral("Nadador 32800"));
        QCOMPARE(control<QLabel>(main, "Panel1")->text(),
                 QStringLiteral("Zelvora tiene 32800 nadadores."));
    }

    // Another computer (a connection of its own) writes a swimmer while the
    // list is scrolled near its end, away from the swimmer chosen half-way
    // down. Within two seconds
    // the list holds what the store holds, at the same scroll position, the
    // chosen swimmer highlighted and remembered as it is now while it is
    // there; the count follows. A write of another coach's swimmer changes
    // nothing that shows (the list reloads, since a notice does not say
    // whose swimmer changed).
    void listFollowsAnotherComputer_data()
    {
        QTest::addColumn<QString>("write");
        QTest::addColumn<bool>("ownCoach");
        QTest::newRow("adds one above the view") << "add" << true;
        QTest::newRow("edits the highlighted swimmer") << "edit highlighted" << true;
        QTest::newRow("deletes one above the view") << "delete first" << true;
        QTest::newRow("deletes the highlighted swimmer") << "delete highlighted" << true;
        QTest::newRow("adds one of another coach's") << "add" << false;
        QTest::newRow("edits one of another coach's") << "edit first" << false;
        QTest::newRow("deletes one of another coach's") << "delete first" << false;
    }
    void listFollowsAnotherComputer()
    {
        QFETCH(QString, write);
        QFETCH(bool, ownCoach);
        for (int i = 100; i < 250; ++i) {
            program->addSwimmer(ana, swimmer(QStringLiteral("Nadador %1").arg(i)));
            if (i % 20 == 0)
                program->addSwimmer(luis, swimmer(QStringLiteral("Suyo %1").arg(i)));
        }
        frmMain* main = signIn(ana, QStringLiteral("Ana Pérez"));
        QVERIFY(QTest::qWaitForWindowExposed(main));
        FIND_CONTROL(view, QTableView, main, "lvwList");
        QScrollBar* scroll = view->verticalScrollBar();
        QVERIFY(scroll->maximum() > 0);
        scroll->setValue(scroll->maximum() / 2);
        const int shownRow = view->rowAt(view->viewport()->height() / 2);
        QVERIFY(shownRow > 0);
        const QPoint at = view->visualRect(main->listModel()->index(shownRow, 1)).center();
        QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, at);
        const SwimmerRecord chosen = main->listModel()->row(shownRow);
        QCOMPARE(modPhone.SelectedSwimmerId, chosen.id);
        // Not at the end, which a row less would move.
        scroll->setValue(scroll->maximum() - 2);
        QVERIFY(!view->viewport()->rect().intersects(
            view->visualRect(main->listModel()->index(shownRow, 1))));
        const int position = scroll->value();
        const QStringList before = rowTexts(program->openStore()->ListSwimmers(ana));

        const auto otherComputer = program->openStore();
        const qint32 coach = ownCoach ? ana : luis;
        const SwimmerRecord first = otherComputer->ListSwimmers(coach).at(0);
        const SwimmerRecord target = write.endsWith(u"highlighted") ? chosen : first;
        if (write == u"add")
            QVERIFY(otherComputer->InsertSwimmer(coach, swimmer(QStringLiteral("Ana Alba"))) > 0);
        else if (write.startsWith(u"edit"))
            QCOMPARE(otherComputer->UpdateSwimmer(target.id, coach, target.version,
                                                  swimmer(target.fullname + u'b')),
                     SwimmerWrite::Written);
        else
            QCOMPARE(otherComputer->DeleteSwimmer(target.id, coach, target.version),
                     SwimmerWrite::Written);
        const std::vector<SwimmerRecord> stored = otherComputer->ListSwimmers(ana);

        QSignalSpy reloads(main->listModel(), &QAbstractItemModel::modelReset);
        QTRY_VERIFY_WITH_TIMEOUT(!reloads.isEmpty(), 3000);
        std::vector<SwimmerRecord> listed;
        for (int row = 0; row < main->listModel()->rowCount(); ++row)
            listed.push_back(main->listModel()->row(row));
        QCOMPARE(rowTexts(listed), rowTexts(stored));
        if (!ownCoach)
            QCOMPARE(rowTexts(listed), before);
        QCOMPARE(control<QLabel>(main, "Panel1")->text(),
                 QStringLiteral("Zelvora tiene %1 nadadores.").arg(stored.size()));
        QCOMPARE(scroll->value(), position);

        const QModelIndexList highlighted = view->selectionModel()->selectedRows();
        if (write == u"delete highlighted") {
            QVERIFY(highlighted.isEmpty());
            QCOMPARE(modPhone.SelectedSwimmerId, 0);
            QCOMPARE(modPhone.SelectedSwimmer, SwimmerTexts{});
            return;
        }
        QCOMPARE(highlighted.size(), 1);
        const SwimmerRecord& now = main->listModel()->row(highlighted.first().row());
        QCOMPARE(now.id, chosen.id);
        QCOMPARE(view->currentIndex().row(), highlighted.first().row());
        QCOMPARE(modPhone.SelectedSwimmerId, now.id);
        QCOMPARE(modPhone.SelectedSwimmer, static_cast<const SwimmerTexts&>(now));
        QCOMPARE(modPhone.SelectedSwimmerVersion, now.version);
        if (write == u"edit highlighted")
            QCOMPARE(now.fullname, chosen.fullname + u'b');
    }

    // Panel 3: the locale's long date, a space and its long time, without
    // the time zone that Qt's long time form adds wherever the locale puts it.
    void clockWritesLongDateAndTime_data()
    {
        QTest::addColumn<QString>("locale");
        QTest::addColumn<QString>("expected");
        QTest::newRow("es_ES, zone in brackets")
            << "es_ES" << QString::fromUtf8("martes, 22 de diciembre de 2026 9:05:07");
        QTest::newRow("en_US, zone after AM") << "en_US"
                                              << "Tuesday, December 22, 2026 9:05:07 AM";
        QTest::newRow("de_DE") << "de_DE"
                               << "Dienstag, 22. Dezember 2026 09:05:07";
        QTest::newRow("zh_CN, zone first")
            << "zh_CN" << QString::fromUtf8("2026年12月22日星期二 09:05:07");
    }
    void clockWritesLongDateAndTime()
    {
        QFETCH(QString, locale);
        QFETCH(QString, expected);
        QLocale::setDefault(QLocale(locale));
        const QDateTime fixed(QDate(2026, 12, 22), QTime(9, 5, 7));
        Clock::setSource([fixed] { return fixed; });
        frmMain* main = signIn(ana, QStringLiteral("Ana Pérez"));
        FIND_CONTROL(panel3, QLabel, main, "Panel3");
        FIND_CONTROL(timer, QTimer, main, "tmrDateTime");
        QCOMPARE(timer->interval(), 1000);
        QVERIFY(timer->isActive());
        QCOMPARE(panel3->text(), QString()); // until the first tick
        QTRY_VERIFY_WITH_TIMEOUT(!panel3->text().isEmpty(), 3000);
        QCOMPARE(panel3->text(), expected);
    }

    // Sign-out clears the user and the selection, closes the store and opens
    // a fresh login window on a new connection.
    void logoutReturnsToAFreshLogin()
    {
        program->addSwimmer(ana, swimmer(QStringLiteral("Beatriz")));
        frmMain* main = signIn(ana, QStringLiteral("Ana Pérez"));
        modPhone.SelectedSwimmerId = 42;
        modPhone.SelectedSwimmer.fullname = QStringLiteral("Beatriz");
        TRIGGER_ACTION(main, "Toolbar1_5");
        settle();
        QVERIFY(!Flow::isLoaded(main));
        QCOMPARE(modPhone.CurrentUserId, 0);
        QCOMPARE(modPhone.CurrentUserName, QString());
        QCOMPARE(modPhone.SelectedSwimmerId, 0);
        QCOMPARE(modPhone.SelectedSwimmer, SwimmerTexts{});
        frmLogin* login = Flow::find<frmLogin>();
        QVERIFY(login && login->isVisible());
        QVERIFY(modPhone.DbConnection && modPhone.DbConnection->isOpen());
        QCOMPARE(control<QLineEdit>(login, "txtUsername")->text(), QStringLiteral("Administrador"));
        QCOMPARE(control<QLineEdit>(login, "txtPassword")->text(), QString());
        QVERIFY(!session->ended());

        // The next sign-in shows the other coach's list and name.
        control<QLineEdit>(login, "txtUsername")->setText(QStringLiteral("luis"));
        control<QLineEdit>(login, "txtPassword")->setText(QStringLiteral("pw2"));
        QTRY_VERIFY(control<QPushButton>(login, "cmdLogin")->isEnabled());
        control<QPushButton>(login, "cmdLogin")->click();
        settle();
        main = Flow::find<frmMain>();
        QVERIFY(main);
        QCOMPARE(main->listModel()->rowCount(), 0);
        QCOMPARE(control<QAction>(main, "mPhItem_7")->text(),
                 QStringLiteral("Inicio Luis && Co..."));
    }

    void exitClosesTheStoreAndEnds_data()
    {
        QTest::addColumn<bool>("closeBox");
        QTest::newRow("Salir") << false;
        QTest::newRow("close box") << true;
    }
    void exitClosesTheStoreAndEnds()
    {
        QFETCH(bool, closeBox);
        frmMain* main = signIn(ana, QStringLiteral("Ana Pérez"));
        if (closeBox)
            main->close();
        else
            TRIGGER_ACTION(main, "mPhItem_9");
        QTRY_VERIFY(session->ended());
        QVERIFY(!modPhone.DbConnection);
        QVERIFY(!Flow::anyLoaded());
    }
};

QTEST_MAIN(TestMainWindow)
#include "test_mainwindow.moc"
