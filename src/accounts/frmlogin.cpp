// SPDX-License-Identifier: GPL-3.0-or-later
#include "accounts/frmlogin.h"

#include "ui_frmlogin.h"
#include "shell/artwork.h"
#include "shell/formhelpers.h"
#include "shell/modphone.h"
#include "shell/openstore.h"
#include "shell/selectonfocus.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QTimer>

#include <iterator>

frmLogin::frmLogin()
    : FormDialog(nullptr, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint),
      ui(std::make_unique<Ui::frmLogin>()), tmrWarning(new QTimer(this))
{
    ui->setupUi(this);
    setWindowIcon(Artwork::appIcon());
    setCancelButton(ui->cmdClose);

    ui->Image2->setPixmap(Artwork::scene(Artwork::Scene::Swimmer, {320, 200}));
    ui->Image5->setPixmap(Artwork::scene(Artwork::Scene::Pool, {320, 200}));
    ui->Image3->setPixmap(Artwork::scene(Artwork::Scene::Lanes, {200, 120}));
    ui->Image1->setPixmap(Artwork::scene(Artwork::Scene::Waves, {200, 120}));
    ui->Image4->setPixmap(Artwork::scene(Artwork::Scene::Clock, {200, 120}));
    FormHelpers::keepPlaceWhenHidden(
        {ui->lblWarning, ui->cmdForgotPassword, ui->cmdCreate, ui->Label3});
    ui->cmdForgotPassword->setVisible(false);
    ui->cmdCreate->setVisible(false);
    ui->lblWarning->setVisible(false);
    ui->Label3->setVisible(false);

    selectAllOnFocus(ui->txtUsername);
    selectAllOnFocus(ui->txtPassword);
    // "2006" answers the keyboard too: it is the last stop of the tab order,
    // and Space or Enter there acts as the click.
    ui->Label4->setFocusPolicy(Qt::TabFocus);
    ui->Label4->installEventFilter(this);
    QWidget* const tabOrder[] = {ui->txtUsername, ui->txtPassword,       ui->cmdLogin, ui->cmdClose,
                                 ui->cmdCreate,   ui->cmdForgotPassword, ui->Label4};
    for (size_t i = 0; i + 1 < std::size(tabOrder); ++i)
        setTabOrder(tabOrder[i], tabOrder[i + 1]);

    connect(ui->cmdLogin, &QPushButton::clicked, this, &frmLogin::cmdLogin_Click);
    connect(ui->cmdClose, &QPushButton::clicked, this, &frmLogin::cmdClose_Click);
    connect(ui->cmdForgotPassword, &QPushButton::clicked, this, &frmLogin::cmdForgotPassword_Click);
    connect(ui->cmdCreate, &QPushButton::clicked, this, &frmLogin::cmdCreate_Click);

    FormHelpers::pollEnabling(this, ui->cmdLogin, [this] { return requiredInputsFilled(); });
    tmrWarning->setObjectName(QStringLiteral("tmrWarning"));
    tmrWarning->setInterval(350);
    connect(tmrWarning, &QTimer::timeout, this, &frmLogin::tmrWarning_Timer);

    // The pictures take the room; the strip of controls keeps its height.
    ui->mainLayout->setStretch(0, 3);
    ui->mainLayout->setStretch(1, 2);
    resize(sizeHint().expandedTo(QSize(640, 480)));
    FormHelpers::centreOnScreen(this);
    ui->txtUsername->setFocus();

    // Load: open the shared connection before the window is first shown.
    OpenStore();
}

frmLogin::~frmLogin() = default;

bool frmLogin::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == ui->Label4 && event->type() == QEvent::MouseButtonRelease &&
        static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton)
        Label4_Click();
    if (watched == ui->Label4 && event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent*>(event)->key();
        if (key == Qt::Key_Space || key == Qt::Key_Return || key == Qt::Key_Enter) {
            Label4_Click();
            return true;
        }
    }
    return FormDialog::eventFilter(watched, event);
}

bool frmLogin::requiredInputsFilled() const
{
    // Only the empty text counts as empty: blanks fill a box.
    return !ui->txtPassword->text().isEmpty() && !ui->txtUsername->text().isEmpty();
}

void frmLogin::cmdLogin_Click()
{
    // The texts go to the look-up exactly as typed, blanks included.
    if (!modPhone.DbConnection)
        return;
    const UserLookup found =
        modPhone.DbConnection->FindUserByLogin(ui->txtUsername->text(), ui->txtPassword->text());
    if (found.count == 0) {
        // Already blinking: it goes on at its own pace.
        if (!tmrWarning->isActive())
            tmrWarning->start();
        return;
    }
    Q_EMIT signedIn(found.first.user_id, found.first.fullname);
}

void frmLogin::tmrWarning_Timer()
{
    if (WarningTicks >= 10) {
        WarningTicks = 0;
        tmrWarning->stop();
        return;
    }
    ++WarningTicks;
    // The label's own state: while the window is hidden (the recovery
    // window is open) the label counts as not visible whatever its state.
    ui->lblWarning->setVisible(ui->lblWarning->isHidden());
}

void frmLogin::Label4_Click() { ui->cmdForgotPassword->setVisible(true); }

void frmLogin::cmdForgotPassword_Click() { Q_EMIT forgotPasswordRequested(); }

void frmLogin::cmdCreate_Click() { Q_EMIT createAccountRequested(); }

void frmLogin::cmdClose_Click() { Flow::unload(this); }
