// SPDX-License-Identifier: GPL-3.0-or-later
#include "evaluation/frmhistory.h"

#include "evaluation/progresschart.h"
#include "evaluation/progressreport.h"
#include "shell/artwork.h"
#include "shell/clock.h"
#include "shell/messagebox.h"
#include "shell/modphone.h"
#include "shell/openstore.h"
#include "shell/printing.h"
#include "shell/texts.h"
#include "ui_frmhistory.h"

#include <QGuiApplication>
#include <QHeaderView>
#include <QLocale>
#include <QScreen>
#include <QSettings>

namespace {

// Shows the stored tests of one swimmer as a table beside a progress chart, and lets the coach
// redate, delete or print them. showSwimmer sets the swimmer and calls reload, which reads the
// tests into m_tests and derives from them both m_rows and the chart's points. Table row r stands
// for m_rows[r], so chosenRow can turn the current cell into a test for the commands. Changing a
// date or deleting writes to the store and then emits evaluationsChanged; the lists held here
// change only through showSwimmer and reload.
const QString messageTitle = QStringLiteral("Historial de evaluaciones");

// The window's size lives in the desktop's own settings of the user, one
// for each coach; zelvora.ini holds only what every user of the computer
// shares.
QString sizeKey(qint32 coach) { return QStringLiteral("frmHistory/size/%1").arg(coach); }

// A coach with no stored size gets an invalid QSize, which the constructor takes as the sign to
// use its default.
QSize rememberedSize(qint32 coach)
{
    const QSettings settings(QSettings::UserScope, QStringLiteral("Zelvora"),
                             QStringLiteral("Zelvora"));
    return settings.value(sizeKey(coach)).toSize();
}

void rememberSize(qint32 coach, const QSize& size)
{
    QSettings settings(QSettings::UserScope, QStringLiteral("Zelvora"), QStringLiteral("Zelvora"));
    settings.setValue(sizeKey(coach), size);
}

} // namespace

frmHistory::frmHistory(QWidget* owner) : FormDialog(owner), ui(std::make_unique<Ui::frmHistory>())
{
    ui->setupUi(this);
    setWindowIcon(Artwork::appIcon());
    setCancelButton(ui->cmdClose);
    // A window of its own beside the list, sizeable, with no "?" button.
    setWindowFlags(Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                   Qt::WindowMinMaxButtonsHint | Qt::WindowCloseButtonHint);

    QTableWidget* table = ui->grdHistory;
    QStringList headers;
    for (const QString& header : History::headers())
        headers.append(header);
    table->setColumnCount(static_cast<int>(headers.size()));
    table->setHorizontalHeaderLabels(headers);
    table->verticalHeader()->hide();
    // With fixed sections the row height is the default size set next, whatever the cells hold: a
    // font 15 pixels high gives rows of 21.
    table->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    table->verticalHeader()->setDefaultSectionSize(table->fontMetrics().height() + 6);
    table->horizontalHeader()->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    table->horizontalHeader()->setStretchLastSection(true);
    ui->splitter->setStretchFactor(0, 3);
    ui->splitter->setStretchFactor(1, 2);

    ui->dtpTakenOn->setDisplayFormat(Clock::shortDateFormat(QLocale()));

    connect(table, &QTableWidget::currentCellChanged, this, [this] { followChosenTest(); });
    connect(ui->dtpTakenOn, &QDateEdit::dateChanged, this, [this] { updateCommands(); });
    connect(ui->cmdChangeDate, &QPushButton::clicked, this, &frmHistory::cmdChangeDate_Click);
    connect(ui->cmdDelete, &QPushButton::clicked, this, &frmHistory::cmdDelete_Click);
    connect(ui->cmdPrint, &QPushButton::clicked, this, &frmHistory::cmdPrint_Click);
    connect(ui->cmdClose, &QPushButton::clicked, this, &frmHistory::cmdClose_Click);

    // The size the coach left it at, within the screen.
    m_coach = modPhone.CurrentUserId;
    QSize size = rememberedSize(m_coach);
    if (const QScreen* screen = QGuiApplication::primaryScreen()) {
        const QSize room = screen->availableGeometry().size();
        // With 1000 x 700 available, a stored 1200 x 600 opens as 1000 x 600; with nothing stored
        // the limit is nine tenths, 900 x 630, so 900 x 640 becomes 900 x 630.
        size = size.isValid() ? size.boundedTo(room) : QSize(900, 640).boundedTo(room * 9 / 10);
    }
    // Still invalid only when there is neither a screen nor a stored size; the form then keeps its
    // own size. The minimum is applied last, so it wins over the screen's limit.
    if (size.isValid())
        resize(size.expandedTo(minimumSizeHint()));
    // No swimmer is shown yet, so this starts the window with the date box and both row commands
    // disabled.
    updateCommands();
    table->setFocus();
}

