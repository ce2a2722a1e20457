// SPDX-License-Identifier: GPL-3.0-or-later
// No secret leaves the program but through the database and zelvora.ini: a
// whole session (the admin tool setting up, checking, backing up, exporting
// and rekeying; the program starting; a refused sign-in, a recovery, a
// sign-in and an account update in its windows) never puts a password, a
// secret answer or the database password on standard output or standard
// error, or into any other file it writes.
//
// Everything the processes could write to (home, configuration, cache,
// runtime and temporary folders) lies inside one scratch folder, which is
// searched in full afterwards.
#include "gui.h"
#include "probe.h"

#include "accounts/frmeditacctinfo.h"
#include "accounts/frmforgotpassword.h"
#include "accounts/frmlogin.h"
#include "register/frmmain.h"
#include "shell/flow.h"
#include "shell/modphone.h"
#include "app/startup.h"
#include "store/settings.h"

#include <QApplication>
#include <QComboBox>
#include <QDirIterator>
#include <QLabel>
#include <QLineEdit>
#include <QLoggingCategory>
#include <QProcess>
#include <QPushButton>
#include <QtTest>

#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <unistd.h>

using namespace ZelvoraTest;

namespace {

// Distinct texts that appear nowhere else, so any copy of one is a leak.
const QString databasePassword = QStringLiteral("Dbk-Uno-7f3Q");
const QString newDatabasePassword = QStringLiteral("Dbk-Dos-9x2W");
const QString password = QStringLiteral("Pwd-Ana-4kZ8");
const QString newPassword = QStringLiteral("Pwd-Nueva-6mR1");
const QString wrongPassword = QStringLiteral("Pwd-Mala-2vB5");
const QString answer = QStringLiteral("Resp-Firulais-3tJ");
const QString newAnswer = QStringLiteral("Resp-Michi-8pL");

const QStringList& secrets()
{
    static const QStringList all{databasePassword, newDatabasePassword, password,
                                 newPassword,      wrongPassword,       answer,
                                 newAnswer};
    return all;
}

// The secrets found in bytes, as UTF-8 or as UTF-16 (Qt's own strings).
QStringList leaked(const QByteArray& bytes)
{
    QStringList found;
    for (const QString& secret : secrets()) {
        const QByteArray utf16(reinterpret_cast<const char*>(secret.utf16()), secret.size() * 2);
        if (bytes.contains(secret.toUtf8()) || bytes.contains(utf16))
            found.append(secret);
    }
    return found;
}

// Sends this process's standard output and error to a file while it lives.
class CapturedOutput {
public:
    explicit CapturedOutput(const QString& path)
    {
        std::fflush(nullptr);
        m_file = ::open(QFile::encodeName(path).constData(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        m_out = ::dup(STDOUT_FILENO);
        m_err = ::dup(STDERR_FILENO);
        ::dup2(m_file, STDOUT_FILENO);
        ::dup2(m_file, STDERR_FILENO);
    }
    ~CapturedOutput()
    {
        std::fflush(nullptr);
        ::dup2(m_out, STDOUT_FILENO);
        ::dup2(m_err, STDERR_FILENO);
        ::close(m_out);
        ::close(m_err);
        ::close(m_file);
    }
    CapturedOutput(const CapturedOutput&) = delete;
    CapturedOutput& operator=(const CapturedOutput&) = delete;

private:
    int m_file = -1;
    int m_out = -1;
    int m_err = -1;
};

QPushButton* button(QWidget* window, const char* name)
{
    return control<QPushButton>(window, name);
}

bool pressWhenEnabled(QPushButton* pressed)
{
    if (!pressed || !QTest::qWaitFor([pressed] { return pressed->isEnabled(); }))
        return false;
    pressed->click();
    settle();
    return true;
}

} // namespace

class TestSecrets : public QObject {
    Q_OBJECT

public:
    explicit TestSecrets(QString scratch) : m_scratch(std::move(scratch)) {}

private Q_SLOTS:
    void initTestCase();
    void adminToolSetsUp();
    void windowsSession();
    void programStarts();
    void nothingLeaked();
    void filesAreOwnerOnly();

private:
    // Runs the real zelvora-admin in the program folder.
    int admin(const QStringList& args, const QByteArray& input = {});

