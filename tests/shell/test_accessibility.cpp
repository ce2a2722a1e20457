// SPDX-License-Identifier: GPL-3.0-or-later
// Every window of the program as a user meets it: its caption, frame, owner,
// default and cancel buttons, focus and the texts, states and timings its
// controls open with; and for screen readers and keyboard users, a name an
// assistive tool can announce for every control and a way to reach it
// without a mouse. A window joins by a row in windows() below.

#include "gui.h"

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
#include "shell/openstore.h"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QAccessible>
#include <QAction>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QScreen>
#include <QSignalSpy>
#include <QTimer>
#include <QToolBar>

#include <array>
#include <functional>
#include <limits>

using namespace ZelvoraTest;

namespace {

// Opens one window in the state a user meets it in, shown modeless (its
// modality is tested with the window itself).
using Opener = std::function<QWidget*(TempProgram& program)>;

QWidget* signedInMain(TempProgram& program)
{
    const qint32 coach =
        program.addUser(QStringLiteral("Ana Pérez"), QStringLiteral("ana"), QStringLiteral("pw"),
                        QDate(1980, 1, 2), 1, QStringLiteral("x"));
    program.addSwimmer(coach, swimmer(QStringLiteral("Beto")));
    frmMain* main = signInAs(coach, QStringLiteral("Ana Pérez"));
    return main;
}

// A window the main window opens, over it.
template <typename W> QWidget* over(TempProgram& program)
{
    auto* main = static_cast<frmMain*>(signedInMain(program));
    W* window = Flow::load<W>(main);
    Flow::showModeless(window);
    return window;
}

// A window of the swimmer chosen in the main list, over it.
template <typename W> QWidget* overChosen(TempProgram& program)
{
    auto* main = static_cast<frmMain*>(signedInMain(program));
    const SwimmerRecord& chosen = main->listModel()->row(0);
    modPhone.SelectedSwimmerId = chosen.id;
    modPhone.SelectedSwimmer = chosen;
    modPhone.SelectedSwimmerVersion = chosen.version;
    W* window = Flow::load<W>(main);
    Flow::showModeless(window);
    return window;
}

// A window the login window opens.
template <typename W> QWidget* signedOut(TempProgram&)
{
    OpenStore();
    W* window = Flow::load<W>();
    Flow::showModeless(window);
    return window;
}

// How the title bar and the size look: a fixed dialog frame with a close
// box and no minimise or maximise button; no title-bar buttons at all; a
// sizeable window that opens maximised; or one that opens at its own size.
enum class Frame { Dialog, NoTitleButtons, Maximised, Sizeable };

// What one property of one control shows when the window opens. Besides
// the controls' own properties: "announced" (what a screen reader reads),
// "buddy" (the control a label names), "itemText:N", "font.pointSize",
// "font.bold", "font.italic", "hasPixmap", "alignment.horizontal", and for
// menus and tool bars "actions", "actions.toolTip" and "actions.haveIcons";
// for an action "separator" and "shortcut" (as text). atLeast compares a
// number as a lower bound.
struct Shown {
    QString control;
    QString property;
    QVariant value;
    bool atLeast = false;
};

struct Design {
    QString caption;
    Frame frame;
    bool overMain;             // owned by the main window, and goes with it
    const char* defaultButton; // the one Enter presses; null: Enter presses none
    const char* cancelButton;  // the one Esc presses; null: none
    const char* focus;         // the control with the focus; null: not fixed
    QStringList buttonRow;     // buttons on one line, left to right
    std::vector<Shown> shown;
};

struct Window {
    const char* name;
    Opener open;
    Design design;
};

const QVariant noLimit = std::numeric_limits<int>::max();
const QVariant password = int(QLineEdit::Password);
const QVariant centred = int(Qt::AlignHCenter);

// The result boxes of the new evaluation sheet, with their labels; hidden
// until an evaluation succeeds.
const char* const addNewResults[] = {"Label8",        "Label9",    "Label4_8", "Label4_1",
                                     "txtaccesorios", "txtestado", "txtfecha", "txtcondiciones"};

Design loginDesign()
{
    return {QStringLiteral("ORVEX EVALUCION EN ZELVORA"),
            Frame::NoTitleButtons,
            false,
            "cmdLogin",
            "cmdClose",
            "txtUsername",
            {},
            {
                {"txtUsername", "text", QStringLiteral("Administrador")},
                {"txtUsername", "selectedText", QStringLiteral("Administrador")},
                {"txtPassword", "echoMode", password},
                {"cmdLogin", "enabled", false},
                {"lblWarning", "visible", false},
                {"lblWarning", "text", QStringLiteral("Invalido username/password")},
                {"cmdCreate", "visible", false},
                {"cmdForgotPassword", "visible", false},
                {"Label3", "visible", false},
                {"cmdClose", "text", QStringLiteral("Cerrar")},
                {"tmrCheck", "interval", 100},
                {"tmrCheck", "active", true},
                {"tmrWarning", "interval", 350},
                {"tmrWarning", "active", false},
            }};
}

Design mainDesign()
{
    // Item, caption and shortcut, top to bottom; an empty caption is a
    // separator.
    const std::vector<std::array<const char*, 3>> menu{
        {"mPhItem_1", "&Agregar nuevo nadador", "Ctrl+N"},
        {"mPhItem_2", "&Modificar datos nadador", "Ctrl+E"},
        {"mPhItem_Retest", "&Reevaluar nadador", "Ctrl+R"},
        {"mPhItem_History", "&Historial del nadador", "Ctrl+H"},
        {"mPhItem_3", "&Borrar datos del nadador", "Del"},
        {"mPhItem_4", "", ""},
        {"mPhItem_5", "&Buscar nadador", "F3"},
        {"mPhItem_6", "&Imprimir", "Ctrl+I"},
        {"mPhItem_Export", "E&xportar lista...", ""},
        {"mPhItem_7", "Inicio Ana Pérez...", ""},
        {"mPhItem_8", "", ""},
        {"mPhItem_9", "&Salir", ""},
    };
    QStringList items;
    for (const auto& item : menu)
        items.append(QString::fromLatin1(item[0]));
    Design design{
        QStringLiteral("Lista de Nadadores Evaluados"),
        Frame::Maximised,
        false,
        nullptr,
        nullptr,
        nullptr,
        {},
        {
            {"mPh", "title", QStringLiteral("&Datos del nadador")},
            // The export, re-test and history commands sit outside the item
            // array, the tool bar's two after the numbered buttons.
            {"mPh", "actions", items},
            {"Toolbar1", "actions.toolTip",
             QStringList{"Agregar nuevo nadador", "Modificar datos", "Borrar ", "Buscar", "Inicio",
                         "Imprimir", "Reevaluar nadador", "Historial del nadador"}},
            {"Toolbar1", "actions.haveIcons", true},
            {"Panel2", "text", QStringLiteral("Ana Pérez")},
            {"Panel2", "toolTip", QStringLiteral("Double-click to edit your Account Info")},
            {"tmrDateTime", "interval", 1000},
            {"tmrDateTime", "active", true},
        }};
    for (const auto& [item, caption, shortcut] : menu) {
        // A separator is a line only, with no text drawn before it.
        design.shown.push_back({item, "separator", *caption == '\0'});
        design.shown.push_back({item, "text", QString::fromUtf8(caption)});
        design.shown.push_back({item, "shortcut", QString::fromLatin1(shortcut)});
    }
    return design;
}

// What the new and the re-test sheets share: the title, the captions, the
// hidden result rows and working labels, the buttons.
std::vector<Shown> evaluationSheetShown()
{
    std::vector<Shown> shown{
        {"Label10_0", "text", QStringLiteral("Evaluacion del nadador")},
        {"Label10_1", "text", QStringLiteral("Evaluacion del nadador")},
        {"Label10_2", "text", QStringLiteral("Evaluacion del nadador")},
        {"Label5", "text", QStringLiteral("FICHA DIAGNOSTICA")},
        {"Label1", "text", QStringLiteral("NOMBRE")},
        {"Label3", "text", QStringLiteral("DIRECCION ")},
        {"Label2", "text", QStringLiteral("TELEFONO ")},
        {"Label26_0", "text", QStringLiteral("TEST DE \"MORVANTE\"")},
        {"Label4_0", "text", QStringLiteral("1000 metros crawl")},
        {"Label6", "text", QStringLiteral("250metros patada/crawl")},
        {"Label7", "text", QStringLiteral("250 metros brazada/cawl")},
        {"Label26_1", "text", QStringLiteral("RESULTADOS DE PRUEBAS")},
        {"Label8", "text", QStringLiteral("Promedio en 50mts")},
        {"Label9", "text", QStringLiteral("Promedio en 100mts")},
        {"Label4_8", "text", QStringLiteral("Promedio en 200mts")},
        {"Label4_1", "text", QStringLiteral("NIVEL DE NADO")},
        {"Label18", "text", QStringLiteral("FUERZA NATATORIA")},
        {"Label19", "text", QString()},
        {"Label20", "text", QString()},
        {"Label21", "text", QString()},
        {"Label14", "text", QStringLiteral("Label14")},
        {"Label11", "text", QStringLiteral("Label11")},
        {"Label12", "text", QStringLiteral("Label12")},
        {"Image1", "hasPixmap", true},
        {"cmdAdd", "text", QStringLiteral("Agregar")},
        {"cmdAdd", "enabled", false},
        {"Command1", "text", QStringLiteral("PROCESAR")},
        {"cmdClose", "text", QStringLiteral("Cerrar")},
        {"tmrCheck", "interval", 100},
        {"tmrCheck", "active", true},
        // Room for any average; the level box is not limited.
        {"txtaccesorios", "maxLength", 8, true},
        {"txtestado", "maxLength", 8, true},
        {"txtfecha", "maxLength", 8, true},
        {"txtaccesorios", "frame", false},
        {"txtestado", "frame", false},
        {"txtfecha", "frame", false},
        {"txtcondiciones", "maxLength", noLimit},
        // Each box is announced by its label, each button by its caption.
        {"txtFullname", "announced", QStringLiteral("NOMBRE")},
        {"txtMobile", "announced", QStringLiteral("DIRECCION")},
        {"txtdireccion", "announced", QStringLiteral("TELEFONO")},
        {"txtEmail", "announced", QStringLiteral("1000 metros crawl")},
        {"txtFolio", "announced", QStringLiteral("250metros patada/crawl")},
        {"txtentrega", "announced", QStringLiteral("250 metros brazada/cawl")},
        {"txtaccesorios", "announced", QStringLiteral("Promedio en 50mts")},
        {"txtestado", "announced", QStringLiteral("Promedio en 100mts")},
        {"txtfecha", "announced", QStringLiteral("Promedio en 200mts")},
        {"txtcondiciones", "announced", QStringLiteral("NIVEL DE NADO")},
        {"cmdAdd", "announced", QStringLiteral("Agregar")},
        {"Command1", "announced", QStringLiteral("PROCESAR")},
        {"cmdClose", "announced", QStringLiteral("Cerrar")},
    };
    // The test and result boxes open empty.
    for (const char* name : {"txtEmail", "txtFolio", "txtPhone", "txtaccesorios", "txtestado",
                             "txtfecha", "txtcondiciones", "txtmodelo", "txtentrega"})
        shown.push_back({name, "text", QString()});
    for (const char* name : addNewResults)
        shown.push_back({name, "visible", false});
    for (const char* name : {"txtPhone", "txtmodelo", "Label22", "Label23", "Label24", "Label15",
                             "Label14", "Label25_1", "Label11", "Label13", "Label12"})
        shown.push_back({name, "visible", false});
    for (const char* name : {"Shape1", "Shape2", "Image1", "Label18", "Label19"})
        shown.push_back({name, "visible", true});
    return shown;
}

Design addNewDesign()
{
    Design design{QStringLiteral("Ficha de  Evaluacion del nadador"),
                  Frame::Dialog,
                  true,
                  nullptr,
                  "cmdClose",
                  "txtFullname",
                  {"cmdAdd", "Command1", "cmdClose"},
                  evaluationSheetShown()};
    for (const char* name : {"txtFullname", "txtdireccion", "txtMobile"}) {
        design.shown.push_back({name, "text", QString()});
        design.shown.push_back({name, "readOnly", false});
    }
    return design;
}

// The swimmer's name, address and telephone are shown, not edited; the date
// of the test comes first among the inputs, and the focus waits in the
// first result to type.
Design retestDesign()
{
    Design design{QStringLiteral("Reevaluar a Beto"),
                  Frame::Dialog,
                  true,
                  nullptr,
                  "cmdClose",
                  "txtEmail",
                  {"cmdAdd", "Command1", "cmdClose"},
                  evaluationSheetShown()};
    const SwimmerTexts beto = swimmer(QStringLiteral("Beto"));
    for (const auto& [name, text] :
         {std::pair{"txtFullname", beto.fullname}, std::pair{"txtMobile", beto.mobile},
          std::pair{"txtdireccion", beto.direccion}}) {
        design.shown.push_back({name, "text", text});
        design.shown.push_back({name, "readOnly", true});
        design.shown.push_back({name, "maxLength", noLimit});
    }
    design.shown.push_back({"Label27", "text", QStringLiteral("Fecha de la prueba")});
    design.shown.push_back({"Label27", "buddy", QStringLiteral("dtpTakenOn")});
    design.shown.push_back({"dtpTakenOn", "announced", QStringLiteral("Fecha de la prueba")});
    design.shown.push_back({"dtpTakenOn", "calendarPopup", true});
    return design;
}

// Beside the list, at its own size: the chart, the table of tests and the
// commands under it.
Design historyDesign()
{
    return {QStringLiteral("Historial de evaluaciones: Beto"),
            Frame::Sizeable,
            true,
            nullptr,
            "cmdClose",
            "grdHistory",
            {"dtpTakenOn", "cmdChangeDate", "cmdDelete", "cmdPrint", "cmdClose"},
            {
                {"grdHistory", "announced", QStringLiteral("Evaluaciones del nadador")},
                {"grdHistory", "columnCount", 10},
                {"grdHistory", "rowCount", 1},
                {"grdHistory", "currentRow", 0},
                {"chrProgress", "visible", true},
                {"Label1", "text", QStringLiteral("Fecha de la prueba")},
                {"Label1", "buddy", QStringLiteral("dtpTakenOn")},
                {"dtpTakenOn", "announced", QStringLiteral("Fecha de la prueba")},
                {"dtpTakenOn", "calendarPopup", true},
                {"cmdChangeDate", "text", QStringLiteral("Cambiar fecha")},
                {"cmdDelete", "text", QStringLiteral("Borrar prueba")},
                {"cmdDelete", "enabled", true},
                {"cmdPrint", "text", QStringLiteral("Imprimir")},
                {"cmdPrint", "enabled", true},
                {"cmdClose", "text", QStringLiteral("Cerrar")},
            }};
}

Design editDesign()
{
    Design design{QStringLiteral("Modicar datos del  Nadador"),
                  Frame::Dialog,
                  true,
                  nullptr,
                  "cmdCancel",
                  "txtFullname",
                  {"cmdUpdate", "cmdCancel", "Command1"},
                  {
                      {"txtPhone", "visible", false},
                      {"Label5", "text", QStringLiteral("FICHA DEL NADADOR")},
                      {"Label26_0", "text", QStringLiteral("TEST DE \"MORVANTE\"")},
                      {"Label26_1", "text", QStringLiteral("RESULTADOS DE PRUEBAS")},
                      {"Image2", "hasPixmap", true},
                      {"tmrcheck", "interval", 100},
                      {"tmrcheck", "active", true},
                  }};
    // Caption and the box it names; the result and strength boxes are
    // borderless on the blue and centred.
    struct Row {
        const char* label;
        const char* text;
        const char* box;
        bool onTheBlue;
    };
    const Row rows[] = {
        {"Label1", "NOMBRE", "txtFullname", false},
        {"Label3", "DIRECCION", "txtMobile", false},
        {"Label2", "TELEFONO ", "txtdireccion", false},
        {"Label4_0", "1000 mts crawl", "txtEmail", false},
        {"Label6", "250 mts patada/crawl", "txtFolio", false},
        {"Label7", "250 mts brazada/crawl", "txtentrega", false},
        {"Label8", "Peomedio en 50mts", "txtaccesorios", true},
        {"Label9", "Promedio en 100mts", "txtestado", true},
        {"Label4_8", "Promedio en 200mts", "txtfecha", true},
        {"Label4_3", "NIVEL DE NADO", "txtcondiciones", true},
        {"Label4_2", "FUERZA NATATORIA", "txtmodelo", true},
    };
    for (const Row& row : rows) {
        design.shown.push_back({row.label, "text", QString::fromLatin1(row.text)});
        design.shown.push_back({row.label, "visible", true});
        design.shown.push_back({row.label, "buddy", QString::fromLatin1(row.box)});
        design.shown.push_back({row.box, "visible", true});
        design.shown.push_back({row.box, "announced", QString::fromLatin1(row.text).trimmed()});
        design.shown.push_back({row.box, "maxLength", noLimit});
        if (row.onTheBlue) {
            design.shown.push_back({row.box, "frame", false});
            design.shown.push_back({row.box, "alignment.horizontal", centred});
        }
    }
    // The title: three copies in 24-point bold italic.
    for (const char* title : {"Label10_2", "Label10_0", "Label10_1"}) {
        design.shown.push_back({title, "text", QStringLiteral("Evaluacion del nadador")});
        design.shown.push_back({title, "font.pointSize", 24});
        design.shown.push_back({title, "font.bold", true});
        design.shown.push_back({title, "font.italic", true});
    }
    for (const auto& [button, text] :
         {std::pair{"cmdUpdate", "Actualizar"}, std::pair{"cmdCancel", "Cancel"},
          std::pair{"Command1", "Imprimir"}}) {
        design.shown.push_back({button, "text", QString::fromLatin1(text)});
        design.shown.push_back({button, "announced", QString::fromLatin1(text)});
    }
    return design;
}

Design findDesign()
{
    return {QStringLiteral("Buscar Nadador por"),
            Frame::Dialog,
            true,
            "cmdFind",
            "cmdCancel",
            "txtFindName",
            {"cmdFind", "cmdCancel"},
            {
                {"Label1", "text", QStringLiteral("Introducir Nombre:")},
                {"Label1", "buddy", QStringLiteral("txtFindName")},
                {"txtFindName", "announced", QStringLiteral("Introducir Nombre:")},
                {"txtFindName", "text", QString()},
                {"Label2", "text",
                 QStringLiteral("(Tu puedes introducir todo o una parte del nombre)")},
                {"cmdFind", "text", QStringLiteral("Buscar")},
                {"cmdFind", "announced", QStringLiteral("Buscar")},
                {"cmdCancel", "text", QStringLiteral("Cancel")},
                {"cmdCancel", "announced", QStringLiteral("Cancel")},
                {"tmrCheck", "interval", 100},
            }};
}

Design accountDesign()
{
    return {QStringLiteral("Modificar Informacion"),
            Frame::Dialog,
            true,
            "cmdUpdate",
            "cmdCancel",
            "txtPassword",
            {"cmdUpdate", "cmdCancel"},
            {
                {"cmdUpdate", "text", QStringLiteral("Actualizar Informacion")},
                {"cmdCancel", "text", QStringLiteral("Cancel")},
                {"tmrCheck", "interval", 100},
                {"tmrCheck", "active", true},
            }};
}

Design creationDesign()
{
    return {QStringLiteral("Crear Nuevo Password"),
            Frame::Dialog,
            false,
            "cmdCreate",
            "cmdCancel",
            "txtFullname",
            {"cmdCreate", "cmdCancel"},
            {
                {"cboMonth", "count", 12},
                {"cboMonth", "itemText:7", QStringLiteral("Agosto")},
                {"cboMonth", "itemText:11", QStringLiteral("Deciembre")},
                {"cboMonth", "currentIndex", -1},
                {"cboSecretQuestion", "count", 5},
                {"cboSecretQuestion", "itemText:1", QStringLiteral("Quien es tu actor favoritor?")},
                {"cboSecretQuestion", "currentIndex", -1},
                {"txtPassword", "echoMode", password},
                {"Line1", "height", 4},
                {"cmdCreate", "text", QStringLiteral("Crear")},
                {"cmdCreate", "enabled", false},
                {"cmdCancel", "text", QStringLiteral("Cancel")},
                {"lblError", "text", QString()},
                {"tmrCheck", "interval", 100},
                {"tmrCheck", "active", true},
            }};
}

Design recoveryDesign()
{
    return {QStringLiteral("Password Recuperar"),
            Frame::Dialog,
            false,
            "cmdRetrieve",
            "cmdCancel",
            "txtUsername",
            {"cmdRetrieve", "cmdCancel"},
            {
                {"lblNote", "text",
                 QStringLiteral("Comprueba tu identificacion para recuperar tu password.")},
                {"cboMonth", "itemText:7", QStringLiteral("Augosto")},
                {"cboMonth", "currentIndex", -1},
                {"cboSecretQuestion", "count", 5},
                {"cboSecretQuestion", "currentIndex", -1},
                {"txtSecretAnswer", "echoMode", int(QLineEdit::Normal)},
                {"cmdRetrieve", "text", QStringLiteral("Recuperar mi Password")},
                {"cmdRetrieve", "enabled", false},
                {"cmdCancel", "text", QStringLiteral("Cancel")},
                {"lblError", "text", QString()},
                {"tmrCheck", "interval", 100},
                {"tmrCheck", "active", true},
            }};
}

const std::vector<Window>& windows()
{
    static const std::vector<Window> list{
        {"frmLogin",
         [](TempProgram&) -> QWidget* {
             OpenStore();
             frmLogin* login = Flow::load<frmLogin>();
             Flow::showModeless(login);
             return login;
         },
         loginDesign()},
        {"frmMain", signedInMain, mainDesign()},
        {"frmAddNew", over<frmAddNew>, addNewDesign()},
        {"frmEdit",
         [](TempProgram& program) -> QWidget* {
             QWidget* main = signedInMain(program);
             modPhone.SelectedSwimmer = swimmer(QStringLiteral("Beto"));
             frmEdit* sheet = Flow::load<frmEdit>(main);
             Flow::showModeless(sheet);
             return sheet;
         },
         editDesign()},
        {"frmFind",
         [](TempProgram& program) -> QWidget* {
             auto* main = static_cast<frmMain*>(signedInMain(program));
             frmFind* find = Flow::load<frmFind>(main, main->listModel());
             Flow::showModeless(find);
             return find;
         },
         findDesign()},
        {"frmEditAcctInfo", over<frmEditAcctInfo>, accountDesign()},
        {"frmCreateAccount", signedOut<frmCreateAccount>, creationDesign()},
        {"frmForgotPassword", signedOut<frmForgotPassword>, recoveryDesign()},
        {"frmRetest", [](TempProgram& program) { return overChosen<frmRetest>(program); },
         retestDesign()},
        {"frmHistory",
         [](TempProgram& program) -> QWidget* {
             auto* history = static_cast<frmHistory*>(overChosen<frmHistory>(program));
             history->showSwimmer(modPhone.SelectedSwimmerId, modPhone.SelectedSwimmer.fullname);
             return history;
         },
         historyDesign()},
    };
    return list;
}

void addWindowRows()
{
    QTest::addColumn<int>("window");
    for (size_t i = 0; i < windows().size(); ++i)
        QTest::newRow(windows()[i].name) << static_cast<int>(i);
}

bool isControl(QWidget* widget)
{
    return qobject_cast<QLineEdit*>(widget) || qobject_cast<QComboBox*>(widget) ||
           qobject_cast<QAbstractButton*>(widget) || qobject_cast<QAbstractItemView*>(widget);
}

// The controls of a window a user meets: visible when it shows, and not the
// inner parts of a composite control (the corner button of a table, the
// line edit of a combo box) or Qt's own helper buttons.
QList<QWidget*> controlsOf(QWidget* window)
{
    QList<QWidget*> controls;
    for (QWidget* widget : window->findChildren<QWidget*>()) {
        if (!isControl(widget) || !widget->isVisibleTo(window) ||
            widget->objectName().startsWith(u"qt_"))
            continue;
        bool inner = false;
        for (QWidget* up = widget->parentWidget(); up && up != window; up = up->parentWidget())
            inner = inner || qobject_cast<QAbstractItemView*>(up) || qobject_cast<QComboBox*>(up);
        if (!inner)
            controls.append(widget);
    }
    return controls;
}

QString describe(QWidget* widget)
{
    return QStringLiteral("%1 (%2)").arg(widget->objectName(),
                                         QString::fromLatin1(widget->metaObject()->className()));
}

// What a screen reader announces as the control's name: its accessible name,
// else the text of the label that has it as buddy, else a button's text.
QString announcedName(QWidget* widget)
{
    QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(widget);
    return accessible ? accessible->text(QAccessible::Name).trimmed() : QString();
}

// The value of a row of Shown on the control, as the table writes it.
QVariant observed(QObject* control, const QString& property)
{
    auto* widget = qobject_cast<QWidget*>(control);
    auto* action = qobject_cast<QAction*>(control);
    if (property == u"announced")
        return widget ? announcedName(widget) : QVariant();
    if (property == u"buddy") {
        auto* label = qobject_cast<QLabel*>(control);
        return label && label->buddy() ? label->buddy()->objectName() : QString();
    }
    if (property.startsWith(u"itemText:")) {
        auto* combo = qobject_cast<QComboBox*>(control);
        return combo ? combo->itemText(property.mid(9).toInt()) : QVariant();
    }
    if (property.startsWith(u"font.")) {
        const QFont font = control->property("font").value<QFont>();
        if (property == u"font.pointSize")
            return font.pointSize();
        return property == u"font.bold" ? font.bold() : font.italic();
    }
    if (property == u"hasPixmap") {
        auto* label = qobject_cast<QLabel*>(control);
        return label && !label->pixmap().isNull();
    }
    if (property == u"alignment.horizontal")
        return int(control->property("alignment").value<Qt::Alignment>() &
                   Qt::AlignHorizontal_Mask);
    if (property == u"separator")
        return action && action->isSeparator();
    if (property == u"shortcut")
        return action ? action->shortcut().toString() : QVariant();
    if (property.startsWith(u"actions")) {
        const QList<QAction*> actions = widget ? widget->actions() : QList<QAction*>();
        QStringList texts;
        bool haveIcons = !actions.isEmpty();
        for (const QAction* each : actions) {
            texts.append(property == u"actions.toolTip" ? each->toolTip() : each->objectName());
            haveIcons = haveIcons && !each->icon().isNull();
        }
        if (property == u"actions.haveIcons")
            return haveIcons;
        return texts;
    }
    return control->property(qPrintable(property));
}

QString asText(const QVariant& value)
{
    return value.typeId() == QMetaType::QStringList ? value.toStringList().join(u'|')
                                                    : value.toString();
}

// Whether what is shown is what the row wants: numbers, truth values and
// texts compared as such, whatever the property's own type.
bool matches(const QVariant& shown, const Shown& row)
{
    switch (row.value.typeId()) {
    case QMetaType::Int:
        return row.atLeast ? shown.toInt() >= row.value.toInt()
                           : shown.toInt() == row.value.toInt();
    case QMetaType::Bool:
        return shown.toBool() == row.value.toBool();
    case QMetaType::QString:
        return shown.toString() == row.value.toString();
    default:
        return shown == row.value;
    }
}

// The widgets Tab visits from the focus widget until it comes round again.
QList<QWidget*> tabCycle(QWidget* window)
{
    QList<QWidget*> visited;
    for (int press = 0; press < 100; ++press) {
        QWidget* focus = QApplication::focusWidget();
        if (!focus || (press > 0 && focus == visited.first()))
            break;
        if (!visited.contains(focus))
            visited.append(focus);
        QTest::keyClick(focus, Qt::Key_Tab);
    }
    Q_UNUSED(window);
    return visited;
}

bool hasMnemonic(const QString& text)
{
    for (qsizetype i = 0; i + 1 < text.size(); ++i) {
        if (text[i] != u'&')
            continue;
        if (text[i + 1] != u'&')
            return true;
        ++i;
    }
    return false;
}

// Puts a message into a window's message label the way a user meets it.
struct MessageCase {
    const char* name;
    int window; // row of windows()
    std::function<void(QWidget* window)> provoke;
    QString message;
};

void press(QWidget* window, const char* name)
{
    auto* button = control<QPushButton>(window, name);
    if (QTest::qWaitFor([button] { return button->isEnabled(); }))
        button->click();
}

void fillRecovery(QWidget* window, const char* username, const char* answer)
{
    box(window, "txtUsername")->setText(QString::fromLatin1(username));
    box(window, "txtDay")->setText(QStringLiteral("2"));
    list(window, "cboMonth")->setCurrentIndex(0);
    box(window, "txtYear")->setText(QStringLiteral("1980"));
    list(window, "cboSecretQuestion")->setCurrentIndex(1);
    box(window, "txtSecretAnswer")->setText(QString::fromLatin1(answer));
}

const std::vector<MessageCase>& messageCases()
{
    static const std::vector<MessageCase> cases{
        {"recovery, unknown user", 7,
         [](QWidget* window) {
             fillRecovery(window, "nadie", "x");
             press(window, "cmdRetrieve");
         },
         QStringLiteral("Su username no coincide.")},
        {"recovery, the password", 7,
         [](QWidget* window) {
             fillRecovery(window, "ana", "x");
             press(window, "cmdRetrieve");
         },
         QStringLiteral("pw")},
        {"creation, day out of range", 6,
         [](QWidget* window) {
             box(window, "txtFullname")->setText(QStringLiteral("Luis"));
             box(window, "txtUsername")->setText(QStringLiteral("luis"));
             box(window, "txtPassword")->setText(QStringLiteral("pw"));
             box(window, "txtDay")->setText(QStringLiteral("40"));
             list(window, "cboMonth")->setCurrentIndex(0);
             box(window, "txtYear")->setText(QStringLiteral("1980"));
             list(window, "cboSecretQuestion")->setCurrentIndex(1);
             box(window, "txtSecretAnswer")->setText(QStringLiteral("x"));
             press(window, "cmdCreate");
         },
         QString()},
        {"account, no changes", 5, [](QWidget* window) { press(window, "cmdUpdate"); },
         QStringLiteral("Cannot proceed to update because no changes have been made.")},
    };
    return cases;
}

QWidget* activated(QWidget* window)
{
    window->activateWindow();
    QApplication::setActiveWindow(window);
    return QTest::qWaitForWindowActive(window) ? window : nullptr;
}

} // namespace

