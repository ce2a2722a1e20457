// SPDX-License-Identifier: GPL-3.0-or-later
#include "gui.h"
#include "targets.h"
#include "workbook.h"

#include "admin.h"
#include "register/frmmain.h"
#include "register/listexport.h"
#include "register/swimmerlistmodel.h"
#include "shell/filedialog.h"
#include "shell/flow.h"
#include "shell/messagebox.h"
#include "shell/modphone.h"
#include "shell/openstore.h"
#include "store/outputfile.h"

#include <QDir>
#include <QFile>
#include <QLocale>
#include <QTemporaryDir>

#include <cstdio>
#include <unistd.h>

using namespace ZelvoraTest;

namespace {

// A file that is missing or can't be opened reads as empty, the same as a file of zero bytes, so
// comparisons with expected contents that aren't empty fail on it too.
QByteArray readAll(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// QVERIFY and QCOMPARE return only from this helper. A failure marks the test as failed, but the
// calling test runs on.
void writeAll(const QString& path, const QByteArray& contents)
{
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    QCOMPARE(file.write(contents), contents.size());
}

// Reads RFC 4180 text back into records, as a spreadsheet's importer does;
// nullopt-like empty result with *ok false on malformed quoting.
QList<QStringList> parseCsv(const QString& text, QChar separator, bool* ok)
{
    // One pass over the characters with three levels of state: the field being built, the record
    // of finished fields, and the finished records. Under ';' the text 1;"a"";b" plus CRLF gives
    // one record with the fields 1 and a";b, because the quotes turn the inner separator into
    // plain text.
    QList<QStringList> records;
    QStringList record;
    QString field;
    // quoted is true only between the opening and the closing quote. wasQuoted stays true until
    // the field ends, which is how text after a closing quote is noticed.
    bool quoted = false;
    bool wasQuoted = false;
    *ok = true;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        if (quoted) {
            // The doubled quote has to be tested before the single one, or the first half of a
            // pair would close the field. Both characters are consumed and one quote is kept.
            if (c == u'"' && i + 1 < text.size() && text[i + 1] == u'"') {
                field += u'"';
                ++i;
            } else if (c == u'"') {
                quoted = false;
            } else {
                field += c;
            }
        } else if (c == u'"') {
            // A quote may open a field only at its very start, so a"b clears *ok. Reading goes on
            // after an error, and nothing sets *ok back to true.
            if (!field.isEmpty() || wasQuoted)
                *ok = false;
            quoted = wasQuoted = true;
        } else if (c == separator) {
            record.append(field);
            field.clear();
            // Each field starts unquoted again. If the flag were left set, the next plain field
            // would count as text after a closing quote.
            wasQuoted = false;
        } else if (c == u'\r' && i + 1 < text.size() && text[i + 1] == u'\n') {
            // CRLF ends the last field and the record together, so an empty line gives a record
            // with one empty field, not an empty record.
            record.append(field);
            records.append(record);
            record.clear();
            field.clear();
            wasQuoted = false;
            // Skips the line feed of the pair, which would otherwise be read next as a bare line
            // break and clear *ok.
            ++i;
        } else if (c == u'\r' || c == u'\n' || wasQuoted) {
            *ok = false; // a bare line break, or text after a closing quote
            field += c;
        } else {
            field += c;
        }
    }
    // The last CRLF clears the field and the record, so anything left over here means that the
    // text stopped in the middle of a line.
    if (quoted || !field.isEmpty() || !record.isEmpty())
        *ok = false; // unterminated quote or a last line without CRLF
    // The records read so far are returned even when *ok is false, so a caller has to test ok
    // before it relies on them.
    return records;
}

// The file contents after the byte-order mark, checking that it is there.
QString textAfterBom(const QByteArray& file, bool* hadBom)
{
    *hadBom = file.startsWith("\xEF\xBB\xBF");
    // The mark is three bytes long in UTF-8, so it is cut from the bytes before decoding. Without
    // a mark nothing is cut, and the caller learns of it only through hadBom.
    return QString::fromUtf8(file.mid(*hadBom ? 3 : 0));
}

// Makes a row for a list model that is filled by hand, without a database, which is why a fixed
// user_id is enough.
SwimmerRecord record(qint32 id, const SwimmerTexts& texts)
{
    SwimmerRecord row;
    // Assigns only the base part with the texts. The fields that SwimmerRecord adds are untouched
    // by it and are set separately.
    static_cast<SwimmerTexts&>(row) = texts;
    row.id = id;
    row.user_id = 1;
    return row;
}

// Runs the admin tool in-process; returns its status and what it printed.
struct AdminRun {
    // The exit status as runAdmin returns it. The tests below expect 0 for success, 1 for a
    // request that fails when it is carried out and 2 for a command line that is incomplete or has
    // too much.
    int status;
    QString out;
    QString err;
};
// The tool takes its three streams as parameters, so temporary files can stand for them and no
// child process is needed.
AdminRun runAdminTool(const QStringList& args)
{
    // Nothing is written to this file, so a read from it meets the end at once instead of waiting
    // for a keyboard.
    std::FILE* in = std::tmpfile();
    std::FILE* out = std::tmpfile();
    std::FILE* err = std::tmpfile();
    const int status = runAdmin(args, in, out, err);
    const auto drain = [](std::FILE* f) {
        QByteArray bytes;
        // The tool's writing left the position at the end of the file. Without going back to the
        // start, the loop below would read nothing.
        std::rewind(f);
        char buffer[4096];
        size_t n;
        // Output longer than the buffer arrives in several rounds. It is decoded only once
        // complete, because a UTF-8 character may be split between two rounds.
        while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0)
            bytes.append(buffer, static_cast<qsizetype>(n));
        // Closing also deletes the temporary file, so drain can be called only once for each
        // stream.
        std::fclose(f);
        return QString::fromUtf8(bytes);
    };
    std::fclose(in);
    return {status, drain(out), drain(err)};
}

