// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/controller.h"

#include "accounts/frmcreateaccount.h"
#include "accounts/frmeditacctinfo.h"
#include "accounts/frmforgotpassword.h"
#include "accounts/frmlogin.h"
#include "evaluation/frmaddnew.h"
#include "evaluation/frmedit.h"
#include "evaluation/frmhistory.h"
#include "evaluation/frmretest.h"
#include "register/frmfind.h"
#include "register/frmmain.h"
#include "register/swimmerlistmodel.h"
#include "shell/flow.h"
#include "shell/modphone.h"

namespace Controller {
namespace {

// Between the unload of the login window and the show of the main window no
// window is loaded; the program does not end there, since the end is decided
// once the whole event has been handled.
void signIn(frmLogin* login, qint32 userId, const QString& fullname)
{
    modPhone.CurrentUserId = userId;
    modPhone.CurrentUserName = fullname;
    Flow::unload(login);
    Flow::showModeless(Flow::load<frmMain>());
}

void signOut(frmMain* main)
{
    modPhone.CurrentUserName.clear();
    modPhone.CurrentUserId = 0;
    modPhone.SelectedSwimmerId = 0;
    modPhone.SelectedSwimmer = SwimmerTexts{};
    modPhone.SelectedSwimmerVersion = SwimmerRecord::firstVersion;
    // The main window's unload closes the store; the login window, unloaded at
    // sign-in, loads afresh and opens a new connection.
    Flow::unload(main);
    Flow::showModeless(Flow::load<frmLogin>());
}

// The creation and recovery windows hide the login window; however they go,
// it comes back with what it held, so the program is never left running with
// no window to see.
void returnToLogin()
{
    if (frmLogin* login = Flow::find<frmLogin>())
        Flow::showModeless(login);
}

void reloadMainList()
{
    if (frmMain* main = Flow::find<frmMain>())
        main->GetPhoneNumbers();
}

void showHistory(frmMain* main)
{
    frmHistory* history = Flow::load<frmHistory>(main);
    history->showSwimmer(modPhone.SelectedSwimmerId, modPhone.SelectedSwimmer.fullname);
    Flow::showModeless(history);
}

// The history shows a swimmer of the list as the list has it now.
void followList(frmMain* main)
{
    frmHistory* history = Flow::find<frmHistory>();
    if (!history)
        return;
    const SwimmerListModel* model = main->listModel();
    for (int row = 0; row < model->rowCount(); ++row) {
        const SwimmerRecord& swimmer = model->row(row);
        if (swimmer.id == history->swimmerId()) {
            history->showSwimmer(swimmer.id, swimmer.fullname);
            return;
        }
    }
    Flow::unload(history);
}

void connectLogin(frmLogin* login)
{
    QObject::connect(
        login, &frmLogin::signedIn, login,
        [login](qint32 userId, const QString& fullname) { signIn(login, userId, fullname); });
    QObject::connect(login, &frmLogin::forgotPasswordRequested, login, [login] {
        Flow::hide(login);
        Flow::showModeless(Flow::load<frmForgotPassword>());
    });
    QObject::connect(login, &frmLogin::createAccountRequested, login, [login] {
        Flow::showModeless(Flow::load<frmCreateAccount>());
        Flow::hide(login);
    });
}

void connectMain(frmMain* main)
{
    QObject::connect(main, &frmMain::addSwimmerRequested, main,
                     [main] { Flow::showModal(Flow::load<frmAddNew>(main)); });
    QObject::connect(main, &frmMain::modifySwimmerRequested, main, [main] {
        Flow::showModal(Flow::load<frmEdit>(main));
        // However the sheet closed, its close box included.
        if (Flow::isLoaded(main))
            main->GetPhoneNumbers();
    });
    QObject::connect(main, &frmMain::retestRequested, main,
                     [main] { Flow::showModal(Flow::load<frmRetest>(main)); });
    QObject::connect(main, &frmMain::historyRequested, main, [main] { showHistory(main); });
    QObject::connect(main, &frmMain::listReloaded, main, [main] { followList(main); });
    QObject::connect(main, &frmMain::findSwimmerRequested, main,
                     [main] { Flow::showModeless(Flow::load<frmFind>(main, main->listModel())); });
    QObject::connect(main, &frmMain::accountInfoRequested, main,
                     [main] { Flow::showModal(Flow::load<frmEditAcctInfo>(main)); });
    QObject::connect(main, &frmMain::signOutRequested, main, [main] { signOut(main); });
}

void connectFind(frmFind* find)
{
    frmMain* main = Flow::find<frmMain>();
    if (!main)
        return;
    QObject::connect(find, &frmFind::rowFound, main, &frmMain::highlightRow);
    // Nothing found: the first row, which an emptied list does not have.
    QObject::connect(find, &frmFind::notFound, main, [main] { main->highlightRow(0); });
}

void connectWindow(QWidget* window)
{
    if (auto* login = qobject_cast<frmLogin*>(window))
        connectLogin(login);
    else if (auto* main = qobject_cast<frmMain*>(window))
        connectMain(main);
    else if (auto* find = qobject_cast<frmFind*>(window))
        connectFind(find);
    else if (auto* sheet = qobject_cast<frmAddNew*>(window))
        QObject::connect(sheet, &frmAddNew::swimmerSaved, sheet, reloadMainList);
    else if (auto* retest = qobject_cast<frmRetest*>(window))
        QObject::connect(retest, &frmRetest::evaluationSaved, retest, reloadMainList);
    else if (auto* history = qobject_cast<frmHistory*>(window))
        QObject::connect(history, &frmHistory::evaluationsChanged, history, reloadMainList);
    else if (qobject_cast<frmCreateAccount*>(window) || qobject_cast<frmForgotPassword*>(window))
        QObject::connect(qobject_cast<FormDialog*>(window), &FormDialog::unloaded, window,
                         returnToLogin);
}

} // namespace

void install() { Flow::setLoadObserver(connectWindow); }

} // namespace Controller
