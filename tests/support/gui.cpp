#include "gui.h"

#include "app/controller.h"
#include "register/frmmain.h"
#include "shell/clock.h"
#include "shell/filedialog.h"
#include "shell/flow.h"
#include "shell/messagebox.h"
#include "shell/modphone.h"
#include "shell/openstore.h"
#include "shell/printing.h"

#include <QComboBox>
#include <QCoreApplication>
#include <QLineEdit>

namespace ZelvoraTest {

Seams::Seams(const QLocale& locale) { reset(locale); }

Seams::~Seams() { reset(); }

void Seams::reset(const QLocale& locale)
{
    MessageBox::Testing::clear();
    MessageBox::Testing::answerAutomatically(true);
    FileDialog::Testing::clear();
    FileDialog::Testing::answerAutomatically(true);
    Printing::Testing::useSystemPrinters();
    Printing::Testing::answerSaveDialog({});
    Clock::setSource({});
    QLocale::setDefault(locale);
}

GuiSession::GuiSession(const QLocale& locale) : m_seams(locale)
{
    unloadAll();
    modPhone = ModPhone{};
    Flow::setEndHandler([this] { m_ended = true; });
    Controller::install();
}

GuiSession::~GuiSession()
{
    // Quitting would stop whatever event loop the next test runs.
    Flow::setEndHandler([] {});
    unloadAll();
    modPhone = ModPhone{};
}

void GuiSession::unloadAll()
{
    for (QWidget* window : Flow::loadedWindows())
        Flow::unload(window);
    settle();
}

void settle()
{
    for (int i = 0; i < 3; ++i) {
        QCoreApplication::processEvents();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
}

QLineEdit* box(QWidget* window, const char* name)
{
    return window->findChild<QLineEdit*>(QString::fromLatin1(name));
}

QComboBox* list(QWidget* window, const char* name)
{
    return window->findChild<QComboBox*>(QString::fromLatin1(name));
}

frmMain* signInAs(qint32 userId, const QString& fullname)
{
    if (!modPhone.DbConnection)
        OpenStore();
    modPhone.CurrentUserId = userId;
    modPhone.CurrentUserName = fullname;
    frmMain* main = Flow::load<frmMain>();
    Flow::showModeless(main);
    return main;
}

} // namespace ZelvoraTest