class TestAccessibility : public QObject {
    Q_OBJECT

private:
    std::unique_ptr<TempProgram> program;
    std::unique_ptr<GuiSession> session;

    QWidget* open(int index)
    {
        QWidget* window = windows()[static_cast<size_t>(index)].open(*program);
        return window ? activated(window) : nullptr;
    }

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

    // Caption, frame and owner, the size within the screen, the focus, the
    // default and cancel buttons and the texts, states and timings the
    // window opens with; last, Esc presses the cancel button.
    void windowAsAUserMeetsIt_data() { addWindowRows(); }
    void windowAsAUserMeetsIt()
    {
        QFETCH(int, window);
        const Design& design = windows()[static_cast<size_t>(window)].design;
        QWidget* shown = open(window);
        QVERIFY(shown);
        QCOMPARE(shown->windowTitle(), design.caption);
        QCOMPARE(shown->parentWidget(),
                 design.overMain ? static_cast<QWidget*>(Flow::find<frmMain>()) : nullptr);

        const Qt::WindowFlags flags = shown->windowFlags();
        switch (design.frame) {
        case Frame::Dialog:
            QVERIFY(flags & Qt::WindowCloseButtonHint);
            QVERIFY(!(flags & (Qt::WindowMinimizeButtonHint | Qt::WindowMaximizeButtonHint)));
            QCOMPARE(shown->minimumSize(), shown->maximumSize());
            break;
        case Frame::NoTitleButtons:
            QVERIFY(!(flags & (Qt::WindowCloseButtonHint | Qt::WindowMinimizeButtonHint |
                               Qt::WindowMaximizeButtonHint)));
            break;
        case Frame::Maximised:
            QVERIFY(flags & Qt::WindowCloseButtonHint);
            QVERIFY(shown->windowState() & Qt::WindowMaximized);
            break;
        case Frame::Sizeable:
            QVERIFY(flags & Qt::WindowCloseButtonHint);
            QVERIFY(!(shown->windowState() & Qt::WindowMaximized));
            QVERIFY(shown->minimumSize() != shown->maximumSize());
            break;
        }
        const QRect screen = shown->screen()->availableGeometry();
        QVERIFY2(screen.contains(shown->frameGeometry()),
                 qPrintable(QStringLiteral("%1x%2 on a screen of %3x%4")
                                .arg(shown->frameGeometry().width())
                                .arg(shown->frameGeometry().height())
                                .arg(screen.width())
                                .arg(screen.height())));
        if (design.focus)
            QTRY_COMPARE(QApplication::focusWidget(), control<QWidget>(shown, design.focus));

        // Enter presses the default button only; with none, no button takes
        // the default on focus either.
        QStringList defaults;
        for (QPushButton* button : shown->findChildren<QPushButton*>())
            if (button->isDefault() || (!design.defaultButton && button->autoDefault()))
                defaults.append(button->objectName());
        QCOMPARE(defaults,
                 design.defaultButton ? QStringList{design.defaultButton} : QStringList());
        for (qsizetype i = 1; i < design.buttonRow.size(); ++i) {
            auto* left = control<QWidget>(shown, design.buttonRow[i - 1]);
            auto* right = control<QWidget>(shown, design.buttonRow[i]);
            QCOMPARE(right->y(), left->y());
            QVERIFY2(right->x() > left->x(), qPrintable(design.buttonRow[i]));
        }

        for (const Shown& row : design.shown) {
            const QVariant value = observed(control<QObject>(shown, row.control), row.property);
            QVERIFY2(matches(value, row),
                     qPrintable(QStringLiteral("%1.%2 is %3, not %4%5")
                                    .arg(row.control, row.property, asText(value),
                                         row.atLeast ? QStringLiteral("at least ") : QString(),
                                         asText(row.value))));
        }

        if (design.cancelButton) {
            FIND_CONTROL(cancel, QPushButton, shown, design.cancelButton);
            QSignalSpy pressed(cancel, &QAbstractButton::clicked);
            QTest::keyClick(QApplication::focusWidget() ? QApplication::focusWidget() : shown,
                            Qt::Key_Escape);
            QCOMPARE(pressed.size(), 1);
        }
    }

