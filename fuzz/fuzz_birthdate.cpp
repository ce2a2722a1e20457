// SPDX-License-Identifier: GPL-3.0-or-later
// libFuzzer entry for the birthdate checks (see checks.h).
#include "checks.h"

#include <cstdio>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QString failure = FuzzChecks::birthDate(data, size);
    if (!failure.isEmpty()) {
        std::fprintf(stderr, "birthdate: %s\n", failure.toUtf8().constData());
        std::abort();
    }
    return 0;
}
