/*
 * Reads the connection settings, opens the database with them and hands the store to
 * modPhone.DbConnection only once it has opened; closing ends the connection first and then
 * empties that pointer.
 */
#include "store/openstore.h"

#include "shell/fatal.h"
#include "shell/modphone.h"
#include "store/settings.h"

bool OpenStore()
{
    QString error;
    const auto settings = Settings::readConnection(&error);
    if (!settings) {
        fatalError(error);
        return false;
    }
    auto store = Store::open(settings->databasePath, settings->password, &error);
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
