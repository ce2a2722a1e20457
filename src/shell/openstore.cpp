// SPDX-License-Identifier: GPL-3.0-or-later
#include "shell/openstore.h"

#include "shell/fatal.h"
#include "shell/messagebox.h"
#include "shell/modphone.h"
#include "shell/upgradeprogress.h"
#include "store/storefactory.h"

#include <QApplication>
#include <QWidget>

namespace {

SaveAttempt* innermost = nullptr;
int testDeadlineMs = 0;

} // namespace

// Outside a window's save, a failure that wrote nothing still ends the
// program: a sign-in or a list that cannot be read has nothing to keep.
void noteNothingWritten(const QString& description)
{
    if (!innermost) {
        fatalError(description);
        return;
    }
    innermost->m_why = description;
}

bool OpenStore()
{
    QString error;
    // An old file is upgraded here; a window says so when that takes long.
    UpgradeProgress progress;
    StoreOptions options;
    options.upgrade = progress.hooks();
    options.onNothingWritten = noteNothingWritten;
    options.onRefused = [](const QString& message) {
        MessageBox::show(QApplication::activeWindow(), message, MessageBox::Warning, MessageBox::Ok,
                         QStringLiteral("Zelvora"));
    };
    if (testDeadlineMs > 0)
        options.serverDeadlineMs = testDeadlineMs;
    auto store = StoreFactory::openForSession(&error, fatalError, options);
    if (!store) {
        fatalError(error);
        return false;
    }
    modPhone.DbConnection = std::move(store);
    return true;
}

void CloseStore()
{
    if (modPhone.DbConnection && modPhone.DbConnection->isOpen())
        modPhone.DbConnection->close();
    modPhone.DbConnection.reset();
}

SaveAttempt::SaveAttempt() : m_outer(innermost) { innermost = this; }

SaveAttempt::~SaveAttempt() { innermost = m_outer; }

void SaveAttempt::explain(QWidget* window, const QString& button) const
{
    MessageBox::show(window,
                     m_why + QStringLiteral("\n\nLos datos siguen en la ventana: puede pulsar "
                                            "%1 de nuevo o cerrarla.")
                                 .arg(button),
                     MessageBox::Warning, MessageBox::Ok,
                     window ? window->windowTitle() : QStringLiteral("Zelvora"));
}

namespace OpenStoreTesting {
void setServerDeadlineMs(int ms) { testDeadlineMs = ms; }
} // namespace OpenStoreTesting