    QString m_scratch;
    QString m_program;
    QByteArray m_output; // everything every process printed
};

void TestSecrets::initTestCase()
{
    m_program = QDir(m_scratch).filePath(QStringLiteral("programa"));
    QVERIFY(QDir().mkpath(m_program));
    for (const char* executable : {"zelvora", "zelvora-admin"})
        QVERIFY(QFile::copy(QDir(buildFolder()).filePath(QString::fromLatin1(executable)),
                            QDir(m_program).filePath(QString::fromLatin1(executable))));
    QString error;
    QVERIFY2(Settings::writeValue(QDir(m_program).filePath(QString::fromLatin1(Settings::fileName)),
                                  QString::fromLatin1(Settings::passwordKey), databasePassword,
                                  &error),
             qPrintable(error));
    Settings::setProgramFolder(m_program);
}

int TestSecrets::admin(const QStringList& args, const QByteArray& input)
{
    QProcess tool;
    tool.start(QDir(m_program).filePath(QStringLiteral("zelvora-admin")), args);
    tool.write(input);
    tool.closeWriteChannel();
    if (!tool.waitForFinished(60000))
        return -1;
    m_output += tool.readAllStandardOutput();
    m_output += tool.readAllStandardError();
    return tool.exitStatus() == QProcess::NormalExit ? tool.exitCode() : -1;
}

void TestSecrets::adminToolSetsUp()
{
    QCOMPARE(admin({QStringLiteral("init")}), 0);
    const QStringList anaArgs{
        QStringLiteral("add-user"),   QStringLiteral("--fullname"), QStringLiteral("Ana Pérez"),
        QStringLiteral("--username"), QStringLiteral("ana"),        QStringLiteral("--dob"),
        QStringLiteral("1980-05-01"), QStringLiteral("--question"), QStringLiteral("2")};
    const QByteArray secretsIn = (password + u'\n' + answer + u'\n').toUtf8();
    QCOMPARE(admin(anaArgs, secretsIn), 0);
    // Refusals too: a taken name, a wrong database password.
    QCOMPARE(admin(anaArgs, secretsIn), 1);
    QCOMPARE(admin({QStringLiteral("list-users")}), 0);
    QCOMPARE(admin({QStringLiteral("check")}), 0);
    QCOMPARE(
        admin({QStringLiteral("backup"), QDir(m_program).filePath(QStringLiteral("copia.mdb"))}),
        0);
    QCOMPARE(admin({QStringLiteral("rekey")}, (newDatabasePassword + u'\n').toUtf8()), 0);
    QCOMPARE(admin({QStringLiteral("rekey")}, (newDatabasePassword + u'\n').toUtf8()), 1);
    QCOMPARE(admin({QStringLiteral("check"), QStringLiteral("--db"),
                    QDir(m_program).filePath(QStringLiteral("copia.mdb"))}),
             1); // the copy keeps the old password
    QCOMPARE(admin({QStringLiteral("check")}), 0);
    QCOMPARE(admin({QStringLiteral("export"), QStringLiteral("--username"), QStringLiteral("ana"),
                    QDir(m_program).filePath(QStringLiteral("lista.csv"))}),
             0);
}

void TestSecrets::windowsSession()
{
    const QString capture = QDir(m_scratch).filePath(QStringLiteral("salida-ventanas.txt"));
    {
        const CapturedOutput captured(capture);
        // Every category of the program's own logging on, to its last line.
        QLoggingCategory::setFilterRules(QStringLiteral("*.debug=true\nqt.*.debug=false"));
        const GuiSession session(QLocale(QLocale::Spanish, QLocale::Spain));
        const FatalRecorder fatal;

        QVERIFY(startUp());
        frmLogin* login = Flow::find<frmLogin>();
        QVERIFY(login);

        // A refused sign-in.
        box(login, "txtUsername")->setText(QStringLiteral("ana"));
        box(login, "txtPassword")->setText(wrongPassword);
        QVERIFY(pressWhenEnabled(button(login, "cmdLogin")));
        QVERIFY(!Flow::find<frmMain>());

        // The recovery, which shows the password in its window.
        QTest::mouseClick(control<QLabel>(login, "Label4"), Qt::LeftButton);
        button(login, "cmdForgotPassword")->click();
        frmForgotPassword* recovery = Flow::find<frmForgotPassword>();
        QVERIFY(recovery);
        box(recovery, "txtUsername")->setText(QStringLiteral("ana"));
        box(recovery, "txtDay")->setText(QStringLiteral("1"));
        control<QComboBox>(recovery, "cboMonth")->setCurrentIndex(4);
        box(recovery, "txtYear")->setText(QStringLiteral("1980"));
        control<QComboBox>(recovery, "cboSecretQuestion")->setCurrentIndex(2);
        box(recovery, "txtSecretAnswer")->setText(answer);
        QVERIFY(pressWhenEnabled(button(recovery, "cmdRetrieve")));
        QCOMPARE(control<QLabel>(recovery, "lblError")->text(), password);
        button(recovery, "cmdCancel")->click();
        settle();
        QVERIFY(login->isVisible());

        // The sign-in.
        box(login, "txtPassword")->setText(password);
        QVERIFY(pressWhenEnabled(button(login, "cmdLogin")));
        frmMain* main = Flow::find<frmMain>();
        QVERIFY(main);

        // The account update, shown modeless here: modality is not the point.
        frmEditAcctInfo* account = Flow::load<frmEditAcctInfo>(main);
        Flow::showModeless(account);
        box(account, "txtPassword")->setText(newPassword);
        control<QComboBox>(account, "cboSecretQuestion")->setCurrentIndex(0);
        box(account, "txtSecretAnswer")->setText(newAnswer);
        QVERIFY(pressWhenEnabled(button(account, "cmdUpdate")));
        QVERIFY(!Flow::isLoaded(account));
        const UserLookup updated =
            modPhone.DbConnection->FindUserByLogin(QStringLiteral("ana"), newPassword);
        QCOMPARE(updated.count, 1);
        QCOMPARE(updated.first.secreta, newAnswer);
        QCOMPARE(fatal.messages(), QStringList());
    }
    QLoggingCategory::setFilterRules(QString());
    QFile output(capture);
    QVERIFY(output.open(QIODevice::ReadOnly));
    m_output += output.readAll();
}

// The real program starts on the database (after the rekey) and shows its
// login window; what it prints is searched too.
void TestSecrets::programStarts()
{
    QProcess zelvora;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    environment.insert(QStringLiteral("QT_LOGGING_RULES"), QStringLiteral("*.debug=true"));
    zelvora.setProcessEnvironment(environment);
    zelvora.start(QDir(m_program).filePath(QStringLiteral("zelvora")), {});
    QVERIFY(zelvora.waitForStarted());
    const QString database =
        QDir(m_program).filePath(QString::fromLatin1(StoreFiles::databaseFileName));
    const auto holdsDatabase = [&] {
        const QDir fds(QStringLiteral("/proc/%1/fd").arg(zelvora.processId()));
        for (const QFileInfo& fd : fds.entryInfoList(QDir::Files | QDir::System))
            if (fd.symLinkTarget() == database)
                return true;
        return false;
    };
    QTRY_VERIFY_WITH_TIMEOUT(holdsDatabase() || zelvora.state() != QProcess::Running, 30000);
    QVERIFY(zelvora.state() == QProcess::Running);
    zelvora.terminate();
    QVERIFY(zelvora.waitForFinished(10000));
    m_output += zelvora.readAllStandardOutput();
    m_output += zelvora.readAllStandardError();
}

void TestSecrets::nothingLeaked()
{
    QVERIFY2(!m_output.isEmpty(), "the session printed nothing at all: the search would be empty");
    const QStringList inOutput = leaked(m_output);
    QVERIFY2(inOutput.isEmpty(), qPrintable(QStringLiteral("printed: ") + inOutput.join(u' ')));

    // Every file written anywhere in the scratch folder but the database
    // and the settings (the backup is a database too, and encrypted).
    const QStringList exempt{
        QDir(m_program).filePath(QString::fromLatin1(StoreFiles::databaseFileName)),
        QDir(m_program).filePath(QString::fromLatin1(Settings::fileName))};
    int files = 0;
    qint64 bytes = 0;
    QDirIterator it(m_scratch, QDir::Files | QDir::Hidden | QDir::System,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        if (exempt.contains(path))
            continue;
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly))
            continue;
        const QByteArray content = file.readAll();
        const QStringList found = leaked(content);
        QVERIFY2(found.isEmpty(), qPrintable(path + QStringLiteral(": ") + found.join(u' ')));
        ++files;
        bytes += content.size();
    }
    QVERIFY(QFileInfo::exists(QDir(m_program).filePath(QStringLiteral("lista.csv"))));
    QVERIFY(QFileInfo::exists(QDir(m_program).filePath(QStringLiteral("copia.mdb"))));
    QVERIFY(!QFileInfo::exists(
        QDir(m_program).filePath(QString::fromLatin1(Settings::pendingRekeyFileName))));
    qInfo("searched %lld bytes of output and %d files (%lld bytes) for %lld secrets",
          static_cast<long long>(m_output.size()), files, static_cast<long long>(bytes),
          static_cast<long long>(secrets().size()));
}