// A program folder with the account "ana" and one swimmer of hers, for a
// GUI test whose save dialog takes the queued answers.
struct AnaWithOneSwimmer {
    // Members are built in the order of declaration and destroyed in reverse, so the program
    // folder is there before the session starts and outlives it. Keep this order; the tests that
    // create both themselves use it too.
    TempProgram program;
    GuiSession session;
    qint32 ana = 0;
    AnaWithOneSwimmer()
    {
        // The id that addUser returns makes Ana the owner of the swimmer added next, and tests
        // need it again to sign in.
        ana = program.addUser(QStringLiteral("Ana"), QStringLiteral("ana"), QStringLiteral("pw"),
                              QDate(1980, 1, 2), 1, QStringLiteral("x"));
        program.addSwimmer(ana, swimmer(QStringLiteral("Zoe")));
    }
};

// The file type of a dialog's filter whose pattern is pattern, or nothing.
QString typeOf(const QString& filter, const QString& pattern)
{
    // A filter lists its types separated by two semicolons, each a description followed by its
    // pattern. The whole entry is returned, since that is what a queued answer names as the chosen
    // type.
    for (const QString& type : filter.split(QStringLiteral(";;")))
        if (type.endsWith(pattern))
            return type;
    return {};
}

} // namespace

// The tests climb from the parts to the whole: separator, single field, document and saving first,
// then the menu command and the admin tool that use them. A slot with a _data partner runs once
// for each row, and its local objects are built anew every time.
class TestListExport : public SeamsTest {
    Q_OBJECT

private Q_SLOTS:
    // Where the comma marks decimals it can't also separate fields: 18,5 would fall apart into 18
    // and 5. Those locales get the semicolon.
    void separatorFollowsTheDecimalPoint_data()
    {
        QTest::addColumn<QLocale>("locale");
        QTest::addColumn<QChar>("separator");
        QTest::newRow("es_ES") << QLocale(QLocale::Spanish, QLocale::Spain) << QChar(u';');
        QTest::newRow("de_DE") << QLocale(QLocale::German, QLocale::Germany) << QChar(u';');
        // Same language as the first row but a decimal point, so the result depends on the
        // country's number format and not on the language.
        QTest::newRow("es_MX") << QLocale(QLocale::Spanish, QLocale::Mexico) << QChar(u',');
        QTest::newRow("en_US") << QLocale(QLocale::English, QLocale::UnitedStates) << QChar(u',');
        QTest::newRow("C") << QLocale::c() << QChar(u',');
    }
    void separatorFollowsTheDecimalPoint()
    {
        QFETCH(QLocale, locale);
        QFETCH(QChar, separator);
        QCOMPARE(ListExport::separatorFor(locale), separator);
    }

