// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// Tables of cases that every store must pass, for the _data() functions of
// the store tests. Each adds its columns and rows to the running test's
// table.
namespace ZelvoraTest {

// The hostile texts every store must keep exactly: quotes, semicolons, the
// LIKE wildcards, control characters, very long texts, right-to-left and
// combining characters. Column: QString text.
void addHostileTextRows();

// User names that must or must not match ignoring letter case: every
// alphabet folds its capitals, accents and blanks count. Columns: QString
// stored, QString typed, bool same.
void addUserNameRows();

} // namespace ZelvoraTest
