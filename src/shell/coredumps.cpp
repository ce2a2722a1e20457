// SPDX-License-Identifier: GPL-3.0-or-later
#include "shell/coredumps.h"

#include <cerrno>
#include <cstring>
#include <sys/prctl.h>
#include <sys/resource.h>

namespace StartUp {

// Applies two process-wide settings in turn and stops at the first refusal, so false can mean that
// the limit is already lowered. error is written only on failure.
bool disableCoreDumps(QString* error)
{
    // Soft and hard limit both go to 0; an unprivileged process cannot raise a hard limit again.
    const rlimit none{0, 0};
    if (::setrlimit(RLIMIT_CORE, &none) != 0) {
        *error = QStringLiteral("No se pueden desactivar los volcados de memoria: %1")
                     .arg(QString::fromLocal8Bit(std::strerror(errno)));
        return false;
    }
    if (::prctl(PR_SET_DUMPABLE, 0, 0, 0, 0) != 0) {
        *error = QStringLiteral("No se puede proteger la memoria del programa: %1")
                     .arg(QString::fromLocal8Bit(std::strerror(errno)));
        return false;
    }
    return true;
}

} // namespace StartUp
