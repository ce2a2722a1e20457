// SPDX-License-Identifier: GPL-3.0-or-later
#include "adminrun.h"
#include "gui.h"
#include "targets.h"
#include "workbook.h"

#include "register/frmmain.h"
#include "register/listfile.h"
#include "register/swimmerlistmodel.h"
#include "shell/filedialog.h"
#include "shell/messagebox.h"

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QLineEdit>
#include <QTemporaryDir>
#include <QTimer>

using namespace ZelvoraTest;

namespace {

// Writes swimmer lists as workbooks, reads them back and compares the cells with what the list
// held, including texts that clash with the format and texts too long for a cell. Those tests call
// ListFile::save directly through small helpers. Others run the export from the main window and
// from the command-line tool, where they also check how the format is chosen and what the user is
// told. In the books read back, row 0 is the header row and column 0 the row number, so a
// swimmer's first text is in column 1. Counters for cut cells start at -1, so that a 0 shows the
// writer set them.
constexpr qsizetype limit = ListFile::cellLimit;
// One UTF-16 unit long, so a text cut to limit - 1 units fills a cell exactly once this is added.
const QString ellipsis(QChar(0x2026));
// The list's column of the 100 m average, a pace such as "1.10".
constexpr int averageColumn = 9;

// The caller picks the id, so that a test can give ids which do not follow the list order.
SwimmerRecord record(qint32 id, const SwimmerTexts& texts)
{
    SwimmerRecord row;
    static_cast<SwimmerTexts&>(row) = texts;
    row.id = id;
    row.user_id = 1;
    return row;
}

// Writes model as a workbook into dir and reads it back; *cut is the count
// the writer gave.
Workbook writeAndRead(const QTemporaryDir& dir, const SwimmerListModel& model, int* cut)
{
    const QString path = dir.filePath(QStringLiteral("lista.xlsx"));
    QString error;
    // A failed save is passed on in the error field, so callers need only one check for writing
    // and reading.
    if (!ListFile::save(path, model, ListFile::Format::Workbook, OutputFile::Language::English, {},
                        cut, &error)) {
        Workbook failed;
        failed.error = QStringLiteral("not written: ") + error;
        return failed;
    }
    return readWorkbook(path);
}

// A cell outside the book gives a default cell, so a missing one fails a comparison instead of
// indexing out of range. Rows and columns must not be negative.
WorkbookCell cellAt(const Workbook& book, int row, int column)
{
    if (row >= book.rows.size() || column >= book.rows[row].size())
        return {};
    return book.rows[row][column];
}

SwimmerTexts withAverage(const QString& average)
{
    SwimmerTexts texts = swimmer(QStringLiteral("Zoe"));
    // averageColumn counts the row-number column, which SwimmerTexts does not have, so column 9 is
    // text 8.
    texts.at(averageColumn - 1) = average;
    return texts;
}

// A list of Zoe alone with that average, written and read back as
// writeAndRead does.
Workbook writeAndReadAverage(const QTemporaryDir& dir, const QString& average, int* cut)
{
    SwimmerListModel model;
    model.setRows({record(1, withAverage(average))});
    return writeAndRead(dir, model, cut);
}

} // namespace

