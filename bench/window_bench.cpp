// SPDX-License-Identifier: GPL-3.0-or-later
#include "window_bench.h"

#include "evaluation/history.h"
#include "evaluation/progresschart.h"
#include "register/frmmain.h"
#include "register/swimmerlistmodel.h"
#include "shell/flow.h"
#include "shell/modphone.h"
#include "store/settings.h"

#include <QByteArray>
#include <QCoreApplication>
#include <QFile>
#include <QDate>
#include <QImage>
#include <QLocale>
#include <QPainter>
#include <QTableView>

#include <map>
#include <optional>
#include <random>
#include <vector>

#ifdef __GLIBC__
#include <malloc.h>
#endif

namespace ZelvoraBench {
namespace {

// The main window signed in as the database's coach, for as long as it
// lives; the store is the window's connection meanwhile.
class SignedInWindow {
public:
    SignedInWindow(const SwimmerDatabase& db, std::unique_ptr<Store> store,
                   const QString& name = QStringLiteral("Entrenadora de banco"))
    {
        Settings::setProgramFolder(db.folder);
        modPhone.DbConnection = std::move(store);
        modPhone.CurrentUserId = db.coach;
        modPhone.CurrentUserName = name;
        window = Flow::load<frmMain>();
        Flow::showModeless(window);
        list = window->findChild<QTableView*>(QStringLiteral("lvwList"));
    }
    ~SignedInWindow()
    {
        Flow::setEndHandler([] {});
        Flow::unload(window);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QCoreApplication::processEvents();
        modPhone = ModPhone{};
    }
    SignedInWindow(const SignedInWindow&) = delete;
    SignedInWindow& operator=(const SignedInWindow&) = delete;

    // The reload as a user sees it: the list read again and painted once.
    void reloadAndPaint()
    {
        window->GetPhoneNumbers();
        list->viewport()->repaint();
    }

    frmMain* window = nullptr;
    QTableView* list = nullptr;
};

// One line of /proc/self/status in MB ("VmRSS", "VmHWM"), or -1 where the
// system has none.
double statusMegabytes(const QByteArray& field)
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly | QIODevice::Text))
        return -1;
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith(field + ':'))
            return line.mid(field.size() + 1).trimmed().split(' ').value(0).toDouble() / 1024.0;
    return -1;
}

// Starts the peak resident set (VmHWM) again from the current one; false
// where the system cannot.
bool resetPeakResident()
{
    QFile clear(QStringLiteral("/proc/self/clear_refs"));
    return clear.open(QIODevice::WriteOnly) && clear.write("5") == 1;
}

// The action of an iteration starts: the set-up is over, the timer runs.
void beginAction(benchmark::State& state, const AroundAction& around)
{
    if (around.begin)
        around.begin();
    state.ResumeTiming();
}

// The action is over: the timer stops for what follows it.
void endAction(benchmark::State& state, const AroundAction& around)
{
    state.PauseTiming();
    if (around.end)
        around.end();
}

// The row of the list shown with that id, or null.
const SwimmerRecord* shownRow(const SwimmerListModel& model, qint32 id)
{
    for (int row = 0; row < model.rowCount(); ++row)
        if (model.row(row).id == id)
            return &model.row(row);
    return nullptr;
}

} // namespace

void reloadList(benchmark::State& state, const SwimmerDatabase& db, std::unique_ptr<Store> store)
{
    SignedInWindow signedIn(db, std::move(store));
    // The memory with the list shown, the peak while it reloads (the old
    // rows, the new ones, the engine's result, the sort) and after.
    signedIn.list->viewport()->repaint();
#ifdef __GLIBC__
    // What the fixture's making and earlier benchmarks freed goes back to
    // the system, so that the resident set is what the process holds.
    malloc_trim(0);
#endif
    const double shown = statusMegabytes("VmRSS");
    const bool peakKnown = resetPeakResident();
    for (auto _ : state)
        signedIn.reloadAndPaint();
    if (signedIn.window->listModel()->rowCount() != db.swimmers)
        state.SkipWithError("wrong row count");
    const double peak = statusMegabytes("VmHWM");
    if (peakKnown && shown > 0 && peak > 0) {
        state.counters["shown_MB"] = shown;
        state.counters["peak_MB"] = peak;
        state.counters["after_MB"] = statusMegabytes("VmRSS");
        state.counters["peak_ratio"] = peak / shown;
    }
    state.SetItemsProcessed(state.iterations() * db.swimmers);
}

