// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QObject>

namespace ZelvoraTest {

// Runs the test functions of test as QTest::qExec does. With
// ZELVORA_TEST_SHARD=k/n in the environment it runs only the k-th of every n
// (counting from 0, in declaration order), so that ctest can run a long test
// program as n cases side by side; each function runs in exactly one of them.
int runShard(QObject* test, int argc, char** argv);

} // namespace ZelvoraTest

// QTEST_GUILESS_MAIN for a test program that ctest runs in shards.
#define ZELVORA_SHARDED_GUILESS_MAIN(TestObject)                                                   \
    int main(int argc, char** argv)                                                                \
    {                                                                                              \
        QCoreApplication app(argc, argv);                                                          \
        TestObject test;                                                                           \
        return ZelvoraTest::runShard(&test, argc, argv);                                           \
    }