// The slots run as separate tests. A slot ending in _data sets up the table from which its
// namesake fetches one row per run.
class TestListWorkbook : public SeamsTest {
    Q_OBJECT

private Q_SLOTS:
    // The header row bold and frozen, then the rows in list order, every
    // value a text cell holding what the list holds: the paces that a
    // spreadsheet would read as numbers stay as typed.
    void workbookHoldsTheListAsTextCells()
    {
        SwimmerListModel model;
        // The ids 4, 2, 9 are out of order, so rows sorted by id would be noticed. As numbers,
        // "1.10" would become 1.1 and "2.0" would become 2; "0,58" has a decimal comma.
        model.setRows({record(4, withAverage(QStringLiteral("1.10"))),
                       record(2, withAverage(QStringLiteral("2.0"))),
                       record(9, withAverage(QStringLiteral("0,58")))});
        QTemporaryDir dir;
        int cut = -1;
        const Workbook book = writeAndRead(dir, model, &cut);
        QVERIFY2(book.error.isEmpty(), qPrintable(book.error));
        QCOMPARE(cut, 0);
        QVERIFY(book.headerFrozen);
        // Three swimmers and the header row.
        QCOMPARE(book.rows.size(), 4);
        for (int column = 0; column < model.columnCount(); ++column) {
            const WorkbookCell header = cellAt(book, 0, column);
            QCOMPARE(header.text, SwimmerListModel::headers().at(column));
            QVERIFY(header.isText && header.bold);
            for (int row = 0; row < 3; ++row) {
                const WorkbookCell cell = cellAt(book, row + 1, column);
                // The book's rows are one further down than the model's, because of the header.
                // EditRole gives the value that the cell has to hold.
                QCOMPARE(cell.text, model.data(model.index(row, column), Qt::EditRole).toString());
                QVERIFY2(cell.isText, qPrintable(cell.text));
                QVERIFY(!cell.bold);
            }
        }
        // Compared with the literal as well, so the check does not rest on the model alone.
        QCOMPARE(cellAt(book, 1, averageColumn).text, QStringLiteral("1.10"));
        QCOMPARE(cellAt(book, 2, averageColumn).text, QStringLiteral("2.0"));
    }

    // Each text reads back as the store holds it: texts that look like the
    // format's escapes, characters XML cannot carry, blanks a reader could
    // drop, a formula (a text cell is never one) and a text of exactly the
    // most a cell holds.
    void textsReadBackAsWritten_data()
    {
        QTest::addColumn<QString>("text");
        // In this format _xHHHH_ stands for the character with that hexadecimal code. Written
        // unchanged, this text would be read back as "A".
        QTest::newRow("escape-looking") << "_x0041_";
        QTest::newRow("escape-looking, capital X") << "_X0041_";
        // This is the escape of the underscore itself; written unchanged it would come back as
        // "a_b".
        QTest::newRow("escaped underscore") << "a_x005F_b";
        // The middle underscore could close the first escape or open a second one, so it has to be
        // handled for both.
        QTest::newRow("escapes sharing an underscore") << "_x0041_x0042_";
        QTest::newRow("escape-looking at the end") << "Zoe_x00e9_";
        // None of the three is an escape: G is not a hexadecimal digit, the second has three
        // digits, and the third lacks the closing underscore.
        QTest::newRow("not quite an escape") << "_x00G1_ _x004_ _x0041";
        // The literal is split because \x takes every hexadecimal digit that follows, and the "b"
        // would become part of \x1f. XML readers turn a plain CR or CR LF into LF, so the carriage
        // returns need escapes to survive.
        QTest::newRow("controls") << "a\x01z\x1f"
                                     "b\rc\r\nd\te\nf";
        // Joined from parts, because a plain string literal would end at the zero character when
        // converted.
        QTest::newRow("U+0000") << QStringLiteral("a") + QChar(0) + QStringLiteral("b");
        // Two code points that XML 1.0 does not allow in a document.
        QTest::newRow("U+FFFE and U+FFFF") << QString(QChar(0xFFFE)) + QChar(0xFFFF);
        QTest::newRow("markup") << "<t>&amp;</t> \"'";
        QTest::newRow("blanks around") << "  Ana  ";
        // The last character takes two UTF-16 units, a surrogate pair.
        QTest::newRow("outside the BMP") << QStringLiteral("Zo\u00eb \U0001F3CA");
        QTest::newRow("formula") << "=SUM(A1:A2)";
        QTest::newRow("empty") << "";
        // The upper edge of what fits: nothing may be cut and the count must stay 0.
        QTest::newRow("exactly the most a cell holds") << QString(limit, u'a');
    }
    void textsReadBackAsWritten()
    {
        QFETCH(QString, text);
        QTemporaryDir dir;
        int cut = -1;
        const Workbook book = writeAndReadAverage(dir, text, &cut);
        QVERIFY2(book.error.isEmpty(), qPrintable(book.error));
        QCOMPARE(cut, 0);
        const WorkbookCell cell = cellAt(book, 1, averageColumn);
        QCOMPARE(cell.text, text);
        // An empty text is an empty cell.
        QCOMPARE(cell.isText, !text.isEmpty());
        // The name beside it must be untouched, so an odd text has not shifted or damaged its
        // neighbours.
        QCOMPARE(cellAt(book, 1, 1).text, QStringLiteral("Zoe"));
    }

