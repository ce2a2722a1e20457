// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "store/records.h"
#include "store/store.h"

#include <memory>

// The state every window shares. It is touched only from the user-interface
// thread, so it needs no locks. The result a store operation works on is the
// store's own business and lives inside it (FileStore::recordset).
struct ModPhone {
    // The open connection, from the load of the login window to the unload of
    // the main window.
    std::unique_ptr<Store> DbConnection;
    // The swimmer whose list row was chosen last; 0 when none is. Each
    // reload of the list refreshes its texts and the version its row was
    // read with, or forgets it when the coach no longer has it.
    qint32 SelectedSwimmerId = 0;
    SwimmerTexts SelectedSwimmer;
    qint64 SelectedSwimmerVersion = SwimmerRecord::firstVersion;
    // The signed-in account; 0 and empty when nobody is signed in.
    qint32 CurrentUserId = 0;
    QString CurrentUserName;
};

inline ModPhone modPhone;
