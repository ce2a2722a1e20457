#pragma once

// Opens the connection from the settings into modPhone.DbConnection. A missing
// setting or an engine failure goes to the fatal path; returns false only when
// a replaced fatal handler returned.
bool OpenStore();
// Closes and releases modPhone.DbConnection if it is open.
void CloseStore();