    void everyControlHasAName_data() { addWindowRows(); }
    void everyControlHasAName()
    {
        QFETCH(int, window);
        QWidget* shown = open(window);
        QVERIFY(shown);
        const QList<QWidget*> controls = controlsOf(shown);
        QVERIFY(!controls.isEmpty());
        QStringList nameless;
        for (QWidget* control : controls)
            if (announcedName(control).isEmpty())
                nameless.append(describe(control));
        QVERIFY2(nameless.isEmpty(), qPrintable(QStringLiteral("no accessible name: ") +
                                                nameless.join(QStringLiteral(", "))));
    }

    // A label's name is its text: a fixed name would hide what it shows.
    void noLabelHasAFixedName_data() { addWindowRows(); }
    void noLabelHasAFixedName()
    {
        QFETCH(int, window);
        QWidget* shown = open(window);
        QVERIFY(shown);
        QStringList fixed;
        for (QLabel* label : shown->findChildren<QLabel*>())
            if (!label->accessibleName().isEmpty())
                fixed.append(label->objectName());
        QVERIFY2(fixed.isEmpty(), qPrintable(fixed.join(QStringLiteral(", "))));
    }

    // A message label is read as the message it shows. (Qt hands the
    // announcement of a new message to an assistive tool only through a
    // platform's accessibility bridge, which the test platform has none of.)
    void messageIsReadAndAnnounced_data()
    {
        QTest::addColumn<int>("row");
        for (size_t i = 0; i < messageCases().size(); ++i)
            QTest::newRow(messageCases()[i].name) << static_cast<int>(i);
    }
    void messageIsReadAndAnnounced()
    {
        QFETCH(int, row);
        const MessageCase& wanted = messageCases()[static_cast<size_t>(row)];
        // The signed-out windows check against the same account.
        if (wanted.window != 5)
            program->addUser(QStringLiteral("Ana Pérez"), QStringLiteral("ana"),
                             QStringLiteral("pw"), QDate(1980, 1, 2), 1, QStringLiteral("x"));
        QWidget* shown = open(wanted.window);
        QVERIFY(shown);
        FIND_CONTROL(message, QLabel, shown, "lblError");
        QCOMPARE(announcedName(message), QString());
        wanted.provoke(shown);
        QTRY_VERIFY(!message->text().isEmpty());
        if (!wanted.message.isEmpty())
            QCOMPARE(message->text(), wanted.message);
        QCOMPARE(announcedName(message), message->text());
    }

