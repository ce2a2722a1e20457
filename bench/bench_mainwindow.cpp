#include "swimmer_db.h"

#include "register/frmmain.h"
#include "register/swimmerlistmodel.h"
#include "shell/flow.h"
#include "shell/modphone.h"
#include "shell/openstore.h"
#include "store/settings.h"

#include <QCoreApplication>
#include <QTableView>

#include <benchmark/benchmark.h>

namespace {

using ZelvoraBench::swimmerDatabase;

// The main window signed in as the database's coach, shown on the offscreen
// platform, for as long as it lives.
class SignedInWindow {
public:
    explicit SignedInWindow(const ZelvoraBench::SwimmerDatabase& db)
    {
        Settings::setProgramFolder(db.folder);
        OpenStore();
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
    // The reload as a user sees it: the list read again and painted once.
    void reloadAndPaint()
    {
        window->GetPhoneNumbers();
        list->viewport()->repaint();
    }

    frmMain* window = nullptr;
    QTableView* list = nullptr;
};

void BM_GetPhoneNumbers(benchmark::State& state)
{
    const auto& db = swimmerDatabase(static_cast<int>(state.range(0)));
    SignedInWindow signedIn(db);
    for (auto _ : state)
        signedIn.reloadAndPaint();
    if (signedIn.window->listModel()->rowCount() != db.swimmers)
        state.SkipWithError("wrong row count");
    state.SetItemsProcessed(state.iterations() * db.swimmers);
}

// The save of the evaluation sheet: one insert, then the reload. The rows
// added are deleted again so later runs read the same list.
void BM_AddSwimmerAndReload(benchmark::State& state)
{
    const auto& db = swimmerDatabase(static_cast<int>(state.range(0)));
    SignedInWindow signedIn(db);
    std::mt19937 random(7);
    std::vector<qint32> added;
    for (auto _ : state) {
        added.push_back(modPhone.DbConnection->InsertSwimmer(db.coach, ZelvoraBench::randomSwimmer(random)));
        signedIn.reloadAndPaint();
    }
    for (qint32 id : added)
        modPhone.DbConnection->DeleteSwimmer(id, db.coach);
    state.SetItemsProcessed(state.iterations() * db.swimmers);
}

BENCHMARK(BM_GetPhoneNumbers)->Apply(ZelvoraBench::listSizes);
BENCHMARK(BM_AddSwimmerAndReload)->Apply(ZelvoraBench::listSizes);

} // namespace