// Defined here because the unique_ptr needs the complete Ui::frmHistory to delete it.
frmHistory::~frmHistory() = default;

ProgressChart* frmHistory::chart() const { return ui->chrProgress; }

QTableWidget* frmHistory::table() const { return ui->grdHistory; }

void frmHistory::showSwimmer(qint32 swimmerId, const QString& name)
{
    // Another swimmer starts without a chosen row, so reload finds none to restore. For the same
    // swimmer the rows stay until reload has noted which test was chosen. m_rows is emptied before
    // the table, so a signal from the shrinking table finds no test.
    if (swimmerId != m_id) {
        m_tests.clear();
        m_rows.clear();
        ui->grdHistory->setRowCount(0);
    }
    m_id = swimmerId;
    m_name = name;
    setWindowTitle(Texts::caption(QStringLiteral("Historial de evaluaciones: "), name));
    reload();
}

void frmHistory::reload()
{
    const History::Row* chosen = chosenRow();
    // The id is copied out because chosen points into m_rows, which is replaced below; 0 stands
    // for no choice.
    const qint32 chosenId = chosen ? chosen->evaluationId : 0;
    m_tests = modPhone.DbConnection
                  ? modPhone.DbConnection->ListEvaluations(m_id, modPhone.CurrentUserId)
                  : std::vector<EvaluationRecord>{};
    const QLocale locale;
    m_rows = History::rows(m_tests, locale);
    ui->chrProgress->setPoints(History::points(m_tests, locale), locale);
    fillTable(chosenId);
}

void frmHistory::fillTable(qint32 chosenId)
{
    QTableWidget* table = ui->grdHistory;
    // Rebuilding would otherwise fire currentCellChanged on half-filled rows; followChosenTest is
    // called once at the end instead.
    const QSignalBlocker quiet(table);
    table->clearContents();
    table->setRowCount(static_cast<int>(m_rows.size()));
    // The first row is the fallback when the earlier test is gone. If test 7 was chosen and now
    // stands at index 2, the loop sets 2; if it was deleted, 0 remains; an empty list gives -1.
    int chosen = m_rows.empty() ? -1 : 0;
    for (int r = 0; r < static_cast<int>(m_rows.size()); ++r) {
        const History::Row& row = m_rows[static_cast<size_t>(r)];
        if (row.evaluationId == chosenId)
            chosen = r;
        for (int column = 0; column < table->columnCount(); ++column) {
            // Items show their text plainly; none is edited in place.
            auto* item = new QTableWidgetItem(row.cell(column));
            item->setFlags(Qt::ItemIsSelectable | Qt::ItemIsEnabled);
            // The best time's row stands out; its time cell says why.
            if (row.personalBest) {
                QFont font = item->font();
                font.setBold(true);
                item->setFont(font);
            }
            // The table owns the item from here on, and clearContents deletes it at the next fill.
            table->setItem(r, column, item);
        }
    }
    table->resizeColumnsToContents();
    if (chosen >= 0)
        table->setCurrentCell(chosen, 0);
    followChosenTest();
}

const History::Row* frmHistory::chosenRow() const
{
    const int row = ui->grdHistory->currentRow();
    // The current row is -1 when no cell is current. The pointer returned below holds only until
    // m_rows is next replaced.
    if (row < 0 || row >= static_cast<int>(m_rows.size()))
        return nullptr;
    return &m_rows[static_cast<size_t>(row)];
}

void frmHistory::followChosenTest()
{
    // The box offers the chosen test's date, today for an undated one, and
    // no later day than today.
    const QDate today = Clock::now().date();
    const History::Row* row = chosenRow();
    // Both setters can emit dateChanged; blocked, they lead to the single updateCommands below.
    // The maximum is renewed first, so that a new day is accepted if midnight passed while the
    // window was open.
    const QSignalBlocker quiet(ui->dtpTakenOn);
    ui->dtpTakenOn->setMaximumDate(today);
    ui->dtpTakenOn->setDate(row && row->takenOn.isValid() ? row->takenOn : today);
    updateCommands();
}

