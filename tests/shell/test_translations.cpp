// SPDX-License-Identifier: GPL-3.0-or-later
#include "shell/filedialog.h"
#include "shell/messagebox.h"
#include "app/startup.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QMessageBox>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>

#include <cstdlib>
#include <functional>

namespace {

// Runs `answer` on the modal dialog of type T once it is the active modal
// widget, as a user would answer it.
template <class T> void whenModal(std::function<void(T*)> answer)
{
    // Must be called before the dialog is opened: the opening call blocks, and the timer fires
    // inside the dialog's own event loop. The answer is copied into the timer because this
    // function has returned by then. If no such dialog becomes active before the wait runs out,
    // the answer is never called.
    QTimer::singleShot(0, [answer] {
        T* dialog = nullptr;
        if (QTest::qWaitFor([&] {
                dialog = qobject_cast<T*>(QApplication::activeModalWidget());
                return dialog != nullptr;
            }))
            answer(dialog);
    });
}

} // namespace

// Started on a Spanish desktop (see main below): Qt's standard buttons and
// dialogs speak Spanish, the program's own texts stay as they are.
class TestTranslations : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Runs once before the tests, so the translations are in place before a dialog creates its
    // buttons.
    void initTestCase() { QVERIFY(StartUp::loadQtTranslations()); }

    void standardButtonsInTheDesktopsLanguage_data()
    {
        QTest::addColumn<int>("buttons");
        QTest::addColumn<QStringList>("texts");
        QTest::newRow("Yes and No")
            << int(MessageBox::Yes | MessageBox::No) << QStringList{"&Sí", "&No"};
        QTest::newRow("OK") << int(MessageBox::Ok) << QStringList{"Aceptar"};
    }
    void standardButtonsInTheDesktopsLanguage()
    {
        QFETCH(int, buttons);
        QFETCH(QStringList, texts);
        const QString question = QStringLiteral("Desea guardar la ficha en PDF?");
        QString shownText;
        QStringList shownButtons;
        // Capturing the locals by reference works because MessageBox::show() returns only after
        // the box has been answered.
        whenModal<QMessageBox>([&](QMessageBox* box) {
            shownText = box->text();
            for (QAbstractButton* button : box->buttons())
                shownButtons.append(button->text());
            // Closes the box whatever the row: with a single button, the last is also the first.
            box->buttons().last()->click();
        });
        MessageBox::show(nullptr, question, MessageBox::Question, buttons,
                         QStringLiteral("Imprimir"));
        QCOMPARE(shownText, question);
        // Compares the order of the buttons as well as their texts.
        QCOMPARE(shownButtons, texts);
    }

    void fileDialogInTheDesktopsLanguage()
    {
        QTemporaryDir folder;
        const QString caption = QStringLiteral("Exportar lista");
        QString shownCaption;
        QString accept;
        QString cancel;
        whenModal<QFileDialog>([&](QFileDialog* dialog) {
            shownCaption = dialog->windowTitle();
            if (auto* box = dialog->findChild<QDialogButtonBox*>()) {
                for (QAbstractButton* button : box->buttons()) {
                    // Buttons are told apart by role, since their texts are what is being tested.
                    // Without a button box both strings stay empty and the comparisons below fail.
                    if (box->buttonRole(button) == QDialogButtonBox::AcceptRole)
                        accept = button->text();
                    else if (box->buttonRole(button) == QDialogButtonBox::RejectRole)
                        cancel = button->text();
                }
            }
            // Rejecting makes saveFileName() return an empty name, so the test writes no file.
            dialog->reject();
        });
        const QString chosen = FileDialog::saveFileName(
            nullptr, caption, QDir(folder.path()).filePath(QStringLiteral("nadadores.csv")),
            QStringLiteral("CSV (*.csv)"), QStringLiteral("csv"));
        QVERIFY(chosen.isEmpty());
        QCOMPARE(shownCaption, caption);
        QCOMPARE(accept, QStringLiteral("&Guardar"));
        QCOMPARE(cancel, QStringLiteral("Cancelar"));
    }
};

// Written out instead of QTEST_MAIN, which would create the application before the environment
// could be changed. LC_ALL overrides the other locale variables, and LANGUAGE is removed because
// it could still put another language first.
int main(int argc, char* argv[])
{
    // The desktop's language is read from the environment when the
    // application starts.
    ::unsetenv("LANGUAGE");
    ::unsetenv("LC_MESSAGES");
    ::setenv("LC_ALL", "es_ES.UTF-8", 1);
    ::setenv("LANG", "es_ES.UTF-8", 1);
    QApplication app(argc, argv);
    TestTranslations test;
    // The number of failed tests becomes the exit code, so zero means success.
    return QTest::qExec(&test, argc, argv);
}

#include "test_translations.moc"