    // A text longer than a cell holds is cut to the most that fits with the
    // ellipsis, never inside a surrogate pair or an escape, and counted.
    void longTextsAreCut_data()
    {
        QTest::addColumn<QString>("text");
        // The text that must remain before the ellipsis, which the test appends itself.
        QTest::addColumn<QString>("kept");
        const QString pair = QStringLiteral("\U0001F3CA");
        // One unit too many costs two: limit - 1 letters remain, and the ellipsis fills the last
        // place.
        QTest::newRow("one over") << QString(limit + 1, u'a') << QString(limit - 1, u'a');
        QTest::newRow("far over") << QString(100000, u'b') << QString(limit - 1, u'b');
        // Keeping limit - 1 units would split the first pair, so the whole pair goes. With the
        // ellipsis the cell ends up one unit short of full.
        QTest::newRow("a pair where the ellipsis goes")
            << QString(limit - 2, u'c') + pair + pair << QString(limit - 2, u'c');
        // Its escape, the underscore as "_x005F_", takes six characters more
        // of the cell.
        const QString escapeLooking = QStringLiteral("_x0041_");
        // The text has exactly limit characters, but its escape makes it limit + 6 in the file.
        // The kept part is 7 + (limit - 14) = limit - 7 characters; the ellipsis and the six extra
        // then bring it to limit.
        QTest::newRow("an escape-looking text at the limit")
            << escapeLooking + QString(limit - escapeLooking.size(), u'd')
            << escapeLooking + QString(limit - 1 - escapeLooking.size() - 6, u'd');
    }
    void longTextsAreCut()
    {
        QFETCH(QString, text);
        QFETCH(QString, kept);
        QTemporaryDir dir;
        int cut = -1;
        const Workbook book = writeAndReadAverage(dir, text, &cut);
        QVERIFY2(book.error.isEmpty(), qPrintable(book.error));
        QCOMPARE(cut, 1);
        const WorkbookCell cell = cellAt(book, 1, averageColumn);
        QVERIFY(cell.isText);
        // The lengths are compared first, so a wrong cut shows as two numbers and not as two very
        // long texts.
        QCOMPARE(cell.text.size(), kept.size() + 1);
        QCOMPARE(cell.text, kept + ellipsis);
    }

