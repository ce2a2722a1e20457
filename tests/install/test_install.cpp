// SPDX-License-Identifier: GPL-3.0-or-later
// Installs the build into a temporary program folder and packages it as a
// Debian package, and checks what a user or dpkg would find there.

#include <QtTest>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>

namespace {

QString buildDir() { return qEnvironmentVariable("ZELVORA_BUILD_DIR"); }

// A value of the build's CMake cache, e.g. the cmake that configured it.
QString cacheValue(const QString& key)
{
    QFile cache(QDir(buildDir()).filePath(QStringLiteral("CMakeCache.txt")));
    if (!cache.open(QIODevice::ReadOnly | QIODevice::Text))
        return {};
    const QRegularExpression line(QStringLiteral("^%1:[A-Z]+=(.*)$").arg(key));
    while (!cache.atEnd()) {
        const auto match = line.match(QString::fromUtf8(cache.readLine()).trimmed());
        if (match.hasMatch())
            return match.captured(1);
    }
    return {};
}

struct Run {
    int status = -1;
    QString output;
};

Run run(const QString& program, const QStringList& args, const QByteArray& input = {},
        const QString& workingDir = QDir::tempPath())
{
    QProcess process;
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.setWorkingDirectory(workingDir);
    process.start(program, args);
    if (!process.waitForStarted())
        return {-1, QStringLiteral("cannot start %1").arg(program)};
    process.write(input);
    process.closeWriteChannel();
    process.waitForFinished(-1);
    Run result;
    result.status = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    result.output = QString::fromLocal8Bit(process.readAll());
    return result;
}

QByteArray readAll(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// The key=value lines of a desktop entry's [Desktop Entry] group.
QMap<QString, QString> desktopEntry(const QString& path)
{
    QMap<QString, QString> entry;
    const QStringList lines = QString::fromUtf8(readAll(path)).split(u'\n');
    if (lines.value(0) != u"[Desktop Entry]")
        return entry;
    for (const QString& line : lines.mid(1)) {
        const qsizetype eq = line.indexOf(u'=');
        if (eq > 0)
            entry.insert(line.left(eq), line.mid(eq + 1));
    }
    return entry;
}

// What the target's desktop-file-validate says about an entry: empty when
// it takes the entry without an error, a warning or a hint.
QString desktopEntryFindings(const QString& path)
{
    const QString validator =
        QStandardPaths::findExecutable(QStringLiteral("desktop-file-validate"));
    if (validator.isEmpty())
        return QStringLiteral("desktop-file-validate is missing (scripts/install-deps.sh installs "
                              "desktop-file-utils)");
    const Run check = run(validator, {path});
    if (check.status == 0 && check.output.trimmed().isEmpty())
        return {};
    return QStringLiteral("status %1: %2").arg(check.status).arg(check.output);
}

constexpr QFileDevice::Permissions ownerOnly = QFileDevice::ReadOwner | QFileDevice::WriteOwner;
constexpr QFileDevice::Permissions executable =
    QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner |
    QFileDevice::ReadGroup | QFileDevice::ExeGroup | QFileDevice::ReadOther | QFileDevice::ExeOther;

QFileDevice::Permissions modeOf(const QString& path)
{
    // Qt repeats the owner bits as "user" bits; compare on the POSIX ones.
    return QFileInfo(path).permissions() &
           ~(QFileDevice::ReadUser | QFileDevice::WriteUser | QFileDevice::ExeUser);
}

} // namespace

class TestInstall : public QObject {
    Q_OBJECT

private:
    QString m_cmake;

private Q_SLOTS:
    void initTestCase()
    {
        if (buildDir().isEmpty())
            QSKIP("ZELVORA_BUILD_DIR is not set; run through ctest");
        m_cmake = cacheValue(QStringLiteral("CMAKE_COMMAND"));
        QVERIFY2(QFileInfo(m_cmake).isExecutable(), qPrintable(m_cmake));
    }

