// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>

#include <cstddef>
#include <cstdint>

// What the fuzz targets check, as plain functions of one input: the fuzzers
// call them under libFuzzer, and the test suite replays the kept corpus
// (tests/fuzz-corpus/<target>/) through them in the normal build. Each returns
// a description of the first invariant the input breaks, or an empty text.
namespace FuzzChecks {

// Convert:: number reading, rounding to 16 and 32 bits, formatting (which
// must read back to the same value), integer division.
QString conversions(const uint8_t* data, size_t size);
// Evaluation::EvaluateSwimmer on three texts: results in range, splits that
// read back and add up, the first bad input reported.
QString evaluation(const uint8_t* data, size_t size);
// BirthDate:: readings, checks and packing of the day, month and year.
QString birthDate(const uint8_t* data, size_t size);

struct Target {
    const char* name; // also the corpus folder's name
    QString (*check)(const uint8_t*, size_t);
};
inline constexpr Target targets[] = {
    {"conversions", conversions},
    {"evaluation", evaluation},
    {"birthdate", birthDate},
};

} // namespace FuzzChecks