    // A workbook that cannot be made or written leaves the old file as it
    // was, says why and leaves nothing in the temporary folder.
    void failedWorkbookLeavesTheOldFile_data()
    {
        QTest::addColumn<QString>("fault");
        QTest::newRow("no temporary folder") << "notmp";
        QTest::newRow("missing target folder") << "missing";
        QTest::newRow("disk full while the library writes") << "toolarge";
    }
    void failedWorkbookLeavesTheOldFile()
    {
        QFETCH(QString, fault);
        QTemporaryDir dir;
        const ScratchFolder scratch;
        const QString old = dir.filePath(QStringLiteral("lista.xlsx"));
        {
            // The inner block closes the file, so its content is on disk before the save is tried.
            QFile file(old);
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write("old");
        }
        QString target = old;
        // Hides the cell limit of the same name; in this function limit is the restriction on file
        // size.
        std::unique_ptr<FileSizeLimit> limit;
        if (fault == u"notmp") {
            // Names a folder that does not exist, so no temporary file can be created there.
            qputenv("TMPDIR", QFile::encodeName(scratch.path() + QStringLiteral("/missing")));
        } else if (fault == u"missing") {
            // The parent folders do not exist, so the target cannot be created, while the old file
            // beside it has to stay as it was.
            target = dir.filePath(QStringLiteral("no/such/lista.xlsx"));
        } else {
            // A workbook takes more than 1024 bytes, so writing fails part of the way through.
            limit = std::make_unique<FileSizeLimit>(1024);
            if (!limit->active())
                QSKIP("cannot lower the file-size limit here");
        }
        SwimmerListModel model;
        model.setRows({record(1, withAverage(QStringLiteral("1.10")))});
        QString error;
        int cut = -1;
        const bool saved = ListFile::save(target, model, ListFile::Format::Workbook,
                                          OutputFile::Language::Spanish, {}, &cut, &error);
        // Ends the restriction before the checks, so that it is in force only during the save.
        limit.reset();
        QVERIFY(!saved);
        QVERIFY(!error.isEmpty());
        QFile file(old);
        QVERIFY(file.open(QIODevice::ReadOnly));
        QCOMPARE(file.readAll(), QByteArray("old"));
        // Hidden entries are listed too, so a leftover temporary file next to the target would
        // show, and so would a newly made "no" folder.
        QCOMPARE(QDir(dir.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
                 QStringList{"lista.xlsx"});
        QCOMPARE(scratch.entries(), QStringList());
    }

    // The window chooses by the name's extension, and by the file type
    // chosen for any other name; the tool by the extension, CSV otherwise.
    void exportChoosesTheFormat_data()
    {
        QTest::addColumn<QString>("writer");
        QTest::addColumn<QString>("name");
        QTest::addColumn<int>("type"); // of the window's file types, the one chosen
        QTest::addColumn<bool>("workbook");
        QTest::newRow("program, .xlsx") << "program"
                                        << "lista.xlsx" << 0 << true;
        // The extension decides without regard to case, even against the chosen type.
        QTest::newRow("program, .XLSX as CSV type") << "program"
                                                    << "lista.XLSX" << 1 << true;
        QTest::newRow("program, .csv as workbook type") << "program"
                                                        << "lista.csv" << 0 << false;
        QTest::newRow("program, no extension, workbook type") << "program"
                                                              << "lista" << 0 << true;
        QTest::newRow("program, no extension, CSV type") << "program"
                                                         << "lista" << 1 << false;
        // An extension that is not recognised counts as none, so the window goes by the chosen
        // type, here the first.
        QTest::newRow("program, other extension") << "program"
                                                  << "lista.txt" << 0 << true;
        // The tool has no dialog and so no file type; -1 is never used as an index.
        QTest::newRow("admin, .xlsx") << "admin"
                                      << "lista.xlsx" << -1 << true;
        QTest::newRow("admin, .Xlsx") << "admin"
                                      << "lista.Xlsx" << -1 << true;
        QTest::newRow("admin, .csv") << "admin"
                                     << "lista.csv" << -1 << false;
        QTest::newRow("admin, other extension") << "admin"
                                                << "lista.txt" << -1 << false;
    }
    void exportChoosesTheFormat()
    {
        QFETCH(QString, writer);
        QFETCH(QString, name);
        QFETCH(int, type);
        QFETCH(bool, workbook);
        TempProgram program;
        GuiSession session;
        const qint32 ana =
            program.addUser(QStringLiteral("Ana"), QStringLiteral("ana"), QStringLiteral("pw"),
                            QDate(1980, 1, 2), 1, QStringLiteral("x"));
        program.addSwimmer(ana, withAverage(QStringLiteral("1.10")));
        const QString path = QDir(program.folder()).filePath(name);
        if (writer == u"program") {
            frmMain* main = signInAs(ana, QStringLiteral("Ana"));
            // The first run serves only to learn the filter texts as the window spells them, so
            // that a later answer can return one of them exactly.
            TRIGGER_ACTION(main, "mPhItem_Export"); // cancelled: the types it offers
            QCOMPARE(FileDialog::Testing::asked().size(), size_t{1});
            const QStringList types =
                FileDialog::Testing::asked()[0].filter.split(QStringLiteral(";;"));
            // Checks the index before it is used on the list.
            QVERIFY(type < types.size());
            FileDialog::Testing::queueAnswer(path, types[type]);
            TRIGGER_ACTION(main, "mPhItem_Export");
            QVERIFY(MessageBox::Testing::shown().empty());
        } else {
            const AdminRun run = admin({QStringLiteral("export"), QStringLiteral("--username"),
                                        QStringLiteral("ana"), path});
            // A good export ends with status 0, writes nothing to the error output and names the
            // coach on the normal one.
            QCOMPARE(run.status, 0);
            QVERIFY2(run.err.isEmpty(), qPrintable(run.err));
            QVERIFY2(run.out.startsWith(QStringLiteral("Exported 1 swimmers of ana to ")),
                     qPrintable(run.out));
        }
        // Looks for the file under exactly the name given, so "lista" and "lista.txt" must not
        // have gained an extension on the way.
        QCOMPARE(looksLikeWorkbook(path), workbook);
        if (workbook) {
            const Workbook book = readWorkbook(path);
            QVERIFY2(book.error.isEmpty(), qPrintable(book.error));
            QCOMPARE(cellAt(book, 1, 1).text, QStringLiteral("Zoe"));
            QVERIFY(cellAt(book, 1, averageColumn).isText);
            QCOMPARE(cellAt(book, 1, averageColumn).text, QStringLiteral("1.10"));
        } else {
            QFile file(path);
            QVERIFY(file.open(QIODevice::ReadOnly));
            const QByteArray csv = file.readAll();
            // The three bytes are the UTF-8 byte order mark, by which spreadsheets recognise the
            // encoding.
            QVERIFY(csv.startsWith("\xEF\xBB\xBF"));
            QVERIFY(csv.contains("Zoe"));
        }
    }

    // In the real dialog, a name typed without an extension gets the one of
    // the file type chosen, and the chosen type comes back.
    void dialogGivesTheChosenTypesExtension_data()
    {
        QTest::addColumn<int>("downs"); // presses of the down key in the type list
        QTest::addColumn<QString>("suffix");
        QTest::newRow("the first type") << 0 << ".xlsx";
        QTest::newRow("the second type") << 1 << ".csv";
        // Goes down one entry and up again, so a choice that was changed and taken back must count
        // as the first type.
        QTest::newRow("back to the first") << -1 << ".xlsx";
    }
    void dialogGivesTheChosenTypesExtension()
    {
        QFETCH(int, downs);
        QFETCH(QString, suffix);
        QTemporaryDir dir;
        const QString filter = QStringLiteral("Libros (*.xlsx);;Archivos CSV (*.csv)");
        // Lets the real dialog open. It is switched back right after the call, ahead of the
        // checks, since a failing check leaves the function at once.
        FileDialog::Testing::answerAutomatically(false);
        bool answered = false;
        // saveFileName blocks until the dialog closes, so the typing is scheduled beforehand and
        // runs inside the dialog's own event loop.
        QTimer::singleShot(0, [&] {
            auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
            // These are the object names of the controls in Qt's own file dialog; a dialog of the
            // platform would not have them.
            auto* types =
                dialog ? dialog->findChild<QComboBox*>(QStringLiteral("fileTypeCombo")) : nullptr;
            auto* name =
                dialog ? dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit")) : nullptr;
            if (!types || !name) {
                // Closes a dialog that cannot be operated; otherwise the call below would never
                // return.
                if (dialog)
                    dialog->reject();
                return;
            }
            // As a user goes down the list and, for -1, back up again.
            for (int i = 0; i < (downs < 0 ? 1 : downs); ++i)
                QTest::keyClick(types, Qt::Key_Down);
            if (downs < 0)
                QTest::keyClick(types, Qt::Key_Up);
            // The field starts with the proposed name, which has an extension, so it is emptied to
            // type one without.
            name->clear();
            QTest::keyClicks(name, QStringLiteral("lista"));
            answered = true;
            QTest::keyClick(name, Qt::Key_Return);
        });
        QString chosen;
        const QString path =
            FileDialog::saveFileName(nullptr, QStringLiteral("Exportar lista"),
                                     dir.filePath(QStringLiteral("nadadores.xlsx")), filter,
                                     QStringLiteral("xlsx"), &chosen);
        FileDialog::Testing::answerAutomatically(true);
        QVERIFY2(answered, "the dialog or its controls were not found");
        QCOMPARE(path, dir.filePath(QStringLiteral("lista") + suffix));
        // The chosen filter is recognised by its pattern, for instance "(*.csv)" at the end of the
        // second one.
        QVERIFY2(chosen.endsWith(QStringLiteral("(*") + suffix + u')'), qPrintable(chosen));
    }

    // The window and the tool say how many cells were cut, in one form or
    // the other; the file holds the cut texts.
    void cutCellsAreCounted_data()
    {
        QTest::addColumn<QString>("writer");
        QTest::addColumn<int>("cuts");
        QTest::addColumn<QString>("said");
        // Spanish and English both change noun and verb with the number, so one and two cells are
        // tried in each.
        QTest::newRow("program, one") << "program" << 1 << "pero 1 celda tenia mas de 32767";
        QTest::newRow("program, two") << "program" << 2 << "pero 2 celdas tenian mas de 32767";
        QTest::newRow("admin, one") << "admin" << 1 << "1 cell held more than 32767";
        QTest::newRow("admin, two") << "admin" << 2 << "2 cells held more than 32767";
    }
    void cutCellsAreCounted()
    {
        QFETCH(QString, writer);
        QFETCH(int, cuts);
        QFETCH(QString, said);
        TempProgram program;
        GuiSession session;
        const qint32 ana =
            program.addUser(QStringLiteral("Ana"), QStringLiteral("ana"), QStringLiteral("pw"),
                            QDate(1980, 1, 2), 1, QStringLiteral("x"));
        SwimmerTexts texts = swimmer(QStringLiteral("Zoe"));
        // Only cells are counted, not lost characters: ten too many here and a whole limit too
        // many in the other text each count once.
        texts.direccion = QString(limit + 10, u'd');
        if (cuts == 2)
            texts.condiciones = QString(2 * limit, u'c');
        program.addSwimmer(ana, texts);
        const QString path = program.folder() + QStringLiteral("/lista.xlsx");
        if (writer == u"program") {
            frmMain* main = signInAs(ana, QStringLiteral("Ana"));
            // No file type is given with the answer; the .xlsx in the name decides.
            FileDialog::Testing::queueAnswer(path);
            TRIGGER_ACTION(main, "mPhItem_Export");
            // A single warning has to carry both the number of cut cells and the path of the file.
            QCOMPARE(MessageBox::Testing::shown().size(), size_t{1});
            const MessageBox::Shown& box = MessageBox::Testing::shown()[0];
            QCOMPARE(box.icon, MessageBox::Warning);
            QVERIFY2(box.text.contains(said), qPrintable(box.text));
            QVERIFY2(box.text.contains(QDir::toNativeSeparators(path)), qPrintable(box.text));
        } else {
            const AdminRun run = admin({QStringLiteral("export"), QStringLiteral("--username"),
                                        QStringLiteral("ana"), path});
            // Cut cells do not make the export fail: the status stays 0 and the notice goes to the
            // error output.
            QCOMPARE(run.status, 0);
            QVERIFY2(run.err.contains(said), qPrintable(run.err));
        }
        const Workbook book = readWorkbook(path);
        QVERIFY2(book.error.isEmpty(), qPrintable(book.error));
        int ending = 0;
        // value(1) gives an empty row if the book has none, so the count stays 0 and the
        // comparison fails without reading out of range.
        for (const WorkbookCell& cell : book.rows.value(1))
            ending += cell.text.endsWith(ellipsis) ? 1 : 0;
        QCOMPARE(ending, cuts);
        // Column 2 holds direccion, whose limit + 10 letters must have become limit - 1 and the
        // ellipsis.
        QCOMPARE(cellAt(book, 1, 2).text, QString(limit - 1, u'd') + ellipsis);
    }
};

// Qt Test's macro supplies main(); the moc output follows because the test class is declared in
// this source file.
QTEST_MAIN(TestListWorkbook)
#include "test_listworkbook.moc"
