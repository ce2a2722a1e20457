// SPDX-License-Identifier: GPL-3.0-or-later
#include "gui.h"

#include "shell/flow.h"
#include "shell/formdialog.h"

#include <QLineEdit>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

#include <limits>

using namespace ZelvoraTest;

namespace {

// A small window that records its unload and has a cancel button.
class Probe : public FormDialog {
public:
    // Both ways of cancelling end in the same call. The window registers its cancel button with
    // FormDialog so that Esc presses it, and the click handler does the unloading.
    explicit Probe(QWidget* parent = nullptr) : FormDialog(parent)
    {
        auto* layout = new QVBoxLayout(this);
        box = new QLineEdit(this);
        cancel = new QPushButton(QStringLiteral("Cancel"), this);
        layout->addWidget(box);
        layout->addWidget(cancel);
        setCancelButton(cancel);
        connect(cancel, &QPushButton::clicked, this, [this] { Flow::unload(this); });
        ++loads;
    }
    // Static, so the counts outlive the windows they count. OtherProbe adds to the same two
    // numbers, and init() must zero them or one test's windows would show up in the next.
    static inline int loads = 0;
    static inline int unloads = 0;
    QLineEdit* box;
    QPushButton* cancel;

protected:
    void unloadEvent() override { ++unloads; }
};

// A type of its own because Flow::load and Flow::find go by type: a test can have this window open
// beside a Probe.
class OtherProbe : public Probe {
public:
    using Probe::Probe;
};

} // namespace

// Drives Flow with real windows and checks three things after each step: what is still loaded, how
// often unloadEvent() ran, and whether the session has ended. Checks on the session come after
// settle(), since the end is decided only once the current event is over.
class TestFlow : public QObject {
    Q_OBJECT

private:
    std::unique_ptr<GuiSession> session;

private Q_SLOTS:
    void init()
    {
        session = std::make_unique<GuiSession>();
        Probe::loads = Probe::unloads = 0;
    }
    void cleanup() { session.reset(); }

    void aWindowExistsOnceAndHideKeepsItsContents()
    {
        Probe* first = Flow::load<Probe>();
        Flow::showModeless(first);
        first->box->setText(QStringLiteral("typed"));
        // A second load hands back the window already there; the constructor count of 1 shows that
        // none was built and thrown away.
        QCOMPARE(Flow::load<Probe>(), first);
        QCOMPARE(Probe::loads, 1);
        Flow::hide(first);
        settle();
        QVERIFY(Flow::isLoaded(first));
        QVERIFY(!session->ended());
        Flow::showModeless(Flow::load<Probe>());
        QCOMPARE(first->box->text(), QStringLiteral("typed"));
    }

    void unloadRunsTheEventAndTheNextShowLoadsAfresh()
    {
        Probe* first = Flow::load<Probe>();
        Flow::showModeless(first);
        // The guard turns null when the window is destroyed. Flow forgets the window at once, but
        // its destruction is checked only after settle(), so code must not count on the object
        // being gone when unload() returns.
        QPointer<Probe> guard(first);
        Flow::unload(first);
        QCOMPARE(Probe::unloads, 1);
        QVERIFY(!Flow::find<Probe>());
        settle();
        QVERIFY(guard.isNull());
        QVERIFY(session->ended());
        Probe* second = Flow::load<Probe>();
        QCOMPARE(Probe::loads, 2);
        QVERIFY(second->box->text().isEmpty());
    }

    // Ending is decided after the event: unloading one window and loading
    // the next in the same handler keeps the program alive.
    void handingOverBetweenWindowsDoesNotEnd()
    {
        Probe* first = Flow::load<Probe>();
        Flow::showModeless(first);
        Flow::unload(first);
        Flow::showModeless(Flow::load<OtherProbe>());
        settle();
        QVERIFY(!session->ended());
    }