void TestSecrets::filesAreOwnerOnly()
{
    for (const char* name : {StoreFiles::databaseFileName, Settings::fileName, "copia.mdb"}) {
        const QString path = QDir(m_program).filePath(QString::fromLatin1(name));
        QCOMPARE(QFileInfo(path).permissions() & ~(QFileDevice::ReadUser | QFileDevice::WriteUser),
                 QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    }
}

// Points every folder the processes may write to into a scratch folder
// before the application object reads them.
int main(int argc, char* argv[])
{
    char scratchTemplate[] = "/tmp/zelvora-secrets-XXXXXX";
    if (!::mkdtemp(scratchTemplate))
        return 2;
    const QString scratch = QString::fromLocal8Bit(scratchTemplate);
    for (const char* name : {"HOME", "XDG_CONFIG_HOME", "XDG_CACHE_HOME", "XDG_DATA_HOME",
                             "XDG_STATE_HOME", "XDG_RUNTIME_DIR", "TMPDIR"}) {
        const QString folder = QDir(scratch).filePath(QString::fromLatin1(name).toLower());
        QDir().mkpath(folder);
        QFile::setPermissions(folder, QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                          QFileDevice::ExeOwner);
        qputenv(name, QFile::encodeName(folder));
    }
    int status = 0;
    {
        QApplication app(argc, argv);
        TestSecrets test(scratch);
        status = QTest::qExec(&test, argc, argv);
    }
    QDir(scratch).removeRecursively();
    return status;
}

#include "test_secrets.moc"
