// SPDX-License-Identifier: GPL-3.0-or-later
// Installs the build into a temporary program folder and packages it as a
// Debian package, and checks what a user, dpkg, lintian, man and a software
// centre would find there. As root, it also installs the package into this
// system: new, over the earlier /opt layout, again and purged.

#include <QtTest>

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLockFile>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <sys/stat.h>
#include <unistd.h>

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
constexpr QFileDevice::Permissions ownerAndGroupRead =
    QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadGroup;

QFileDevice::Permissions modeOf(const QString& path)
{
    // Qt repeats the owner bits as "user" bits; compare on the POSIX ones.
    return QFileInfo(path).permissions() &
           ~(QFileDevice::ReadUser | QFileDevice::WriteUser | QFileDevice::ExeUser);
}

// The mode bits of a folder, setgid included.
unsigned folderMode(const char* path)
{
    struct stat info {};
    return ::stat(path, &info) == 0 ? info.st_mode & 07777u : 0u;
}

QString sourceDir() { return cacheValue(QStringLiteral("zelvora_SOURCE_DIR")); }

// The password every install used to ship, as the settings template holds it.
QByteArray shippedPassword()
{
    const QByteArray line =
        readAll(sourceDir() + QStringLiteral("/resources/zelvora.ini.in")).split('\n').value(0);
    return line.startsWith("DatabasePassword=") ? line.mid(17) : QByteArray();
}

// A key of its own, as an install writes it: 24 random bytes in hexadecimal.
const QRegularExpression ownKey(QStringLiteral("^DatabasePassword=[0-9a-f]{48}$"));

QByteArray digest(const QString& path)
{
    return QCryptographicHash::hash(readAll(path), QCryptographicHash::Sha256).toHex();
}

// The text of a gzip file, and whether gzip wrote it without a name or a
// time (-n), which keeps the package the same from one build to the next.
struct Gunzipped {
    QString text;
    bool reproducible = false;
};

Gunzipped gunzip(const QString& path)
{
    const QByteArray bytes = readAll(path);
    Gunzipped result;
    // The header: magic, method, flags (bit 3: a name follows), then the time.
    result.reproducible = bytes.size() > 10 && bytes.startsWith("\x1f\x8b\x08") &&
                          (bytes[3] & 0x08) == 0 && bytes.mid(4, 4) == QByteArray(4, '\0');
    result.text = run(QStringLiteral("gzip"), {"-dc", path}).output;
    return result;
}

// The names of the commands in the admin tool's help: the words at the
// start of the lines under "Commands:".
QStringList helpCommands(const QString& help)
{
    QStringList names;
    const qsizetype from = help.indexOf(u"Commands:\n");
    const qsizetype to = help.indexOf(u"\n\n", from);
    const QRegularExpression command(QStringLiteral("^  ([a-z][a-z-]*)"));
    for (const QString& line : help.mid(from, to - from).split(u'\n'))
        if (const auto match = command.match(line); match.hasMatch())
            names.append(match.captured(1));
    return names;
}

// What dpkg-deb -c lists, as "mode owner path[ -> target]".
QStringList packageListing(const QString& deb)
{
    QStringList found;
    for (const QString& line : run(QStringLiteral("dpkg-deb"), {"-c", deb}).output.split(u'\n')) {
        const QStringList parts = line.simplified().split(u' ');
        if (parts.size() >= 6)
            found.append(QStringList{parts[0], parts[1]}.join(u' ') + u' ' +
                         parts.mid(5).join(u' '));
    }
    return found;
}

// The maintainer scripts of the package's first layout, under /opt.
constexpr const char* optPostinst = R"(#!/bin/sh
set -e
if [ "$1" = "configure" ]; then
    if ! getent group zelvora >/dev/null; then
        addgroup --quiet --system zelvora
    fi
    install -d -m 2770 -o root -g zelvora /var/lib/zelvora
    chown root:zelvora /opt/zelvora/zelvora.ini
    chmod 0640 /opt/zelvora/zelvora.ini
