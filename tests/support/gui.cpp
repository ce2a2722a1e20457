// SPDX-License-Identifier: GPL-3.0-or-later
#include "gui.h"

#include "app/controller.h"
#include "register/frmmain.h"
#include "shell/clock.h"
#include "shell/filedialog.h"
#include "shell/flow.h"
#include "shell/formhelpers.h"
#include "shell/messagebox.h"
#include "shell/modphone.h"
#include "shell/openstore.h"
#include "shell/printing.h"
#include "store/outputfile.h"

#include <QComboBox>
#include <QCoreApplication>
#include <QLineEdit>
#include <QSettings>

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
    OutputFile::Testing::setSync({});
    FormHelpers::Testing::pollAtOnce(false);
    OpenStoreTesting::setServerDeadlineMs(0);
    QLocale::setDefault(locale);
}

GuiSession::GuiSession(const QLocale& locale) : m_seams(locale)
{
    if (!m_settings.isValid())
        qFatal("GuiSession: no temporary folder for the settings");
    for (QSettings::Format format : {QSettings::NativeFormat, QSettings::IniFormat})
        QSettings::setPath(format, QSettings::UserScope, m_settings.path());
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

namespace detail {

void missingControl(const QObject* window, const QString& name, const char* type,
                    const std::source_location& where)
{
    QString in = QStringLiteral("no window");
    if (window) {
        in = QString::fromLatin1(window->metaObject()->className());
        if (const auto* widget = qobject_cast<const QWidget*>(window);
            widget && !widget->window()->windowTitle().isEmpty())
            in += QStringLiteral(" \"%1\"").arg(widget->window()->windowTitle());
    }
    const QString message =
        QStringLiteral("missing control %1 (%2) in %3").arg(name, QString::fromLatin1(type), in);
    QTest::qFail(qPrintable(message), where.file_name(), static_cast<int>(where.line()));
}

} // namespace detail

QLineEdit* box(const QWidget* window, const QString& name, const std::source_location& where)
{
    return control<QLineEdit>(window, name, where);
}

QComboBox* list(const QWidget* window, const QString& name, const std::source_location& where)
{
    return control<QComboBox>(window, name, where);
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
