// SPDX-License-Identifier: GPL-3.0-or-later
#include "window_bench.h"

#include "evaluation/history.h"
#include "evaluation/progresschart.h"
#include "register/frmmain.h"
#include "register/swimmerlistmodel.h"
#include "shell/flow.h"
#include "shell/modphone.h"
#include "store/settings.h"

#include <QCoreApplication>
#include <QDate>
#include <QImage>
#include <QLocale>
#include <QPainter>
#include <QTableView>

#include <random>
#include <vector>

namespace ZelvoraBench {
namespace {

// The main window signed in as the database's coach, for as long as it
// lives; the store is the window's connection meanwhile.
class SignedInWindow {
public:
    SignedInWindow(const SwimmerDatabase& db, std::unique_ptr<Store> store)
    {
        Settings::setProgramFolder(db.folder);
        modPhone.DbConnection = std::move(store);
        modPhone.CurrentUserId = db.coach;
        modPhone.CurrentUserName = QStringLiteral("Entrenadora de banco");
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

} // namespace

void reloadList(benchmark::State& state, const SwimmerDatabase& db, std::unique_ptr<Store> store)
{
    SignedInWindow signedIn(db, std::move(store));
    for (auto _ : state)
        signedIn.reloadAndPaint();
    if (signedIn.window->listModel()->rowCount() != db.swimmers)
        state.SkipWithError("wrong row count");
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