    // The program folder holds what the program needs and runs from there:
    // the admin tool started elsewhere finds the folder's zelvora.ini and
    // makes its dravel.mdb beside it; a second install keeps a changed ini.
    void installMakesAProgramFolderThatRunsFromThere()
    {
        QTemporaryDir root;
        // Blanks in the folder's name must survive the desktop entry.
        const QString folder = root.filePath(QStringLiteral("Zelvora club"));
        const Run install = run(
            m_cmake, {QStringLiteral("--install"), buildDir(), QStringLiteral("--prefix"), folder});
        QVERIFY2(install.status == 0, qPrintable(install.output));

        const QDir dir(folder);
        QCOMPARE(dir.entryList(QDir::Files, QDir::Name),
                 (QStringList{"zelvora", "zelvora-admin", "zelvora.desktop", "zelvora.ini",
                              "zelvora.png", "zelvora.svg"}));
        QCOMPARE(modeOf(dir.filePath("zelvora")), executable);
        QCOMPARE(modeOf(dir.filePath("zelvora-admin")), executable);
        const QString ini = dir.filePath(QStringLiteral("zelvora.ini"));
        QCOMPARE(modeOf(ini), ownerOnly);
        QCOMPARE(readAll(ini), readAll(cacheValue(QStringLiteral("zelvora_SOURCE_DIR")) +
                                       QStringLiteral("/resources/zelvora.ini.in")));
        QVERIFY(readAll(ini).startsWith("DatabasePassword="));

        const auto entry = desktopEntry(dir.filePath(QStringLiteral("zelvora.desktop")));
        QCOMPARE(entry.value("Type"), QStringLiteral("Application"));
        QCOMPARE(entry.value("Name"), QStringLiteral("Zelvora"));
        QCOMPARE(entry.value("Exec"), u'"' + dir.filePath(QStringLiteral("zelvora")) + u'"');
        QCOMPARE(entry.value("Icon"), dir.filePath(QStringLiteral("zelvora.svg")));
        const QString findings =
            desktopEntryFindings(dir.filePath(QStringLiteral("zelvora.desktop")));
        QVERIFY2(findings.isEmpty(), qPrintable(findings));

        const QString admin = dir.filePath(QStringLiteral("zelvora-admin"));
        const QTemporaryDir elsewhere;
        Run step = run(admin, {QStringLiteral("init")}, {}, elsewhere.path());
        QVERIFY2(step.status == 0, qPrintable(step.output));
        QVERIFY(QFile::exists(dir.filePath(QStringLiteral("dravel.mdb"))));
        step = run(admin,
                   {"add-user", "--fullname", "Ana Pérez", "--username", "ana", "--dob",
                    "1980-01-02", "--question", "1"},
                   "secreto\nfido\n", elsewhere.path());
        QVERIFY2(step.status == 0, qPrintable(step.output));
        step = run(admin, {QStringLiteral("list-users")}, {}, elsewhere.path());
        QVERIFY2(step.status == 0 && step.output.contains(u"Ana Pérez\tana"),
                 qPrintable(step.output));

        QFile changed(ini);
        QVERIFY(changed.open(QIODevice::Append));
        changed.write("; changed by the coach\n");
        changed.close();
        const QByteArray kept = readAll(ini);
        const Run again = run(
            m_cmake, {QStringLiteral("--install"), buildDir(), QStringLiteral("--prefix"), folder});
        QVERIFY2(again.status == 0, qPrintable(again.output));
        QCOMPARE(readAll(ini), kept);
        step = run(admin, {QStringLiteral("list-users")}, {}, elsewhere.path());
        QVERIFY2(step.status == 0 && step.output.contains(u"ana"), qPrintable(step.output));
    }