    // The third column is the exact text expected in the file. The rows fix two separate rules:
    // when a field is put in quotes, and when an apostrophe is set before it so that a spreadsheet
    // doesn't take it for a formula.
    void fieldsAreQuotedAndGuarded_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QChar>("separator");
        QTest::addColumn<QString>("written");
        const QChar semi(u';');
        const QChar comma(u',');
        QTest::newRow("plain") << "Ana Pérez" << semi << "Ana Pérez";
        QTest::newRow("empty") << "" << semi << "";
        // Only the separator in use forces quotes. This row and the three after it try both
        // characters under both separators.
        QTest::newRow("comma under ;") << "18,5" << semi << "18,5";
        QTest::newRow("comma under ,") << "18,5" << comma << "\"18,5\"";
        QTest::newRow("semicolon under ;") << "a;b" << semi << "\"a;b\"";
        QTest::newRow("semicolon under ,") << "a;b" << comma << "a;b";
        // The inner quotes are doubled and an outer pair is added, so a text that ends in a quote
        // ends in three of them in the file.
        QTest::newRow("quotes doubled") << "el \"Tiburón\"" << comma << "\"el \"\"Tiburón\"\"\"";
        QTest::newRow("line feed") << "calle 1\npiso 2" << semi << "\"calle 1\npiso 2\"";
        QTest::newRow("CRLF") << "calle 1\r\npiso 2" << semi << "\"calle 1\r\npiso 2\"";
        // Blanks at the edges bring quotes, so that they are plainly part of the value.
        QTest::newRow("blanks kept") << " 180 " << semi << "\" 180 \"";
        QTest::newRow("formula =") << "=1+2" << semi << "\"'=1+2\"";
        // The guard looks at the first character and not at whether the text is a real formula, so
        // phone numbers and negative numbers get the apostrophe as well.
        QTest::newRow("formula +") << "+34 600 000" << semi << "\"'+34 600 000\"";
        QTest::newRow("formula -, a time") << "-1" << semi << "\"'-1\"";
        QTest::newRow("formula -, a name") << "-Ana" << semi << "\"'-Ana\"";
        QTest::newRow("formula @") << "@SUM(A1)" << semi << "\"'@SUM(A1)\"";
        QTest::newRow("formula after tab") << "\t=1" << semi << "\"'\t=1\"";
        // Shows the order of the steps: the apostrophe goes in front, the inner quotes are
        // doubled, and the outer quotes enclose everything, the apostrophe included.
        QTest::newRow("formula with quotes and separator")
            << "=HYPERLINK(\"http://x\";\"y\")" << semi
            << "\"'=HYPERLINK(\"\"http://x\"\";\"\"y\"\")\"";
        // A minus counts only as the first character. Guarding it anywhere would alter ordinary
        // double names.
        QTest::newRow("minus inside is text") << "Ana-María" << comma << "Ana-María";
        // The blank comes first, so there is no apostrophe here, unlike the tab above. The quotes
        // are due to the blank at the edge.
        QTest::newRow("blank before =") << " =1" << comma << "\" =1\"";
    }
    void fieldsAreQuotedAndGuarded()
    {
        QFETCH(QString, text);
        QFETCH(QChar, separator);
        QFETCH(QString, written);
        QCOMPARE(ListExport::field(text, separator), written);
    }

    // The file reads back, field by field, as the list shows it: the header
    // line, then the rows in list order with their numbers, behind a BOM and
    // with CRLF line ends; awkward texts survive either separator.
    void documentReadsBackAsTheList_data()
    {
        QTest::addColumn<QChar>("separator");
        QTest::newRow(";") << QChar(u';');
        QTest::newRow(",") << QChar(u',');
    }
    void documentReadsBackAsTheList()
    {
        QFETCH(QChar, separator);
        // The texts hold a semicolon and commas, so whichever separator the row uses also occurs
        // inside a field. Quotes and a CRLF within a field are covered too.
        SwimmerTexts awkward = swimmer(QStringLiteral("Zoë \"la rápida\"; 2ª"));
        awkward.mobile = QStringLiteral("Calle 1, piso 2\r\nMadrid");
        awkward.email = QStringLiteral("17,25");
        // A null text is written as an empty field. It reads back as an empty string, which
        // QString treats as equal to a null one.
        awkward.condiciones = QString();
        SwimmerListModel model;
        // The ids 7, 3 and 9 are out of order on purpose: the file has to number the rows 1, 2, 3
        // by their place in the list and must not show or sort by ids.
        model.setRows({record(7, swimmer(QStringLiteral("Ana"))), record(3, awkward),
                       record(9, swimmer(QStringLiteral("Ñandú")))});

        const QByteArray file = ListExport::document(model, separator);
        bool bom = false;
        const QString text = textAfterBom(file, &bom);
        QVERIFY(bom);
        QVERIFY(!text.startsWith(QChar(0xFEFF)));
        bool ok = false;
        const QList<QStringList> records = parseCsv(text, separator, &ok);
        QVERIFY2(ok, qPrintable(text));
        // Three rows and the header. The line break inside the second swimmer's text must not
        // count as a further record.
        QCOMPARE(records.size(), 4);
        QCOMPARE(records[0], SwimmerListModel::headers());
        for (int row = 0; row < 3; ++row) {
            // The number comes first and the texts follow in index order, so text i stands in
            // column i + 1.
            QStringList expected{QString::number(row + 1)};
            for (int i = 0; i < SwimmerTexts::count; ++i)
                expected.append(model.row(row).at(i));
            // Record 0 is the header, hence the shift by one.
            QCOMPARE(records[row + 1], expected);
        }
    }

    // A guarded text reads back as the apostrophe and the text, inside one
    // quoted field, so that the spreadsheet shows it as text.
    void guardedTextReadsBackAsOneTextField()
    {
        SwimmerTexts texts = swimmer(QStringLiteral("=cmd|' /C calc'!A0"));
        texts.email = QStringLiteral("-1");
        SwimmerListModel model;
        model.setRows({record(1, texts)});
        bool bom = false;
        bool ok = false;
        const QList<QStringList> records =
            parseCsv(textAfterBom(ListExport::document(model, u';'), &bom), u';', &ok);
        QVERIFY(ok);
        QCOMPARE(records.size(), 2);
        QCOMPARE(records[1][1], QStringLiteral("'=cmd|' /C calc'!A0"));
        // Column 0 is the number, so the name is column 1 and the e-mail column 4. The apostrophe
        // stays part of the value when the file is read back.
        QCOMPARE(records[1][4], QStringLiteral("'-1"));
        // The guard is decided field by field: a harmless neighbour in the same row is unchanged.
        QCOMPARE(records[1][2], texts.direccion);
    }

    void saveReplacesTheOldFile()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("nadadores.csv"));
        // The old contents are longer than the new, so writing over them without truncating would
        // leave a tail that the comparison finds.
        writeAll(path, "old contents that are longer than the new ones");
        QString error;
        QVERIFY2(OutputFile::save(path, "new", OutputFile::Language::Spanish, {}, &error),
                 qPrintable(error));
        QCOMPARE(readAll(path), QByteArray("new"));
        // Also shows that saving leaves no second file beside the target.
        QCOMPARE(QDir(dir.path()).entryList(QDir::Files), QStringList{"nadadores.csv"});
    }

    // A failed save leaves the folder as it was, the old file included, and
    // says why.
    void failedSaveLeavesTheOldFile_data()
    {
        // The fault is a key for the branches in the test. The last one has no branch of its own
        // and is handled by the final else.
        QTest::addColumn<QString>("fault");
        QTest::newRow("missing folder") << "missing";
        QTest::newRow("folder is a file") << "notafolder";
        QTest::newRow("read-only folder") << "readonly";
        QTest::newRow("disk full while writing") << "toolarge";
    }
    void failedSaveLeavesTheOldFile()
    {
        QFETCH(QString, fault);
        QTemporaryDir dir;
        const QString old = dir.filePath(QStringLiteral("nadadores.csv"));
        const QByteArray oldContents = "Num.;Nombre\r\n1;Ana\r\n";
        writeAll(old, oldContents);
        QString target = old;
        std::unique_ptr<FileSizeLimit> limit;
        if (fault == u"missing") {
            target = dir.filePath(QStringLiteral("no/such/folder/nadadores.csv"));
        } else if (fault == u"notafolder") {
            // Uses the existing file as if it were a folder, so the path can't be opened whatever
            // the permissions are.
            target = old + QStringLiteral("/nadadores.csv");
        } else if (fault == u"readonly") {
            // Read and execute without write: the folder can be listed and entered, but no file
            // can be created in it.
            QVERIFY(
                QFile::setPermissions(dir.path(), QFileDevice::ReadOwner | QFileDevice::ExeOwner));
            // Root isn't bound by permission bits, so the save would succeed and the row would
            // prove nothing. The permissions are put back before the skip so that the temporary
            // folder can be removed.
            if (::access(QFile::encodeName(dir.path()).constData(), W_OK) == 0) {
                QFile::setPermissions(dir.path(), QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                                      QFileDevice::ExeOwner);
                QSKIP(
                    "this user writes into read-only folders (root); the size-limit row covers it");
            }
        } else {
            // The limit is 1024 bytes and the save below writes 64 * 1024 = 65536, so it opens its
            // file normally and fails only while writing.
            limit = std::make_unique<FileSizeLimit>(1024);
            if (!limit->active())
                QSKIP("cannot lower the file-size limit here");
        }
        QString error;
        // The result is kept and not checked at once, because a failing check returns from the
        // test and would skip the clean-up that follows.
        const bool saved = OutputFile::save(target, QByteArray(64 * 1024, 'x'),
                                            OutputFile::Language::Spanish, {}, &error);
        // The limit is lifted and the permissions are restored before the first check, so that
        // neither affects what runs later, even if a check fails.
        limit.reset();
        QFile::setPermissions(dir.path(), QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                              QFileDevice::ExeOwner);
        QVERIFY(!saved);
        QVERIFY(!error.isEmpty());
        QCOMPARE(readAll(old), oldContents);
        // Hidden entries and folders are listed too, so a leftover temporary file with a leading
        // dot would show, as would a folder created for the missing path.
        QCOMPARE(QDir(dir.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
                 QStringList{"nadadores.csv"});
    }

    // The menu command: enabled exactly while the list has rows; it proposes
    // nadadores.xlsx, writes the coach's list with the locale's separator, and
    // writes nothing when the dialog is cancelled.
    void menuCommandExportsTheCoachsList()
    {
        TempProgram program;
        // The locale is fixed because the separator follows from it. The reading below expects
        // ';'.
        GuiSession session(QLocale(QLocale::Spanish, QLocale::Spain));
        const qint32 ana =
            program.addUser(QStringLiteral("Ana Pérez"), QStringLiteral("ana"),
                            QStringLiteral("pw"), QDate(1980, 1, 2), 1, QStringLiteral("x"));
        const qint32 luis =
            program.addUser(QStringLiteral("Luis"), QStringLiteral("luis"), QStringLiteral("pw"),
                            QDate(1980, 1, 2), 1, QStringLiteral("x"));
        // A swimmer of another coach. If the export took in every swimmer, the record count below
        // would be 4 and not 3.
        program.addSwimmer(luis, swimmer(QStringLiteral("Otro entrenador")));

        frmMain* main = signInAs(ana, QStringLiteral("Ana Pérez"));
        FIND_CONTROL(exportItem, QAction, main, "mPhItem_Export");
        QVERIFY(!exportItem->isEnabled());

        program.addSwimmer(ana, swimmer(QStringLiteral("Zoe")));
        SwimmerTexts beto = swimmer(QStringLiteral("Beto"));
        beto.email = QStringLiteral("18,5");
        program.addSwimmer(ana, beto);
        // The swimmers were added straight to the store, so the window learns of them, and enables
        // the command, only when it loads the list again.
        main->GetPhoneNumbers();
        QVERIFY(exportItem->isEnabled());

        const QString path = program.folder() + QStringLiteral("/lista.csv");
        // With no answer queued, the dialog counts as cancelled. It is still recorded, so its
        // proposal can be examined afterwards.
        exportItem->trigger(); // cancelled
        QVERIFY(!QFile::exists(path));
        QCOMPARE(FileDialog::Testing::asked().size(), size_t{1});
        QCOMPARE(QFileInfo(FileDialog::Testing::asked()[0].proposedPath).fileName(),
                 QStringLiteral("nadadores.xlsx"));
        // The workbook first, then the CSV, by file type.
        const QStringList types =
            FileDialog::Testing::asked()[0].filter.split(QStringLiteral(";;"));
        QCOMPARE(types.size(), 2);
        QVERIFY2(types[0].endsWith(QStringLiteral("(*.xlsx)")), qPrintable(types[0]));
        QVERIFY2(types[1].endsWith(QStringLiteral("(*.csv)")), qPrintable(types[1]));

        FileDialog::Testing::queueAnswer(path);
        exportItem->trigger();
        QVERIFY(MessageBox::Testing::shown().empty());
        bool bom = false;
        bool ok = false;
        const QList<QStringList> records = parseCsv(textAfterBom(readAll(path), &bom), u';', &ok);
        QVERIFY(bom && ok);
        QCOMPARE(records.size(), 3);
        // Beto was added after Zoe but comes first: the file follows the order of the list, not
        // the order of entry.
        QCOMPARE(records[1].mid(0, 2), (QStringList{"1", "Beto"}));
        QCOMPARE(records[1][4], QStringLiteral("18,5"));
        QCOMPARE(records[2].mid(0, 2), (QStringList{"2", "Zoe"}));

        // The admin tool writes the same file for the same account and locale.
        const QString adminPath = program.folder() + QStringLiteral("/admin.csv");
        // The account is called ana, and the capitals show that the tool finds it regardless of
        // case.
        const AdminRun run = runAdminTool({QStringLiteral("export"), QStringLiteral("--username"),
                                           QStringLiteral("ANA"), adminPath});
        QCOMPARE(run.status, 0);
        QVERIFY2(run.err.isEmpty(), qPrintable(run.err));
        // Compares bytes, so mark, separator, order and line ends have to agree as well as the
        // texts.
        QCOMPARE(readAll(adminPath), readAll(path));

        // Removes Ana's rows behind the window's back, to show that the command is disabled again
        // once a reload finds the list empty.
        program.execSql(QStringLiteral("DELETE FROM friends WHERE user_id = %1").arg(ana));
        main->GetPhoneNumbers();
        QVERIFY(!exportItem->isEnabled());
    }

    void failedExportShowsTheReason()
    {
        TempProgram program;
        GuiSession session;
        const qint32 ana =
            program.addUser(QStringLiteral("Ana"), QStringLiteral("ana"), QStringLiteral("pw"),
                            QDate(1980, 1, 2), 1, QStringLiteral("x"));
        program.addSwimmer(ana, swimmer(QStringLiteral("Zoe")));
        frmMain* main = signInAs(ana, QStringLiteral("Ana"));

        // The program folder exists but its subfolder doesn't, so the save fails after the dialog
        // was answered normally.
        const QString path = program.folder() + QStringLiteral("/missing/nadadores.csv");
        FileDialog::Testing::queueAnswer(path);
        TRIGGER_ACTION(main, "mPhItem_Export");
        QCOMPARE(MessageBox::Testing::shown().size(), size_t{1});
        const MessageBox::Shown& box = MessageBox::Testing::shown()[0];
        QCOMPARE(box.icon, MessageBox::Critical);
        QCOMPARE(box.buttons, MessageBox::Ok);
        QVERIFY2(box.text.contains(QDir::toNativeSeparators(path)), qPrintable(box.text));
        // The reason follows the path, after the line break.
        QVERIFY2(!box.text.section(u'\n', 1).trimmed().isEmpty(), qPrintable(box.text));
        QVERIFY(!QFile::exists(path));
    }

    // Status 1 is for a well-formed request that can't be fulfilled (unknown account, unwritable
    // file), status 2 for arguments that are missing or too many.
    void adminExportRefusesBadRequests_data()
    {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("message");
        QTest::newRow("unknown user") << QStringList{"export", "--username", "nadie", "@FILE"} << 1
                                      << "no account has the user name 'nadie'";
        QTest::newRow("no file") << QStringList{"export", "--username", "ana"} << 2
                                 << "export needs the FILE to write";
        QTest::newRow("two files") << QStringList{"export", "--username", "ana", "a.csv", "b.csv"}
                                   << 2 << "export writes one FILE, not 2";
        QTest::newRow("no user") << QStringList{"export", "@FILE"} << 2
                                 << "export needs a non-empty --username";
        QTest::newRow("unwritable file")
            << QStringList{"export", "--username", "ana", "@FOLDER/missing/x.csv"} << 1
            << "cannot write";
    }
    void adminExportRefusesBadRequests()
    {
        QFETCH(QStringList, args);
        QFETCH(int, status);
        QFETCH(QString, message);
        TempProgram program;
        program.addUser(QStringLiteral("Ana"), QStringLiteral("ana"), QStringLiteral("pw"),
                        QDate(1980, 1, 2), 1, QStringLiteral("x"));
        const QString file = program.folder() + QStringLiteral("/out.csv");
        // The rows are made before the program folder exists, so they carry placeholders that are
        // filled in here, in the test's own copy of the arguments.
        for (QString& arg : args) {
            arg.replace(QStringLiteral("@FILE"), file);
            arg.replace(QStringLiteral("@FOLDER"), program.folder());
        }
        const AdminRun run = runAdminTool(args);
        QCOMPARE(run.status, status);
        QVERIFY2(run.err.contains(message), qPrintable(run.err));
        // Holds for every row: a refused request must not leave even an empty file at the usual
        // place.
        QVERIFY(!QFile::exists(file));
    }
    // Neither the menu command nor the admin tool writes the database, its
    // journal, the settings or the record of a password change, under any
    // name, nor anything that is not a regular file, in either format: each
    // says why, every file of the folder keeps its bytes and the workbook's
    // scratch folder is gone. The window writes a workbook for any name
    // when that type is chosen, the tool for names ending in .xlsx.
    void exportRefusesProtectedTargets_data()
    {
        QTest::addColumn<QString>("writer");
        QTest::addColumn<QString>("format");
        QTest::addColumn<QString>("kind");
        for (const char* writer : {"program", "admin"})
            for (const char* format : {"csv", "xlsx"}) {
                // The tool picks the format by the name alone, so its workbook targets need the
                // ending .xlsx. The window is told the type by the dialog and can use the other
                // names too.
                const bool namedWorkbook =
                    QLatin1String(writer) == u"admin" && QLatin1String(format) == u"xlsx";
                for (const QString& kind :
                     refusedTargetKinds(namedWorkbook ? QStringLiteral(".xlsx") : QString()))
                    QTest::newRow(
                        qPrintable(QStringLiteral("%1, %2, %3")
                                       .arg(QLatin1String(writer), QLatin1String(format), kind)))
                        << QString::fromLatin1(writer) << QString::fromLatin1(format) << kind;
            }
    }
    void exportRefusesProtectedTargets()
    {
        QFETCH(QString, writer);
        QFETCH(QString, format);
        QFETCH(QString, kind);
        AnaWithOneSwimmer setup;
        const ScratchFolder scratch;
        TempProgram& program = setup.program;
        const qint32 ana = setup.ana;
        const bool workbook = format == u"xlsx";
        const auto target =
            makeRefusedTarget(kind, program, workbook ? QStringLiteral(".xlsx") : QString());
        if (!target)
            QSKIP("this system cannot make the target");
        // Taken after the target is made and before the export, so the target itself is part of
        // the state that has to stay the same.
        const QStringList before = folderState(program.folder());

        if (writer == u"program") {
            frmMain* main = signInAs(ana, QStringLiteral("Ana"));
            // The first, cancelled run only reveals the filter, from which the full text of the
            // wanted type is read instead of being repeated here.
            TRIGGER_ACTION(main, "mPhItem_Export"); // cancelled: the types it offers
            QCOMPARE(FileDialog::Testing::asked().size(), size_t{1});
            const QString type =
                typeOf(FileDialog::Testing::asked()[0].filter,
                       workbook ? QStringLiteral("(*.xlsx)") : QStringLiteral("(*.csv)"));
            QVERIFY(!type.isEmpty());
            // The type is passed along with the path because many of these names don't tell the
            // format.
            FileDialog::Testing::queueAnswer(target->path, type);
            TRIGGER_ACTION(main, "mPhItem_Export");
            // Exactly one message in two runs: the cancelled one showed none.
            QCOMPARE(MessageBox::Testing::shown().size(), size_t{1});
            const MessageBox::Shown& box = MessageBox::Testing::shown()[0];
            QCOMPARE(box.icon, MessageBox::Critical);
            QVERIFY2(box.text.contains(target->spanish), qPrintable(box.text));
        } else {
            const AdminRun run =
                runAdminTool({QStringLiteral("export"), QStringLiteral("--username"),
                              QStringLiteral("ana"), target->path});
            QCOMPARE(run.status, 1);
            QVERIFY2(run.err.contains(target->english), qPrintable(run.err));
            QVERIFY2(run.out.isEmpty(), qPrintable(run.out));
        }
        QCOMPARE(folderState(program.folder()), before);
        QCOMPARE(scratch.entries(), QStringList());
    }

    // Both exports, in both formats, are their owner's alone from the first
    // byte, whatever the umask, also where they replace a file that others
    // could read; the workbook leaves no scratch file behind.
    void exportsAreOwnerOnly_data()
    {
        // Two writers, two formats and a new or an existing file give eight rows.
        QTest::addColumn<QString>("writer");
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("replaces");
        for (const char* writer : {"program", "admin"})
            for (const char* name : {"lista.csv", "lista.xlsx"}) {
                const QString row =
                    QStringLiteral("%1, %2, ").arg(QLatin1String(writer), QLatin1String(name));
                QTest::newRow(qPrintable(row + QStringLiteral("new file")))
                    << QString::fromLatin1(writer) << QString::fromLatin1(name) << false;
                QTest::newRow(qPrintable(row + QStringLiteral("replacing a 0644 file")))
                    << QString::fromLatin1(writer) << QString::fromLatin1(name) << true;
            }
    }
    void exportsAreOwnerOnly()
    {
        QFETCH(QString, writer);
        QFETCH(QString, name);
        QFETCH(bool, replaces);
        // Under this umask a file created the ordinary way gets 0666 without 022, that is 0644.
        // The 0600 expected at the end can therefore come only from the export itself.
        const Umask usual(022);
        AnaWithOneSwimmer setup;
        const ScratchFolder scratch;
        TempProgram& program = setup.program;
        const qint32 ana = setup.ana;
        const QString path = program.folder() + u'/' + name;
        if (replaces) {
            writeAll(path, "old");
            // Makes sure that the old file really is readable by others, without which the
            // replacing rows would show nothing.
            QCOMPARE(fileMode(path), 0644);
        }
        if (writer == u"program") {
            frmMain* main = signInAs(ana, QStringLiteral("Ana"));
            // Only a path is queued here, without a type, so the name's ending has to lead to the
            // format that is read back below.
            FileDialog::Testing::queueAnswer(path);
            TRIGGER_ACTION(main, "mPhItem_Export");
            QVERIFY(MessageBox::Testing::shown().empty());
        } else {
            const AdminRun run =
                runAdminTool({QStringLiteral("export"), QStringLiteral("--username"),
                              QStringLiteral("ana"), path});
            QCOMPARE(run.status, 0);
        }
        if (name.endsWith(QStringLiteral(".xlsx"))) {
            const Workbook book = readWorkbook(path);
            QVERIFY2(book.error.isEmpty(), qPrintable(book.error));
            // Row 0 is the header and column 0 the number, so the first name is at 1, 1. value()
            // gives an empty default for a missing cell, so a short sheet fails the comparison and
            // doesn't crash.
            QCOMPARE(book.rows.value(1).value(1).text, QStringLiteral("Zoe"));
        } else {
            QVERIFY(readAll(path).contains("Zoe"));
        }
        // Compared as octal text so that a failure prints 644 and not the decimal 420.
        QCOMPARE(QString::number(fileMode(path), 8), QStringLiteral("600"));
        QCOMPARE(scratch.entries(), QStringList());
    }

    // The dialog proposes a folder that exists: Documents when there is one,
    // else the home folder.
    void exportProposesAnExistingFolder_data()
    {
        QTest::addColumn<bool>("documents");
        QTest::newRow("with Documents") << true;
        QTest::newRow("without Documents") << false;
    }
    void exportProposesAnExistingFolder()
    {
        QFETCH(bool, documents);
        // Declared before the setup, so that the temporary home is in place when the window is
        // made and is removed last.
        const TempHome home;
        if (documents)
            QVERIFY(QDir(home.path()).mkdir(QStringLiteral("Documents")));
        AnaWithOneSwimmer setup;
        frmMain* main = signInAs(setup.ana, QStringLiteral("Ana"));
        // No answer is queued, so nothing is written. Only the proposed path matters here.
        TRIGGER_ACTION(main, "mPhItem_Export");
        QCOMPARE(FileDialog::Testing::asked().size(), size_t{1});
        const QFileInfo proposed(FileDialog::Testing::asked()[0].proposedPath);
        QCOMPARE(proposed.fileName(), QStringLiteral("nadadores.xlsx"));
        QCOMPARE(proposed.absolutePath(),
                 documents ? QDir(home.path()).filePath(QStringLiteral("Documents")) : home.path());
        // Checked apart from the name, because a right-looking path to a folder that isn't there
        // would be of no use in the dialog.
        QVERIFY(proposed.absoluteDir().exists());
    }
};

// Supplies main() for this test program. The moc output is included after it because the class
// with Q_OBJECT is defined in a source file and not in a header.
QTEST_MAIN(TestListExport)
#include "test_listexport.moc"