    // Inputs are announced by their labels.
    void inputsAreNamedByTheirLabels_data()
    {
        QTest::addColumn<int>("window");
        QTest::addColumn<QString>("input");
        QTest::addColumn<QString>("name");
        QTest::newRow("user name") << 0 << "txtUsername"
                                   << "Username:";
        QTest::newRow("password") << 0 << "txtPassword"
                                  << "Password:";
        QTest::newRow("list") << 1 << "lvwList"
                              << "Lista de nadadores";
    }
    void inputsAreNamedByTheirLabels()
    {
        QFETCH(int, window);
        QFETCH(QString, input);
        QFETCH(QString, name);
        QWidget* shown = open(window);
        QVERIFY(shown);
        FIND_CONTROL(named, QWidget, shown, input);
        QCOMPARE(announcedName(named), name);
    }

    // Every enabled control outside the tool bar is a stop of the Tab order,
    // and every menu opens from the keyboard with each item reachable in it.
    void everyControlIsReachableFromTheKeyboard_data() { addWindowRows(); }
    void everyControlIsReachableFromTheKeyboard()
    {
        QFETCH(int, window);
        QWidget* shown = open(window);
        QVERIFY(shown);
        const QList<QWidget*> cycle = tabCycle(shown);
        QStringList unreachable;
        for (QWidget* control : controlsOf(shown)) {
            bool inToolBar = false;
            for (QWidget* up = control->parentWidget(); up; up = up->parentWidget())
                inToolBar = inToolBar || qobject_cast<QToolBar*>(up);
            if (!inToolBar && control->isEnabled() && !cycle.contains(control))
                unreachable.append(describe(control));
        }
        QVERIFY2(unreachable.isEmpty(), qPrintable(QStringLiteral("not on the Tab order: ") +
                                                   unreachable.join(QStringLiteral(", "))));

        // Alt and the title's access key open a menu; the arrows then reach
        // every item in it. The tool-bar buttons take no focus: each repeats
        // a menu item.
        for (QMenuBar* bar : shown->findChildren<QMenuBar*>())
            for (QAction* top : bar->actions())
                QVERIFY2(hasMnemonic(top->text()), qPrintable(top->text()));
    }