    // The Debian package: the program under /opt/zelvora with settings for
    // the shared register, the desktop entry and icon under /usr/share, and
    // maintainer scripts that make the zelvora group and its folder.
    void debianPackageLaysOutTheSharedInstallation()
    {
        const QString dpkgDeb = QStandardPaths::findExecutable(QStringLiteral("dpkg-deb"));
        const QString cpack = cacheValue(QStringLiteral("CMAKE_CPACK_COMMAND"));
        if (dpkgDeb.isEmpty() || !QFileInfo(cpack).isExecutable())
            QSKIP("dpkg-deb or cpack is not installed");
        QTemporaryDir out;
        const Run pack = run(cpack,
                             {"-G", "DEB", "-B", out.path(), "--config",
                              QDir(buildDir()).filePath("CPackConfig.cmake")},
                             {}, buildDir());
        QVERIFY2(pack.status == 0, qPrintable(pack.output));
        const QStringList debs = QDir(out.path()).entryList({"*.deb"}, QDir::Files);
        QCOMPARE(debs.size(), 1);
        const QString deb = QDir(out.path()).filePath(debs.first());

        const Run fields = run(dpkgDeb, {"-f", deb, "Package", "Depends"});
        QVERIFY2(fields.status == 0, qPrintable(fields.output));
        QVERIFY2(fields.output.contains(u"Package: zelvora"), qPrintable(fields.output));
        for (const char* needed : {"libqt6widgets6", "libsqlcipher0", "libxlsxwriter4",
                                   "qt6-qpa-plugins", "qt6-translations-l10n", "adduser"})
            QVERIFY2(fields.output.contains(QLatin1String(needed)), qPrintable(fields.output));

        // Modes and owners as dpkg will install them.
        const Run listing = run(dpkgDeb, {"-c", deb});
        QVERIFY2(listing.status == 0, qPrintable(listing.output));
        const QStringList expected{
            "-rwxr-xr-x root/root ./opt/zelvora/zelvora",
            "-rwxr-xr-x root/root ./opt/zelvora/zelvora-admin",
            "-rw-r----- root/root ./opt/zelvora/zelvora.ini",
            "-rw-r--r-- root/root ./usr/share/applications/zelvora.desktop",
            "-rw-r--r-- root/root ./usr/share/icons/hicolor/scalable/apps/zelvora.svg",
            "lrwxrwxrwx root/root ./usr/bin/zelvora-admin -> /opt/zelvora/zelvora-admin"};
        QStringList found;
        for (const QString& line : listing.output.split(u'\n')) {
            const QStringList parts = line.simplified().split(u' ');
            if (parts.size() >= 6)
                found.append(QStringList{parts[0], parts[1]}.join(u' ') + u' ' +
                             parts.mid(5).join(u' '));
        }
        for (const QString& entry : expected)
            QVERIFY2(found.contains(entry), qPrintable(entry + "\n" + listing.output));

        const QString data = out.filePath(QStringLiteral("data"));
        const QString control = out.filePath(QStringLiteral("control"));
        QCOMPARE(run(dpkgDeb, {"-x", deb, data}).status, 0);
        QCOMPARE(run(dpkgDeb, {"-e", deb, control}).status, 0);

        const QString ini = QString::fromUtf8(readAll(data + "/opt/zelvora/zelvora.ini"));
        QVERIFY2(ini.contains(QRegularExpression("(^|\n)DatabasePassword=\\S")), qPrintable(ini));
        QVERIFY2(ini.contains(u"\nDatabasePath=/var/lib/zelvora/dravel.mdb\n"), qPrintable(ini));
        const auto entry = desktopEntry(data + "/usr/share/applications/zelvora.desktop");
        QCOMPARE(entry.value("Exec"), QStringLiteral("/opt/zelvora/zelvora"));
        QCOMPARE(entry.value("Icon"), QStringLiteral("zelvora"));
        const QString findings =
            desktopEntryFindings(data + "/usr/share/applications/zelvora.desktop");
        QVERIFY2(findings.isEmpty(), qPrintable(findings));

        QCOMPARE(QString::fromUtf8(readAll(control + "/conffiles")).trimmed(),
                 QStringLiteral("/opt/zelvora/zelvora.ini"));
        const QString postinst = QString::fromUtf8(readAll(control + "/postinst"));
        QVERIFY(QFileInfo(control + "/postinst").isExecutable());
        for (const char* step :
             {"addgroup --quiet --system zelvora",
              "install -d -m 2770 -o root -g zelvora /var/lib/zelvora",
              "chown root:zelvora /opt/zelvora/zelvora.ini", "chmod 0640 /opt/zelvora/zelvora.ini"})
            QVERIFY2(postinst.contains(QLatin1String(step)), step);
        const Run syntax = run(QStringLiteral("sh"), {"-n", control + "/postinst"});
        QVERIFY2(syntax.status == 0, qPrintable(syntax.output));
    }
};

QTEST_GUILESS_MAIN(TestInstall)
#include "test_install.moc"
