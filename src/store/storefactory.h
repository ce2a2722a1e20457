// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "store/settings.h"
#include "store/store.h"

#include <QString>

#include <memory>

// Opens the store the settings name: the PostgreSQL server of DatabaseServer
// when it is set, otherwise the encrypted file. The callers do not depend on
// which store they get.
namespace StoreFactory {

// The store connection names: its server, or else the file at its
// databasePath under its password. On failure returns null and sets *error; failures of later
// operations go to onFailure.
std::unique_ptr<Store> open(const Settings::Connection& connection, QString* error,
                            StoreFailure onFailure, const StoreOptions& options = {});

// The store for a session of the program, from the settings file. Besides
// open's refusals, a disk too full for a session's first save is refused at
// the start, and a refusal says so when a change of the database password
// was interrupted.
std::unique_ptr<Store> openForSession(QString* error, StoreFailure onFailure);

} // namespace StoreFactory
