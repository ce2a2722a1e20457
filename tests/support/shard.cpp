// SPDX-License-Identifier: GPL-3.0-or-later
#include "shard.h"

#include <QMetaMethod>
#include <QStringList>
#include <QTest>

namespace ZelvoraTest {

int runShard(QObject* test, int argc, char** argv)
{
    const QString shard = qEnvironmentVariable("ZELVORA_TEST_SHARD");
    if (shard.isEmpty())
        return QTest::qExec(test, argc, argv);
    const QStringList parts = shard.split(u'/');
    bool kOk = false;
    bool nOk = false;
    const int k = parts.value(0).toInt(&kOk);
    const int n = parts.value(1).toInt(&nOk);
    if (parts.size() != 2 || !kOk || !nOk || n < 1 || k < 0 || k >= n)
        qFatal("ZELVORA_TEST_SHARD is \"%s\", not k/n with 0 <= k < n", qPrintable(shard));

    // The test functions as QtTest finds them: private slots without
    // parameters, apart from the set-up and clean-up slots and the tables.
    QStringList functions;
    const QMetaObject* meta = test->metaObject();
    for (int i = meta->methodOffset(); i < meta->methodCount(); ++i) {
        const QMetaMethod method = meta->method(i);
        const QString name = QString::fromLatin1(method.name());
        if (method.methodType() != QMetaMethod::Slot || method.access() != QMetaMethod::Private ||
            method.parameterCount() != 0 || name.endsWith(u"_data") ||
            QStringList{"initTestCase", "cleanupTestCase", "init", "cleanup"}.contains(name))
            continue;
        functions.append(name);
    }
    QStringList arguments;
    for (int i = 0; i < argc; ++i)
        arguments.append(QString::fromLocal8Bit(argv[i]));
    qsizetype chosen = 0;
    for (qsizetype i = k; i < functions.size(); i += n, ++chosen)
        arguments.append(functions[i]);
    // With no function named QtTest would run them all.
    return chosen == 0 ? 0 : QTest::qExec(test, arguments);
}

} // namespace ZelvoraTest
