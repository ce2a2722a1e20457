// SPDX-License-Identifier: GPL-3.0-or-later
// The window that an upgrade of the database at the program's start shows
// once it takes longer than a second.
#include "fixture.h"
#include "probe.h"

#include "shell/clock.h"
#include "shell/modphone.h"
#include "shell/openstore.h"
#include "shell/upgradeprogress.h"
#include "store/schema.h"

#include <QApplication>
#include <QLabel>
#include <QProgressDialog>
#include <QPushButton>
#include <QTimer>
#include <QtTest>

using namespace ZelvoraTest;

namespace {

QProgressDialog* shownUpgradeWindow()
{
    for (QWidget* widget : QApplication::topLevelWidgets())
        if (widget->objectName() == u"dlgUpgrade" && widget->isVisible())
            return qobject_cast<QProgressDialog*>(widget);
    return nullptr;
}

} // namespace

class TestUpgradeProgress : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void cleanup()
    {
        Clock::setSource({});
        CloseStore();
    }

    // Nothing for the first second; then a modal window that says what is
    // happening and offers nothing to cancel.
    void showsAfterASecond()
    {
        QDateTime now(QDate(2026, 3, 14), QTime(9, 0));
        Clock::setSource([&] { return now; });
        UpgradeProgress progress;
        const UpgradeHooks hooks = progress.hooks();
        hooks.working();
        now = now.addMSecs(UpgradeProgress::delayMs - 1);
        hooks.working();
        QVERIFY(!progress.dialog());
        QVERIFY(!shownUpgradeWindow());

        now = now.addMSecs(1);
        hooks.working();
        QProgressDialog* dialog = shownUpgradeWindow();
        QVERIFY(dialog);
        QCOMPARE(dialog, progress.dialog());
        QCOMPARE(dialog->labelText(),
                 QStringLiteral("Poniendo al dia la base de datos para esta version del programa. "
                                "Espere, por favor..."));
        QCOMPARE(dialog->windowModality(), Qt::ApplicationModal);
        QVERIFY(dialog->findChildren<QPushButton*>().isEmpty());
        QCOMPARE(dialog->findChild<QLabel*>()->textFormat(), Qt::PlainText);
    }

    // The program's start on an old file of some size: the window shows
    // while the upgrade works (the clock runs fast here) and is gone after.
    void startOnAnOldFileShowsIt()
    {
        TempProgram program(rawTestKey, TempProgram::Database::None);
        makeVersion1File(
            program.databasePath(), rawTestKey,
            "INSERT INTO users VALUES (1, 'Ana', 'ana', 'x', '1980-01-01', 0, 'y');"
            "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 20000) "
            "INSERT INTO friends (user_id, fullname, mobile) "
            "SELECT 1, 'Nadador ' || i, hex(randomblob(40)) FROM n;");
        QDateTime now(QDate(2026, 3, 14), QTime(9, 0));
        Clock::setSource([&] { return now = now.addMSecs(300); });
        bool seen = false;
        QTimer watch;
        watch.setInterval(0);
        connect(&watch, &QTimer::timeout, this, [&] { seen = seen || shownUpgradeWindow(); });
        watch.start();

        QVERIFY(OpenStore());
        watch.stop();
        QVERIFY(seen);
        QCOMPARE(modPhone.DbConnection->schemaVersion(), Schema::currentVersion);
        QCOMPARE(modPhone.DbConnection->ListSwimmers(1).size(), size_t{20000});
        QVERIFY(!shownUpgradeWindow());
    }
};

QTEST_MAIN(TestUpgradeProgress)
#include "test_upgradeprogress.moc"