    void closeBoxAndEscapeUnload()
    {
        Probe* window = Flow::load<Probe>();
        Flow::showModeless(window);
        // No settle() follows: the unload has to be complete by the time close() returns, and
        // likewise after the key press below.
        window->close();
        QVERIFY(!Flow::isLoaded(window));
        QCOMPARE(Probe::unloads, 1);

        window = Flow::load<Probe>();
        Flow::showModeless(window);
        QTest::keyClick(window->box, Qt::Key_Escape);
        QVERIFY(!Flow::isLoaded(window));
        QCOMPARE(Probe::unloads, 2);

        // A disabled cancel button is not pressed by Esc.
        window = Flow::load<Probe>();
        Flow::showModeless(window);
        window->cancel->setEnabled(false);
        QTest::keyClick(window->box, Qt::Key_Escape);
        QVERIFY(Flow::isLoaded(window));
        QVERIFY(window->isVisible());
    }

    // A text box has no length limit unless its window set one.
    void textBoxesHaveNoLengthLimit()
    {
        Probe* window = Flow::load<Probe>();
        QCOMPARE(window->box->maxLength(), std::numeric_limits<int>::max());
        // Longer than the 32767 characters a QLineEdit holds by default, so a box left at that
        // default would cut the text and fail the comparison.
        const QString pasted(40000, u'x');
        window->box->setText(pasted);
        QCOMPARE(window->box->text(), pasted);
    }

    // Each row is one way to end a modal show. Hiding ends it too but keeps the window loaded,
    // hence the false.
    void modalShowReturnsWhenTheWindowGoes_data()
    {
        QTest::addColumn<QString>("how");
        QTest::addColumn<bool>("unloaded");
        QTest::newRow("cancel") << "cancel" << true;
        QTest::newRow("esc") << "esc" << true;
        QTest::newRow("close box") << "close" << true;
        QTest::newRow("hidden") << "hide" << false;
    }
    void modalShowReturnsWhenTheWindowGoes()
    {
        QFETCH(QString, how);
        QFETCH(bool, unloaded);
        Probe* owner = Flow::load<Probe>();
        Flow::showModeless(owner);
        OtherProbe* dialog = Flow::load<OtherProbe>(owner);
        bool wasModal = false;
        // Queued before showModal() because that call blocks; the timer fires inside its event
        // loop. The modal state is read first, as the action that follows ends it.
        QTimer::singleShot(0, dialog, [&] {
            wasModal = QApplication::activeModalWidget() == dialog;
            if (how == u"cancel")
                dialog->cancel->click();
            else if (how == u"esc")
                QTest::keyClick(dialog->box, Qt::Key_Escape);
            else if (how == u"close")
                dialog->close();
            else
                Flow::hide(dialog);
        });
        // Should the show not end, this ends it and the test fails.
        bool rescued = false;
        QTimer rescue;
        rescue.setSingleShot(true);
        connect(&rescue, &QTimer::timeout, dialog, [&] {
            rescued = true;
            Flow::unload(dialog);
        });
        rescue.start(2000);
        Flow::showModal(dialog);
        QVERIFY(!rescued);
        QVERIFY(wasModal);
        // The owner stays loaded, so a count of 1 can come only from the dialog.
        QCOMPARE(Probe::unloads, unloaded ? 1 : 0);
        QCOMPARE(Flow::find<OtherProbe>() == nullptr, unloaded);
        QVERIFY(Flow::isLoaded(owner));
        QVERIFY(!QApplication::activeModalWidget());
    }

    void unloadTakesOwnedWindowsAlong()
    {
        Probe* owner = Flow::load<Probe>();
        Flow::showModeless(owner);
        OtherProbe* owned = Flow::load<OtherProbe>(owner);
        Flow::showModeless(owned);
        Flow::unload(owner);
        QVERIFY(!Flow::isLoaded(owned));
        // One unload call, two events: the owner's and that of the window it owns. With both gone
        // nothing is left open, and the session ends.
        QCOMPARE(Probe::unloads, 2);
        settle();
        QVERIFY(session->ended());
    }
};

QTEST_MAIN(TestFlow)
#include "test_flow.moc"
