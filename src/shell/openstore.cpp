// SPDX-License-Identifier: GPL-3.0-or-later
#include "shell/openstore.h"

#include "shell/fatal.h"
#include "shell/modphone.h"
#include "shell/upgradeprogress.h"
#include "store/storefactory.h"

bool OpenStore()
{
    QString error;
    // An old file is upgraded here; a window says so when that takes long.
    UpgradeProgress progress;
    auto store = StoreFactory::openForSession(&error, fatalError, progress.hooks());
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