void frmHistory::updateCommands()
{
    const History::Row* row = chosenRow();
    ui->dtpTakenOn->setEnabled(row != nullptr);
    ui->cmdDelete->setEnabled(row != nullptr);
    // A dated test starts with its own date in the box, so the button waits for an edit. An
    // undated one has an invalid date that differs from today's, so today can be stored at once.
    ui->cmdChangeDate->setEnabled(row && ui->dtpTakenOn->date() != row->takenOn);
}

void frmHistory::cmdChangeDate_Click()
{
    const History::Row* row = chosenRow();
    const QDate takenOn = ui->dtpTakenOn->date();
    // Checked again against the clock at the moment of the click, not just through the button's
    // state or the box's maximum.
    if (!row || !modPhone.DbConnection || !takenOn.isValid() || takenOn > Clock::now().date() ||
        takenOn == row->takenOn)
        return;
    const SaveAttempt attempt;
    const EvaluationWrite written = modPhone.DbConnection->UpdateEvaluationDate(
        row->evaluationId, modPhone.CurrentUserId, takenOn);
    // Asked before the result is looked at, so that a failed save is not reported as a test
    // changed elsewhere. The date picked stays in the box.
    if (attempt.notSaved()) {
        attempt.explain(this, ui->cmdChangeDate->text());
        return;
    }
    if (written != EvaluationWrite::Written)
        MessageBox::show(this,
                         QStringLiteral("No se cambio la fecha: la prueba se cambio o se borro en "
                                        "otra computadora."),
                         MessageBox::Information, MessageBox::Ok, messageTitle);
    // Also sent after a refusal, because the rows on show are then out of date.
    Q_EMIT evaluationsChanged();
}

void frmHistory::cmdDelete_Click()
{
    const History::Row* chosen = chosenRow();
    if (!chosen || !modPhone.DbConnection)
        return;
    // The test as the question names it: a reload while it is asked changes
    // neither.
    const History::Row row = *chosen;
    const MessageBox::Button answer = MessageBox::show(
        this,
        QStringLiteral("Estas seguro que quieres borrar la prueba (%1, 1000 m %2)?")
            .arg(row.date, Texts::shortened(row.time, 40)),
        MessageBox::Question, MessageBox::Yes | MessageBox::No, QStringLiteral("Borrar?"),
        MessageBox::No);
    // The connection is tested again because it was last checked before the question was put.
    if (answer != MessageBox::Yes || !modPhone.DbConnection)
        return;
    const SaveAttempt attempt;
    const EvaluationWrite deleted =
        modPhone.DbConnection->DeleteEvaluation(row.evaluationId, modPhone.CurrentUserId);
    if (attempt.notSaved()) {
        attempt.explain(this, ui->cmdDelete->text());
        return;
    }
    switch (deleted) {
    case EvaluationWrite::Written:
        break;
    case EvaluationWrite::OnlyOne:
        MessageBox::show(this,
                         QStringLiteral("No se puede borrar la unica prueba del nadador: para "
                                        "quitarla borre al nadador de la lista."),
                         MessageBox::Information, MessageBox::Ok, QStringLiteral("No se borro"));
        // Nothing was deleted and the list still holds, so no change is announced; a test already
        // gone does go on to the signal.
        return;
    case EvaluationWrite::Gone:
        MessageBox::show(
            this,
            QStringLiteral("No se borro la prueba: se cambio o se borro en otra computadora."),
            MessageBox::Information, MessageBox::Ok, QStringLiteral("No se borro"));
        break;
    }
    Q_EMIT evaluationsChanged();
}

void frmHistory::cmdPrint_Click()
{
    const ProgressReport::Heading heading{
        modPhone.CurrentUserName, m_name,
        QLocale().toString(Clock::now().date(), QLocale::LongFormat)};
    // A copy, so that the report keeps one set of tests even if m_tests is replaced during
    // printing.
    const std::vector<EvaluationRecord> tests = m_tests;
    Printing::Job job{windowTitle(), QStringLiteral("historial"), {}, QPageLayout::Portrait};
    // Captures locals by reference, so the job must be rendered before Printing::print returns and
    // must not be kept beyond it.
    job.render = [&heading, &tests](Printing::Sheet& sheet) {
        ProgressReport::render(sheet.painter(), sheet.area(), heading, tests, QLocale(),
                               [&sheet] { return sheet.newPage(); });
    };
    Printing::print(this, job);
}

void frmHistory::cmdClose_Click() { Flow::unload(this); }

void frmHistory::unloadEvent()
{
    // At sign-out the coach is already signed out: the size is the one of
    // the coach the window opened for.
    rememberSize(m_coach, size());
    FormDialog::unloadEvent();
}
