// SPDX-License-Identifier: GPL-3.0-or-later
// A text that a person typed or the store holds is shown character for
// character, never read as markup: tags, entities, a picture reference, line
// breaks and direction marks go through every place that shows one, and
// what is shown is read back exactly.
#include "gui.h"

#include "accounts/frmeditacctinfo.h"
#include "accounts/frmforgotpassword.h"
#include "evaluation/frmaddnew.h"
#include "evaluation/frmedit.h"
#include "evaluation/frmhistory.h"
#include "evaluation/frmretest.h"
#include "register/frmmain.h"
#include "register/swimmerlistmodel.h"
#include "shell/flow.h"
#include "shell/messagebox.h"
#include "shell/modphone.h"

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTableView>
#include <QTableWidget>
#include <QTextDocument>
#include <QTimer>

using namespace ZelvoraTest;

namespace {

SwimmerTexts everyField(const QString& text)
{
    SwimmerTexts texts;
    for (int i = 0; i < SwimmerTexts::count; ++i)
        texts.at(i) = text;
    return texts;
}

// The labels of a window that would read their text as markup.
QStringList labelsReadingMarkup(QWidget* window)
{
    QStringList found;
    for (QLabel* label : window->findChildren<QLabel*>())
        if (label->pixmap().isNull() && label->textFormat() != Qt::PlainText)
            found.append(label->objectName());
    return found;
}

// What a tool tip shows once Qt has read it.
QString shownTip(const QString& tip)
{
    if (!Qt::mightBeRichText(tip))
        return tip;
    QTextDocument document;
    document.setHtml(tip);
    return document.toPlainText();
}

} // namespace

class TestPlainText : public QObject {
    Q_OBJECT

private:
    std::unique_ptr<TempProgram> program;
    std::unique_ptr<GuiSession> session;

private Q_SLOTS:
    void init()
    {
        program = std::make_unique<TempProgram>();
        session = std::make_unique<GuiSession>();
    }
    void cleanup()
    {
        session.reset();
        program.reset();
    }

    void hostileTextShownExactlyEverywhere_data()
    {
        QTest::addColumn<QString>("text");
        QTest::newRow("bold and picture") << "Alba <b>x</b> <img src=\"pic.png\">";
        QTest::newRow("italic in a name") << QString::fromUtf8("Ana <i>P</i>érez");
        QTest::newRow("password with tags") << "<b>Gran</b>Clave";
        QTest::newRow("entity") << "a &lt; b &amp; c";
        QTest::newRow("document type") << "<!DOCTYPE html><p>x</p>";
        QTest::newRow("line break before tags") << "uno\n<b>dos</b>";
        QTest::newRow("blanks and a tab") << "  dos  espacios\tfin ";
        QTest::newRow("direction marks") << QString::fromUtf8("\xe2\x80\x8f<b>abc</b>\xe2\x80\xae"
                                                              "def\xe2\x80\xac");
    }
    void hostileTextShownExactlyEverywhere()
    {
        QFETCH(QString, text);
        const qint32 coach =
            program->addUser(text, QStringLiteral("ana"), text, QDate(1980, 1, 2), 1, text);
        program->addSwimmer(coach, everyField(text));

        // The main window: the coach's name, the cells and their tips.
        frmMain* main = signInAs(coach, text);
        QVERIFY(QTest::qWaitForWindowExposed(main));
        QCOMPARE(labelsReadingMarkup(main), QStringList());
        FIND_CONTROL(panel2, QLabel, main, "Panel2");
        QCOMPARE(panel2->text(), text);
        const SwimmerListModel* model = main->listModel();
        for (int column = 1; column < SwimmerListModel::columnCount_; ++column) {
            const QModelIndex cell = model->index(0, column);
            QCOMPARE(model->data(cell, Qt::DisplayRole).toString(), text);
            QCOMPARE(shownTip(model->data(cell, Qt::ToolTipRole).toString()), text);
        }

        // The delete question quotes the name; the real box reads it plainly.
        QTableView* view = main->listView();
        QTest::mouseClick(view->viewport(), Qt::LeftButton, {},
                          view->visualRect(model->index(0, 1)).center());
        QCOMPARE(modPhone.SelectedSwimmer.fullname, text);
        MessageBox::Testing::answerAutomatically(false);
        Qt::TextFormat format = Qt::AutoText;
        QString boxText;
        QTimer poll;
        connect(&poll, &QTimer::timeout, this, [&] {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            if (!box)
                return;
            poll.stop();
            format = box->textFormat();
            boxText = box->text();
            box->button(QMessageBox::No)->click();
        });
        poll.start(10);
        TRIGGER_ACTION(main, "mPhItem_3");
        MessageBox::Testing::answerAutomatically(true);
        const QString question =
            QStringLiteral("Estas seguro que quieres borrar a el nadador ") + text + u'?';
        QCOMPARE(MessageBox::Testing::shown().back().text, question);
        QCOMPARE(boxText, question);
        QCOMPARE(format, Qt::PlainText);

        // The evaluation sheets and the account window; the re-test sheet
        // names the swimmer in its caption.
        for (QWidget* window : std::initializer_list<QWidget*>{
                 Flow::load<frmEdit>(main), Flow::load<frmAddNew>(main),
                 Flow::load<frmEditAcctInfo>(main), Flow::load<frmRetest>(main)}) {
            Flow::showModeless(window);
            QVERIFY2(labelsReadingMarkup(window).isEmpty(),
                     qPrintable(labelsReadingMarkup(window).join(u' ')));
            if (qobject_cast<frmRetest*>(window))
                QCOMPARE(window->windowTitle(), QStringLiteral("Reevaluar a ") + text);
            Flow::unload(window);
        }
        settle();

        // The history: its caption and every text of its table.
        auto* history = Flow::load<frmHistory>(main);
        history->showSwimmer(modPhone.SelectedSwimmerId, modPhone.SelectedSwimmer.fullname);
        Flow::showModeless(history);
        QCOMPARE(history->windowTitle(), QStringLiteral("Historial de evaluaciones: ") + text);
        QCOMPARE(labelsReadingMarkup(history), QStringList());
        QTableWidget* table = history->table();
        QCOMPARE(table->rowCount(), 1);
        // Between the date and the change, the test's texts as stored.
        for (int column = 1; column + 1 < table->columnCount(); ++column)
            QCOMPARE(table->item(0, column)->text(), text);
        Flow::unload(history);
        settle();

        // The recovered password.
        auto* recovery = Flow::load<frmForgotPassword>();
        Flow::showModeless(recovery);
        QCOMPARE(labelsReadingMarkup(recovery), QStringList());
        box(recovery, "txtUsername")->setText(QStringLiteral("ana"));
        box(recovery, "txtDay")->setText(QStringLiteral("2"));
        list(recovery, "cboMonth")->setCurrentIndex(0);
        box(recovery, "txtYear")->setText(QStringLiteral("1980"));
        list(recovery, "cboSecretQuestion")->setCurrentIndex(1);
        box(recovery, "txtSecretAnswer")->setText(text);
        FIND_CONTROL(retrieve, QPushButton, recovery, "cmdRetrieve");
        QTRY_VERIFY(retrieve->isEnabled());
        retrieve->click();
        FIND_CONTROL(shown, QLabel, recovery, "lblError");
        QCOMPARE(shown->text(), text);
        QCOMPARE(shown->textFormat(), Qt::PlainText);
    }
};

QTEST_MAIN(TestPlainText)
#include "test_plaintext.moc"
