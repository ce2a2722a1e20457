// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstdio>

class Store;

// Fills a new database with a demo account "Administrador", whose password
// and secret answer are made at random and printed once to out, and a
// handful of swimmers with 3 to 8 dated tests each over the year up to
// today (Clock). Returns false when the account exists.
bool addDemoData(Store& store, std::FILE* out);
