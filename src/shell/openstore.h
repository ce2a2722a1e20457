// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// Opens the store the settings name into modPhone.DbConnection, with the
// fatal path as its failure handler. A missing setting or an engine failure
// goes to the fatal path; returns false only when a replaced fatal handler
// returned.
bool OpenStore();
// Closes and releases modPhone.DbConnection if it is open.
void CloseStore();