void addSwimmerAndReload(benchmark::State& state, const SwimmerDatabase& db,
                         std::unique_ptr<Store> store)
{
    SignedInWindow signedIn(db, std::move(store));
    std::mt19937 random(7);
    std::vector<qint32> added;
    for (auto _ : state) {
        added.push_back(modPhone.DbConnection->InsertSwimmer(db.coach, randomSwimmer(random)));
        signedIn.reloadAndPaint();
    }
    for (qint32 id : added)
        modPhone.DbConnection->DeleteSwimmer(id, db.coach, SwimmerRecord::firstVersion);
    state.SetItemsProcessed(state.iterations() * db.swimmers);
}

void retestAndReload(benchmark::State& state, const SwimmerDatabase& db,
                     std::unique_ptr<Store> store)
{
    SignedInWindow signedIn(db, std::move(store));
    std::mt19937 random(11);
    // A different swimmer each time, as a coach re-tests one after another.
    const std::vector<SwimmerRecord> rows = modPhone.DbConnection->ListSwimmers(db.coach);
    std::uniform_int_distribution<size_t> pick(0, rows.size() - 1);
    const QDate today = QDate::currentDate();
    std::vector<qint32> added;
    for (auto _ : state) {
        const qint32 id = modPhone.DbConnection->InsertEvaluation(
            rows[pick(random)].id, db.coach, today, EvaluationTexts::of(randomSwimmer(random)));
        if (id == 0) {
            state.SkipWithError("the test was not stored");
            break;
        }
        added.push_back(id);
        signedIn.reloadAndPaint();
    }
    for (qint32 id : added)
        modPhone.DbConnection->DeleteEvaluation(id, db.coach);
    state.SetItemsProcessed(state.iterations() * db.swimmers);
}

void changeAndReload(benchmark::State& state, const SwimmerDatabase& db,
                     std::unique_ptr<Store> store, SwimmerChange change, const AroundAction& around)
{
    SignedInWindow signedIn(db, std::move(store));
    Store& connection = *modPhone.DbConnection;
    const SwimmerListModel& model = *signedIn.window->listModel();
    std::mt19937 random(13);
    const QDate today = QDate::currentDate();
    std::vector<qint32> added;
    // Each edited swimmer's texts as the fixture had them.
    std::map<qint32, SwimmerTexts> firstTexts;
    for (auto _ : state) {
        state.PauseTiming();
        SwimmerTexts texts = randomSwimmer(random);
        qint32 id = 0;
        qint64 version = SwimmerRecord::firstVersion;
        if (change == SwimmerChange::Edit) {
            const SwimmerRecord& chosen =
                model.row(std::uniform_int_distribution<int>(0, model.rowCount() - 1)(random));
            id = chosen.id;
            version = chosen.version;
            firstTexts.try_emplace(id, static_cast<const SwimmerTexts&>(chosen));
            texts.fullname = chosen.fullname;
        } else if (change == SwimmerChange::Delete) {
            // The coach deletes a swimmer the list shows.
            id = connection.InsertSwimmer(db.coach, texts, today);
            added.push_back(id);
            signedIn.reloadAndPaint();
        }
        bool stored = false;
        beginAction(state, around);
        switch (change) {
        case SwimmerChange::Add:
            id = connection.InsertSwimmer(db.coach, texts, today);
            stored = id != 0;
            break;
        case SwimmerChange::Edit:
            stored =
                connection.UpdateSwimmer(id, db.coach, version, texts) == SwimmerWrite::Written;
            break;
        case SwimmerChange::Delete:
            stored = connection.DeleteSwimmer(id, db.coach, version) == SwimmerWrite::Written;
            break;
        }
        signedIn.reloadAndPaint();
        endAction(state, around);
        // The reload shows the change, or what was timed is not the work.
        const SwimmerRecord* shown = shownRow(model, id);
        if (change == SwimmerChange::Add && stored)
            added.push_back(id);
        else if (change == SwimmerChange::Delete && stored)
            added.pop_back();
        const bool listed = change == SwimmerChange::Delete
                                ? shown == nullptr
                                : shown && SwimmerTexts(*shown) == texts;
        state.ResumeTiming();
        if (!stored || !listed ||
            model.rowCount() != db.swimmers + static_cast<int>(added.size())) {
            state.SkipWithError(stored ? "the list does not show the change"
                                       : "the change was not stored");
            break;
        }
    }
    // Later runs read the fixture as it was.
    bool restored = true;
    for (qint32 id : added)
        restored = connection.DeleteSwimmer(id, db.coach, SwimmerRecord::firstVersion) ==
                       SwimmerWrite::Written &&
                   restored;
    if (!firstTexts.empty())
        for (const SwimmerRecord& row : connection.ListSwimmers(db.coach))
            if (const auto first = firstTexts.find(row.id); first != firstTexts.end())
                restored = connection.UpdateSwimmer(row.id, db.coach, row.version, first->second) ==
                               SwimmerWrite::Written &&
                           restored;
    if (!restored)
        state.SkipWithError("the swimmers changed could not be given back their texts");
}