fi
exit 0
)";
constexpr const char* optPostrm = R"(#!/bin/sh
set -e
if [ "$1" = "purge" ]; then
    rmdir --ignore-fail-on-non-empty /var/lib/zelvora 2>/dev/null || true
fi
exit 0
)";

bool writeFile(const QString& path, const QByteArray& bytes, QFileDevice::Permissions mode)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size() &&
           file.setPermissions(mode);
}

} // namespace

// Skips a test that installs into this system where it may not, and takes the
// lock that keeps two runs of such tests apart, held by lock to the test's end.
#define BEGIN_SYSTEM_INSTALL(lock)                                                                 \
    QString why_;                                                                                  \
    if (maySkipSystemInstall(&why_))                                                               \
        QSKIP(qPrintable(why_));                                                                   \
    QLockFile lock(QDir::temp().filePath(QStringLiteral("zelvora-install-test.lock")));            \
    QVERIFY(lock.lock())

class TestInstall : public QObject {
    Q_OBJECT

private:
    QString m_cmake;
    QTemporaryDir m_out;
    QString m_deb;
    bool m_touchedSystem = false;
    bool m_groupExisted = false;

    // The package of this build, made once.
    QString package()
    {
        if (!m_deb.isEmpty())
            return m_deb;
        const QString cpack = cacheValue(QStringLiteral("CMAKE_CPACK_COMMAND"));
        const Run pack = run(cpack,
                             {"-G", "DEB", "-B", m_out.path(), "--config",
                              QDir(buildDir()).filePath("CPackConfig.cmake")},
                             {}, buildDir());
        const QStringList debs = QDir(m_out.path()).entryList({"*.deb"}, QDir::Files);
        if (pack.status != 0 || debs.size() != 1) {
            qWarning("%s", qPrintable(pack.output));
            return {};
        }
        m_deb = QDir(m_out.path()).filePath(debs.first());
        return m_deb;
    }

    // Leaves the test for a reason when this system may not be installed
    // into: not root, a sanitizer build (never packaged), or a Zelvora
    // already there, whose register the test must not touch.
    // Whether dpkg knows the package in any state but "not-installed", the
    // state a purged package is listed in (which also holds the word
    // "installed"); one whose configuration files are left counts.
    static bool packagePresent()
    {
        const Run query =
            run(QStringLiteral("dpkg-query"), {"-W", "-f", "${db:Status-Status}", "zelvora"});
        const QString state = query.output.trimmed();
        return query.status == 0 && !state.isEmpty() && state != u"not-installed";
    }

    bool maySkipSystemInstall(QString* why)
    {
        if (::geteuid() != 0)
            *why = QStringLiteral("installing the package into this system needs root");
        else if (!cacheValue(QStringLiteral("ZELVORA_SANITIZE")).isEmpty())
            *why = QStringLiteral("a sanitizer build is not packaged");
        else if (QStandardPaths::findExecutable(QStringLiteral("dpkg")).isEmpty())
            *why = QStringLiteral("dpkg is not installed");
        else if (packagePresent())
            *why = QStringLiteral("a zelvora package is installed on this system");
        else
            for (const char* folder : {"/etc/zelvora", "/var/lib/zelvora", "/opt/zelvora"})
                if (QFileInfo::exists(QLatin1String(folder)))
                    *why = QStringLiteral("%1 exists on this system").arg(QLatin1String(folder));
        return !why->isEmpty();
    }

    void touchSystem()
    {
        m_groupExisted = run(QStringLiteral("getent"), {"group", "zelvora"}).status == 0;
        m_touchedSystem = true;
    }

    static Run dpkg(const QStringList& args) { return run(QStringLiteral("dpkg"), args); }

