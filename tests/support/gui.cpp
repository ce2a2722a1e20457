#include "gui.h"

#include "app/controller.h"
#include "register/frmmain.h"
#include "shell/flow.h"
#include "shell/messagebox.h"
#include "shell/modphone.h"
#include "shell/openstore.h"

#include <QComboBox>
#include <QCoreApplication>
#include <QLineEdit>

namespace ZelvoraTest {

GuiSession::GuiSession()
{
    unloadAll();
    modPhone = ModPhone{};
    MessageBox::Testing::clear();
    MessageBox::Testing::answerAutomatically(true);
    Flow::setEndHandler([this] { m_ended = true; });
    Controller::install();
}

GuiSession::~GuiSession()
{
    // Quitting would stop whatever event loop the next test runs.
    Flow::setEndHandler([] {});
    unloadAll();
    MessageBox::Testing::clear();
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