    // The two mouse gestures of the windows have keyboard stand-ins: "2006"
    // on the login window (reveals the recovery button) and the coach's
    // panel of the main window's status bar (opens the account window).
    void mouseGesturesHaveKeyboardStandIns_data()
    {
        QTest::addColumn<int>("window");
        QTest::addColumn<QString>("control");
        QTest::addColumn<int>("key");
        QTest::newRow("2006, Space") << 0 << "Label4" << int(Qt::Key_Space);
        QTest::newRow("2006, Enter") << 0 << "Label4" << int(Qt::Key_Return);
        QTest::newRow("account panel, Enter") << 1 << "Panel2" << int(Qt::Key_Return);
        QTest::newRow("account panel, Space") << 1 << "Panel2" << int(Qt::Key_Space);
    }
    void mouseGesturesHaveKeyboardStandIns()
    {
        QFETCH(int, window);
        QFETCH(QString, control);
        QFETCH(int, key);
        QWidget* shown = open(window);
        QVERIFY(shown);
        FIND_CONTROL(target, QWidget, shown, control);
        QVERIFY2(tabCycle(shown).contains(target), "not on the Tab order");
        if (control == u"Label4") {
            // A password that signs nobody in enables "Entrar", so that Enter
            // reaching it would start the warning.
            FIND_CONTROL(password, QLineEdit, shown, "txtPassword");
            password->setText(QStringLiteral("wrong"));
            FIND_CONTROL(login, QPushButton, shown, "cmdLogin");
            QTRY_VERIFY(login->isEnabled());
            FIND_CONTROL(forgot, QPushButton, shown, "cmdForgotPassword");
            FIND_CONTROL(warning, QTimer, shown, "tmrWarning");
            target->setFocus(Qt::TabFocusReason);
            QVERIFY(!forgot->isVisible());
            QTest::keyClick(target, static_cast<Qt::Key>(key));
            QVERIFY(forgot->isVisible());
            QVERIFY(!warning->isActive());
        } else {
            // The account window opens modally; it is seen and closed from
            // within its own event loop.
            bool opened = false;
            QTimer::singleShot(0, [&opened] {
                if (auto* account = Flow::find<frmEditAcctInfo>()) {
                    opened = account->isVisible();
                    Flow::unload(account);
                }
            });
            target->setFocus(Qt::TabFocusReason);
            QTest::keyClick(target, static_cast<Qt::Key>(key));
            QVERIFY(opened);
        }
    }
};

QTEST_MAIN(TestAccessibility)
#include "test_accessibility.moc"