    // The first package's layout: the program folder /opt/zelvora with the
    // settings as a conffile, the command linked into /usr/bin.
    QString optPackage(const QByteArray& settings)
    {
        const QString tree = m_out.filePath(QStringLiteral("opt-tree"));
        QDir(tree).removeRecursively();
        const QString arch = run(QStringLiteral("dpkg"), {"--print-architecture"}).output.trimmed();
        const QByteArray control =
            "Package: zelvora\nVersion: 0.9.0\nArchitecture: " + arch.toLatin1() +
            "\nMaintainer: Zelvora developers <dev@zelvora.invalid>\n"
            "Depends: adduser\nDescription: the /opt layout\n";
        const auto script = executable;
        const bool written =
            writeFile(tree + "/DEBIAN/control", control, ownerAndGroupRead | QFile::ReadOther) &&
            writeFile(tree + "/DEBIAN/conffiles", "/opt/zelvora/zelvora.ini\n",
                      ownerAndGroupRead | QFile::ReadOther) &&
            writeFile(tree + "/DEBIAN/postinst", optPostinst, script) &&
            writeFile(tree + "/DEBIAN/postrm", optPostrm, script) &&
            writeFile(tree + "/opt/zelvora/zelvora.ini", settings, ownerAndGroupRead) &&
            QFile::copy(QDir(buildDir()).filePath("zelvora-admin"),
                        tree + "/opt/zelvora/zelvora-admin") &&
            QDir().mkpath(tree + "/usr/bin") &&
            QFile::link("/opt/zelvora/zelvora-admin", tree + "/usr/bin/zelvora-admin");
        const QString deb = m_out.filePath(QStringLiteral("zelvora_0.9.0_opt.deb"));
        if (!written ||
            run(QStringLiteral("dpkg-deb"), {"--root-owner-group", "--build", tree, deb}).status !=
                0)
            return {};
        return deb;
    }

private Q_SLOTS:
    void initTestCase()
    {
        if (buildDir().isEmpty())
            QSKIP("ZELVORA_BUILD_DIR is not set; run through ctest");
        m_cmake = cacheValue(QStringLiteral("CMAKE_COMMAND"));
        QVERIFY2(QFileInfo(m_cmake).isExecutable(), qPrintable(m_cmake));
        QVERIFY(!shippedPassword().isEmpty());
    }

