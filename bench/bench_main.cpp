// SPDX-License-Identifier: GPL-3.0-or-later
#include "shell/fatal.h"

#include <QApplication>

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>

// One main for every benchmark file: a QApplication on the offscreen platform
// (unless another is asked for), so benchmarks of windows can run beside those
// of the store, and a fatal path that prints instead of showing a box.
int main(int argc, char* argv[])
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    setFatalHandler([](const QString& description) {
        std::fprintf(stderr, "fatal: %s\n", qUtf8Printable(description));
        std::exit(1);
    });
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
