#pragma once

// The hostile texts every store must keep exactly: quotes, semicolons, the
// LIKE wildcards, control characters, very long texts, right-to-left and
// combining characters. Adds the column "text" and one row per text to the
// running test's _data() table.
namespace ZelvoraTest {
void addHostileTextRows();
}