    // A test that installed into the system takes all of it away again:
    // the package, its folders and the group, when the test made it.
    void cleanup()
    {
        if (!m_touchedSystem)
            return;
        m_touchedSystem = false;
        dpkg({"--purge", "zelvora"});
        for (const char* folder : {"/etc/zelvora", "/var/lib/zelvora", "/opt/zelvora"})
            QDir(QLatin1String(folder)).removeRecursively();
        if (!m_groupExisted)
            run(QStringLiteral("groupdel"), {"zelvora"});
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

    // Each new program folder gets a password of its own; one that already
    // holds a database gets the shipped password that the database was made
    // with, and check warns of it.
    void programFolderGetsAKeyOfItsOwn()
    {
        QTemporaryDir root;
        QStringList keys;
        for (const char* name : {"uno", "dos"}) {
            const QString folder = root.filePath(QLatin1String(name));
            const Run install = run(m_cmake, {"--install", buildDir(), "--prefix", folder});
            QVERIFY2(install.status == 0, qPrintable(install.output));
            const QString ini = QString::fromUtf8(readAll(folder + "/zelvora.ini"));
            QVERIFY2(ownKey.match(ini.trimmed()).hasMatch(), qPrintable(ini));
            QCOMPARE(modeOf(folder + "/zelvora.ini"), ownerOnly);
            const Run check = run(folder + "/zelvora-admin", {"init"});
            QVERIFY2(check.status == 0, qPrintable(check.output));
            keys.append(ini);
        }
        QVERIFY(keys[0] != keys[1]);

        // A folder of an earlier install: its database made with the shipped
        // password, its settings lost.
        const QString old = root.filePath(QStringLiteral("antigua"));
        QCOMPARE(run(m_cmake, {"--install", buildDir(), "--prefix", old}).status, 0);
        const QByteArray shipped = "DatabasePassword=" + shippedPassword() + '\n';
        QVERIFY(writeFile(old + "/zelvora.ini", shipped, ownerOnly));
        QCOMPARE(run(old + "/zelvora-admin", {"init"}).status, 0);
        QVERIFY(QFile::remove(old + "/zelvora.ini"));
        const Run install = run(m_cmake, {"--install", buildDir(), "--prefix", old});
        QVERIFY2(install.status == 0, qPrintable(install.output));
        QCOMPARE(readAll(old + "/zelvora.ini"), shipped);
        const Run check = run(old + "/zelvora-admin", {"check"});
        QVERIFY2(check.status == 0 && check.output.contains(u"zelvora-admin rekey"),
                 qPrintable(check.output));
        QVERIFY(!check.output.contains(QString::fromUtf8(shippedPassword())));
    }

    // The Debian package: the programs in /usr/lib/zelvora with the settings
    // reached by a link into /etc/zelvora, the commands in /usr/bin, and
    // under /usr/share the desktop entry, icons, metainfo, manual pages,
    // copyright and changelog; lintian finds nothing to warn of.
    void debianPackageLaysOutTheSharedInstallation()
    {
        const QString dpkgDeb = QStandardPaths::findExecutable(QStringLiteral("dpkg-deb"));
        if (dpkgDeb.isEmpty() ||
            !QFileInfo(cacheValue(QStringLiteral("CMAKE_CPACK_COMMAND"))).isExecutable())
            QSKIP("dpkg-deb or cpack is not installed");
        const QString deb = package();
        QVERIFY(!deb.isEmpty());

        const Run fields = run(dpkgDeb, {"-f", deb, "Package", "Version", "Depends"});
        QVERIFY2(fields.status == 0, qPrintable(fields.output));
        QVERIFY2(fields.output.contains(u"Package: zelvora\n"), qPrintable(fields.output));
        QVERIFY2(
            fields.output.contains(QStringLiteral("Version: %1\n").arg(ZELVORA_PROJECT_VERSION)),
            qPrintable(fields.output));
        for (const char* needed : {"libqt6widgets6", "libsqlcipher0", "libxlsxwriter4",
                                   "qt6-qpa-plugins", "qt6-translations-l10n", "adduser"})
            QVERIFY2(fields.output.contains(QLatin1String(needed)), qPrintable(fields.output));

        // Modes and owners as dpkg will install them.
        const QStringList found = packageListing(deb);
        const QStringList expected{
            "-rwxr-xr-x root/root ./usr/lib/zelvora/zelvora",
            "-rwxr-xr-x root/root ./usr/lib/zelvora/zelvora-admin",
            "lrwxrwxrwx root/root ./usr/lib/zelvora/zelvora.ini -> /etc/zelvora/zelvora.ini",
            "lrwxrwxrwx root/root ./usr/bin/zelvora -> ../lib/zelvora/zelvora",
            "lrwxrwxrwx root/root ./usr/bin/zelvora-admin -> ../lib/zelvora/zelvora-admin",
            "-rw-r--r-- root/root ./usr/share/applications/zelvora.desktop",
            "-rw-r--r-- root/root ./usr/share/icons/hicolor/scalable/apps/zelvora.svg",
            "-rw-r--r-- root/root ./usr/share/metainfo/org.zelvora.Zelvora.metainfo.xml",
            "-rw-r--r-- root/root ./usr/share/man/man1/zelvora.1.gz",
            "-rw-r--r-- root/root ./usr/share/man/man1/zelvora-admin.1.gz",
            "-rw-r--r-- root/root ./usr/share/doc/zelvora/copyright",
            "-rw-r--r-- root/root ./usr/share/doc/zelvora/changelog.gz"};
        for (const QString& entry : expected)
            QVERIFY2(found.contains(entry), qPrintable(entry + "\n" + found.join(u'\n')));
        // Nothing under /opt or /etc: the settings are postinst's.
        for (const QString& entry : found)
            QVERIFY2(!entry.contains(u" ./opt/") && !entry.contains(u" ./etc/"), qPrintable(entry));

        const QString data = m_out.filePath(QStringLiteral("data"));
        const QString control = m_out.filePath(QStringLiteral("control"));
        QCOMPARE(run(dpkgDeb, {"-x", deb, data}).status, 0);
        QCOMPARE(run(dpkgDeb, {"-e", deb, control}).status, 0);

        const auto entry = desktopEntry(data + "/usr/share/applications/zelvora.desktop");
        QCOMPARE(entry.value("Exec"), QStringLiteral("zelvora"));
        QCOMPARE(entry.value("Icon"), QStringLiteral("zelvora"));
        const QString findings =
            desktopEntryFindings(data + "/usr/share/applications/zelvora.desktop");
        QVERIFY2(findings.isEmpty(), qPrintable(findings));

        QVERIFY(!QFileInfo::exists(control + "/conffiles"));
        for (const char* script : {"postinst", "postrm"}) {
            const QString path = control + u'/' + QLatin1String(script);
            QVERIFY2(QFileInfo(path).isExecutable(), script);
            const Run syntax = run(QStringLiteral("sh"), {"-n", path});
            QVERIFY2(syntax.status == 0, qPrintable(syntax.output));
        }

        const QString copyright =
            QString::fromUtf8(readAll(data + "/usr/share/doc/zelvora/copyright"));
        QVERIFY2(
            copyright.startsWith(QLatin1String(
                "Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/\n")),
            qPrintable(copyright));
        const Gunzipped changelog = gunzip(data + "/usr/share/doc/zelvora/changelog.gz");
        QVERIFY(changelog.reproducible);
        QVERIFY2(
            changelog.text.startsWith(QStringLiteral("zelvora (%1) ").arg(ZELVORA_PROJECT_VERSION)),
            qPrintable(changelog.text));
    }

    // Both manual pages render without a warning, and zelvora-admin(1) has
    // every command that the tool's help lists.
    void manualPagesRenderAndMatchTheHelp()
    {
        const QString deb = package();
        QVERIFY(!deb.isEmpty());
        const QString data = m_out.filePath(QStringLiteral("man"));
        QCOMPARE(run(QStringLiteral("dpkg-deb"), {"-x", deb, data}).status, 0);
        if (QStandardPaths::findExecutable(QStringLiteral("groff")).isEmpty() ||
            QStandardPaths::findExecutable(QStringLiteral("man")).isEmpty())
            QFAIL("groff or man is missing (scripts/install-deps.sh --tests installs man-db)");
        for (const char* page : {"zelvora.1.gz", "zelvora-admin.1.gz"}) {
            const Gunzipped source = gunzip(data + "/usr/share/man/man1/" + QLatin1String(page));
            QVERIFY2(source.reproducible, page);
            const Run warnings =
                run(QStringLiteral("groff"), {"-ww", "-man", "-Tutf8", "-z"}, source.text.toUtf8());
            QVERIFY2(warnings.status == 0 && warnings.output.isEmpty(),
                     qPrintable(QLatin1String(page) + u'\n' + warnings.output));
        }
        const Run shown =
            run(QStringLiteral("man"), {"-l", data + "/usr/share/man/man1/zelvora-admin.1.gz"});
        QVERIFY2(shown.status == 0, qPrintable(shown.output));
        const Run help = run(QDir(buildDir()).filePath("zelvora-admin"), {"help"});
        const QStringList commands = helpCommands(help.output);
        QVERIFY2(commands.size() > 5, qPrintable(help.output));
        for (const QString& command : commands)
            QVERIFY2(
                shown.output.contains(QRegularExpression(
                    QStringLiteral("\n {7}%1( |\n)").arg(QRegularExpression::escape(command)))),
                qPrintable(command + u'\n' + shown.output));
    }

    // The metainfo passes appstreamcli's strictest check, and says the
    // project's version and licence.
    void metainfoValidates()
    {
        const QString deb = package();
        QVERIFY(!deb.isEmpty());
        const QString data = m_out.filePath(QStringLiteral("metainfo"));
        QCOMPARE(run(QStringLiteral("dpkg-deb"), {"-x", deb, data}).status, 0);
        const QString path = data + "/usr/share/metainfo/org.zelvora.Zelvora.metainfo.xml";
        const QString validator = QStandardPaths::findExecutable(QStringLiteral("appstreamcli"));
        if (validator.isEmpty())
            QFAIL("appstreamcli is missing (scripts/install-deps.sh --tests installs appstream)");
        const Run check = run(validator, {"validate", "--pedantic", "--no-net", path});
        QVERIFY2(check.status == 0, qPrintable(check.output));
        // The one pedantic note is on the upper-case letter of the chosen id.
        for (const QString& line : check.output.split(u'\n'))
            QVERIFY2(
                !line.contains(QRegularExpression(QStringLiteral("^[EWI]: "))) &&
                    (!line.startsWith(u"P: ") || line.contains(u"cid-contains-uppercase-letter")),
                qPrintable(check.output));
        const QString xml = QString::fromUtf8(readAll(path));
        QVERIFY(
            xml.contains(QStringLiteral("<release version=\"%1\"").arg(ZELVORA_PROJECT_VERSION)));
        QVERIFY(xml.contains(u"<project_license>GPL-3.0-or-later</project_license>"));
    }

    void lintianFindsNoErrorOrWarning()
    {
        const QString lintian = QStandardPaths::findExecutable(QStringLiteral("lintian"));
        if (lintian.isEmpty())
            QFAIL("lintian is missing (scripts/install-deps.sh --tests installs it)");
        if (!cacheValue(QStringLiteral("ZELVORA_SANITIZE")).isEmpty())
            QSKIP("a sanitizer build is not packaged");
        const QString deb = package();
        QVERIFY(!deb.isEmpty());
        const Run check = run(lintian, {"--fail-on", "error,warning", deb});
        QVERIFY2(check.status == 0, qPrintable(check.output));
        QVERIFY2(!check.output.contains(QRegularExpression(QStringLiteral("(^|\n)[EW]: "))),
                 qPrintable(check.output));
    }

    // A new install gets settings with a password of its own, readable by
    // root and the group only; installing again keeps them, a purge takes
    // them away and leaves the register, and the next install finds the
    // register and gives it the password every install used to ship.
    void packageInstallsIntoTheSystem()
    {
        BEGIN_SYSTEM_INSTALL(lock);
        const QString deb = package();
        QVERIFY(!deb.isEmpty());
        touchSystem();

        Run step = dpkg({"-i", deb});
        QVERIFY2(step.status == 0, qPrintable(step.output));
        const QString ini = QStringLiteral("/etc/zelvora/zelvora.ini");
        const QStringList lines = QString::fromUtf8(readAll(ini)).split(u'\n');
        QVERIFY2(ownKey.match(lines.value(0)).hasMatch(), qPrintable(lines.join(u'\n')));
        QCOMPARE(lines.mid(1), (QStringList{"DatabasePath=/var/lib/zelvora/dravel.mdb", ""}));
        QCOMPARE(modeOf(ini), ownerAndGroupRead);
        QCOMPARE(QFileInfo(ini).owner(), QStringLiteral("root"));
        QCOMPARE(QFileInfo(ini).group(), QStringLiteral("zelvora"));
        QCOMPARE(QFileInfo("/var/lib/zelvora").group(), QStringLiteral("zelvora"));
        // The register's folder setgid, so that the database and its journals
        // stay in the group; the settings' folder root's alone to change.
        QCOMPARE(folderMode("/var/lib/zelvora"), 02770u);
        QCOMPARE(folderMode("/etc/zelvora"), 0755u);
        QCOMPARE(QFileInfo("/usr/lib/zelvora/zelvora.ini").symLinkTarget(), ini);

        step = run(QStringLiteral("/usr/bin/zelvora-admin"), {"init"});
        QVERIFY2(step.status == 0, qPrintable(step.output));
        step = run(QStringLiteral("/usr/bin/zelvora-admin"), {"check"});
        QVERIFY2(step.status == 0 && step.output.startsWith(u"ok\n") &&
                     !step.output.contains(u"rekey"),
                 qPrintable(step.output));
        const QByteArray settings = readAll(ini);
        const QByteArray registerDigest = digest("/var/lib/zelvora/dravel.mdb");

        step = dpkg({"-i", deb});
        QVERIFY2(step.status == 0, qPrintable(step.output));
        QCOMPARE(readAll(ini), settings);

        step = dpkg({"--purge", "zelvora"});
        QVERIFY2(step.status == 0, qPrintable(step.output));
        QVERIFY(!QFileInfo::exists("/etc/zelvora"));
        QCOMPARE(digest("/var/lib/zelvora/dravel.mdb"), registerDigest);

        step = dpkg({"-i", deb});
        QVERIFY2(step.status == 0, qPrintable(step.output));
        QCOMPARE(QString::fromUtf8(readAll(ini)).split(u'\n').value(0).toUtf8(),
                 "DatabasePassword=" + shippedPassword());
        QVERIFY2(step.output.contains(u"/var/lib/zelvora/dravel.mdb has no settings"),
                 qPrintable(step.output));
    }

    void packageMovesTheOptLayout_data()
    {
        QTest::addColumn<QByteArray>("settings");
        QTest::addColumn<QString>("database");
        QTest::addColumn<QByteArray>("moved");

        const QByteArray password = "DatabasePassword=" + shippedPassword() + '\n';
        const QByteArray shared = "DatabasePath=/var/lib/zelvora/dravel.mdb\n";
        QTest::newRow("register in /var/lib/zelvora")
            << password + shared + "; cambiado por el club\n"
            << "/var/lib/zelvora/dravel.mdb" << password + shared + "; cambiado por el club\n";
        QTest::newRow("register in the program folder")
            << password + "; cambiado por el club\n"
            << "/opt/zelvora/dravel.mdb" << password + "; cambiado por el club\n" + shared;
    }

    // The package installed over the first one, laid out under /opt, moves
    // its settings to /etc/zelvora and its register to /var/lib/zelvora,
    // both as they were, and leaves nothing under /opt.
    void packageMovesTheOptLayout()
    {
        QFETCH(QByteArray, settings);
        QFETCH(QString, database);
        QFETCH(QByteArray, moved);

        BEGIN_SYSTEM_INSTALL(lock);
        const QString deb = package();
        const QString old = optPackage(settings);
        QVERIFY(!deb.isEmpty() && !old.isEmpty());
        touchSystem();

        Run step = dpkg({"-i", old});
        QVERIFY2(step.status == 0, qPrintable(step.output));
        step = run(QStringLiteral("/usr/bin/zelvora-admin"), {"init"});
        QVERIFY2(step.status == 0, qPrintable(step.output));
        step = run(QStringLiteral("/usr/bin/zelvora-admin"),
                   {"add-user", "--fullname", "Ana Pérez", "--username", "ana", "--dob",
                    "1980-01-02", "--question", "1"},
                   "secreto\nfido\n");
        QVERIFY2(step.status == 0, qPrintable(step.output));
        QVERIFY(QFileInfo::exists(database));
        const QByteArray registerDigest = digest(database);

        step = dpkg({"-i", deb});
        QVERIFY2(step.status == 0, qPrintable(step.output));
        const QString ini = QStringLiteral("/etc/zelvora/zelvora.ini");
        QCOMPARE(readAll(ini), moved);
        QCOMPARE(modeOf(ini), ownerAndGroupRead);
        QCOMPARE(QFileInfo(ini).group(), QStringLiteral("zelvora"));
        QCOMPARE(digest("/var/lib/zelvora/dravel.mdb"), registerDigest);
        QVERIFY(!QFileInfo::exists("/opt/zelvora"));
        step = run(QStringLiteral("/usr/bin/zelvora-admin"), {"list-users"});
        QVERIFY2(step.status == 0 && step.output.contains(u"Ana Pérez\tana"),
                 qPrintable(step.output));
        // The moved settings keep the shipped password, which check points out.
        step = run(QStringLiteral("/usr/bin/zelvora-admin"), {"check"});
        QVERIFY2(step.status == 0 && step.output.contains(u"\"zelvora-admin rekey\""),
                 qPrintable(step.output));
    }
};

QTEST_GUILESS_MAIN(TestInstall)
#include "test_install.moc"