void reloadAfterNotice(benchmark::State& state, const SwimmerDatabase& db,
                       std::unique_ptr<Store> store, const AroundAction& around)
{
    SignedInWindow signedIn(db, std::move(store));
    for (auto _ : state) {
        state.PauseTiming();
        beginAction(state, around);
        // The timer's check said yes; the reload checks again as it reads.
        modPhone.DbConnection->changedSinceLastCheck();
        signedIn.reloadAndPaint();
        endAction(state, around);
        state.ResumeTiming();
    }
    if (signedIn.window->listModel()->rowCount() != db.swimmers)
        state.SkipWithError("wrong row count");
}

void signInAndFirstList(benchmark::State& state, const SwimmerDatabase& db,
                        const std::function<std::unique_ptr<Store>()>& connect,
                        const AroundAction& around)
{
    const QString username = QString::fromLatin1(coachUsername);
    const QString password = QString::fromLatin1(coachPassword);
    for (auto _ : state) {
        state.PauseTiming();
        std::unique_ptr<Store> store = connect();
        if (!store) {
            state.ResumeTiming();
            state.SkipWithError("no connection");
            break;
        }
        std::optional<SignedInWindow> signedIn;
        beginAction(state, around);
        const UserLookup found = store->FindUserByLogin(username, password);
        const bool coach = found.count == 1 && found.first.user_id == db.coach;
        if (coach) {
            signedIn.emplace(db, std::move(store), found.first.fullname);
            signedIn->list->viewport()->repaint();
        }
        endAction(state, around);
        const bool listed = coach && signedIn->window->listModel()->rowCount() == db.swimmers;
        // The main window's unload closes the connection.
        signedIn.reset();
        state.ResumeTiming();
        if (!listed) {
            state.SkipWithError(coach ? "wrong row count" : "the coach did not sign in");
            break;
        }
    }
}

void openHistory(benchmark::State& state, Store& store, qint32 coach, qint32 swimmerId, int tests)
{
    // A locale whose decimal point is the benchmark texts' own, so that every
    // time reads as a number and is plotted.
    const QLocale locale(QLocale::Spanish, QLocale::Mexico);
    ProgressChart chart;
    QImage image(chart.sizeHint(), QImage::Format_ARGB32_Premultiplied);
    for (auto _ : state) {
        const std::vector<EvaluationRecord> records = store.ListEvaluations(swimmerId, coach);
        if (records.size() != static_cast<size_t>(tests)) {
            state.SkipWithError("wrong number of tests");
            break;
        }
        const std::vector<History::Row> rows = History::rows(records, locale);
        chart.setPoints(History::points(records, locale), locale);
        image.fill(Qt::white);
        QPainter painter(&image);
        chart.paint(painter, QRectF(image.rect()));
        benchmark::DoNotOptimize(rows.data());
    }
    state.SetItemsProcessed(state.iterations() * tests);
}

} // namespace ZelvoraBench
