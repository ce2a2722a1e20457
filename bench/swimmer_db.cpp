// SPDX-License-Identifier: GPL-3.0-or-later
#include "swimmer_db.h"

#include "shell/fatal.h"
#include "store/columns.h"
#include "store/storefactory.h"
#include "store/settings.h"

#include <QDate>
#include <QDir>
#include <QTemporaryDir>

#include <sqlite3.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <utility>
#include <vector>

namespace ZelvoraBench {
namespace {

// Ends the process, so the builders need no error paths of their own. std::exit still destroys
// static objects, among them the map in database() with its temporary folders.
[[noreturn]] void die(const char* what, const QString& detail)
{
    std::fprintf(stderr, "swimmer database: %s: %s\n", what, qUtf8Printable(detail));
    std::exit(1);
}

template <size_t N> QString pick(std::mt19937& random, const std::array<const char*, N>& words)
{
    // Both ends of the distribution are included, hence N - 1.
    std::uniform_int_distribution<size_t> index(0, N - 1);
    return QString::fromUtf8(words[index(random)]);
}

int between(std::mt19937& random, int low, int high)
{
    return std::uniform_int_distribution<int>(low, high)(random);
}

// Initials such as Í, Á and Ú sort after Z by plain code value, so these names make the collator
// do real work.
constexpr std::array firstNames{
    "José",   "María",  "Ana",    "Lucía",  "Martín",  "Íñigo",  "Sofía",  "Álvaro", "Nuria",
    "Ángela", "Carmen", "Jesús",  "Raúl",   "Inés",    "Óscar",  "Begoña", "Rocío",  "Pablo",
    "Sergio", "Elena",  "Andrés", "Tomás",  "Julián",  "Mónica", "Adrián", "Iván",   "Noé",
    "Zoe",    "Héctor", "Víctor", "Ramón",  "Joaquín", "Paula",  "Irene",  "Marta",  "Alba",
    "Diego",  "Hugo",   "Lola",   "Germán", "Ximena",  "Úrsula", "Eva",    "Luis",   "Jaime"};

// Núñez, Nuñez and Nunez differ only in their marks, which gives the name order close cases to
// settle.
constexpr std::array surnames{
    "García",   "Fernández", "González",  "Rodríguez", "López",    "Martínez",  "Sánchez",
    "Pérez",    "Gómez",     "Martín",    "Jiménez",   "Ruiz",     "Hernández", "Díaz",
    "Moreno",   "Muñoz",     "Álvarez",   "Romero",    "Alonso",   "Gutiérrez", "Navarro",
    "Torres",   "Domínguez", "Vázquez",   "Ramos",     "Gil",      "Ramírez",   "Serrano",
    "Blanco",   "Molina",    "Morales",   "Suárez",    "Ortega",   "Delgado",   "Castro",
    "Ortiz",    "Rubio",     "Marín",     "Sanz",      "Núñez",    "Nuñez",     "Nunez",
    "Iglesias", "Medina",    "Garrido",   "Cortés",    "Castillo", "Santos",    "Lozano",
    "Guerrero", "Cano",      "Prieto",    "Méndez",    "Cruz",     "Calvo",     "Gallego",
    "Vidal",    "León",      "Márquez",   "Herrera",   "Peña",     "Flores",    "Cabrera",
    "Campos",   "Vega",      "Fuentes",   "Carrasco",  "Diez",     "Caballero", "Reyes",
    "Nieto",    "Aguilar",   "Pascual",   "Santana",   "Herrero",  "Lorenzo",   "Montero",
    "Hidalgo",  "Giménez",   "Ibáñez",    "Ferrer",    "Durán",    "Santiago",  "Benítez",
    "Mora",     "Vicente",   "Vargas",    "Arias",     "Carmona",  "Crespo",    "Román",
    "Pastor",   "Soto",      "Sáez",      "Velasco",   "Moya",     "Soler",     "Parra",
    "Esteban",  "Bravo",     "Gallardo",  "Rojas",     "Yáñez",    "Ordóñez",   "Muñiz",
    "Ñúñez",    "Zúñiga",    "Echeverría"};

constexpr std::array streets{
    "Calle de Alcalá",        "Avenida de la Constitución", "Calle Mayor",
    "Paseo de la Castellana", "Calle del Río Ebro",         "Plaza de España",
    "Calle de Cervantes",     "Avenida de Andalucía",       "Calle San Ramón Nonato",
    "Camino de la Fuente"};

constexpr std::array towns{"Madrid",  "Sevilla",  "Málaga",  "Zaragoza", "Bilbao",
                           "Córdoba", "Valencia", "Logroño", "Cádiz",    "A Coruña"};

constexpr std::array levels{"excelente", "bueno", "regular", "bajo nivel"};

// The part after the point runs from 0 to 59 and is not padded: 1 and 7 give "1.7".
QString average(std::mt19937& random, int minutes)
{
    return QStringLiteral("%1.%2").arg(minutes).arg(between(random, 0, 59));
}

// The database lies inside dir, whose destructor deletes the folder, so the two must live and die
// together.
struct Built {
    QTemporaryDir dir;
    SwimmerDatabase database;
};

// The evaluations of a swimmer with history: tests - 1 older ones and
// then latest, a week apart, the first of them the one InsertSwimmer adds.
// Returns the swimmer's id.
qint32 addWithHistory(Store& store, qint32 owner, const SwimmerTexts& latest, int tests,
                      std::mt19937& random)
{
    const QDate first(2022, 1, 3);
    // The person's own texts stay those of latest; only the evaluation is replaced by that of
    // another random swimmer.
    SwimmerTexts oldest = latest;
    EvaluationTexts::of(randomSwimmer(random)).applyTo(oldest);
    const qint32 id = store.InsertSwimmer(owner, oldest, first);
    // Needs tests above 1, or latest's evaluation would never be stored. With ten tests the last
    // has k = 9 and falls 63 days after the first, on 7 March 2022. An id of 0 skips the loop and
    // goes back to the caller, which reports it.
    for (int k = 1; k < tests && id != 0; ++k) {
        const EvaluationTexts texts = k == tests - 1 ? EvaluationTexts::of(latest)
                                                     : EvaluationTexts::of(randomSwimmer(random));
        if (store.InsertEvaluation(id, owner, first.addDays(7 * k), texts) == 0)
            die("cannot add a test", QString::number(id));
    }
    return id;
}

// Fills a fresh Built step by step: folder, settings, empty file, two coaches, then the swimmers.
// Any failure ends the process, so a caller that gets control back has a complete database.
void build(Built& built, int swimmers, int tests)
{
    if (!built.dir.isValid())
        die("no temporary folder", built.dir.errorString());
    SwimmerDatabase& db = built.database;
    db.folder = built.dir.path();
    db.path = QDir(db.folder).filePath(QString::fromLatin1(StoreFiles::databaseFileName));
    db.key = QByteArrayLiteral("bench-key");
    db.swimmers = swimmers;
    db.testsPerSwimmer = tests;

    QString error;
    if (!Settings::writeValue(QDir(db.folder).filePath(QString::fromLatin1(Settings::fileName)),
                              QString::fromLatin1(Settings::passwordKey), QString::fromUtf8(db.key),
                              &error))
        die("cannot write the settings", error);
    if (!StoreFactory::createFile(db.path, db.key, &error))
        die("cannot create", error);

    // This is the open the benchmarks use too, so path and key must be set before it.
    const auto store = db.open();
    const auto addCoach = [&](const QString& name, const QString& username) {
        const UserRecord coach{0,
                               name,
                               username,
                               QString::fromLatin1(coachPassword),
                               QDate(1975, 4, 12),
                               qint16{0},
                               QStringLiteral("Toby")};
        if (!store->InsertUser(coach))
            die("cannot add the coach", username);
        // The record went in with id 0, so the id the store gave is looked up by username.
        return store->FindUserByUsername(username).first.user_id;
    };
    db.coach = addCoach(QStringLiteral("Ramón Íñiguez"), QString::fromLatin1(coachUsername));
    db.otherCoach = addCoach(QStringLiteral("Begoña Ruiz"), QStringLiteral("begona"));

    // Each insert is a transaction of the store's own (the row and its
    // tests); unsynced commits keep the load quick. The benchmarks' own
    // connections sync as the program does.
    std::mt19937 random(static_cast<std::mt19937::result_type>(swimmers));
    // The older tests from a sequence of their own, so that the rows are
    // the same with and without history.
    std::mt19937 testRandom(static_cast<std::mt19937::result_type>(swimmers) + 1);
    if (sqlite3_exec(store->handle(), "PRAGMA synchronous = OFF", nullptr, nullptr, nullptr) !=
        SQLITE_OK)
        die("cannot set up the load", QString::fromUtf8(sqlite3_errmsg(store->handle())));
    // The other coach gets a tenth, rounded down: 100 beside 1000 swimmers, none below 10.
    const int others = swimmers / 10;
    for (int mine = 0, theirs = 0; mine < swimmers || theirs < others;) {
        // Interleaved at random, so each coach's rows spread over the whole file.
        const int leftOther = others - theirs;
        // Draws one of the rows still to be added, so both counts come out exact. With 1000 and
        // 100 left the chance of the other coach is 100 in 1100. With none left for the other
        // coach it is never true, as the draw starts at 1; with none left for the first it always
        // is.
        const bool toOther = between(random, 1, swimmers - mine + leftOther) <= leftOther;
        const qint32 owner = toOther ? db.otherCoach : db.coach;
        const SwimmerTexts texts = randomSwimmer(random);
        // Only in a database with history, the first coach's first swimmer gets the long one.
        const bool longOne = tests > 1 && !toOther && mine == 0;
        const qint32 id = tests > 1 ? addWithHistory(*store, owner, texts,
                                                     longOne ? longHistoryTests : tests, testRandom)
                                    : store->InsertSwimmer(owner, texts, QDate());
        if (id == 0)
            die("cannot add a swimmer", QString::number(mine + theirs));
        if (longOne)
            db.longHistory = id;
        // The swimmer from the middle of the coach's rows: for 1000, the one added when 500 are
        // already in.
        if (!toOther && mine == swimmers / 2)
            db.someSwimmer = id;
        // Counted last, because the tests for the first and the middle swimmer use the number
        // added before this one.
        ++(toOther ? theirs : mine);
    }
}

} // namespace

// Every call opens another connection, owned by the caller. The result is never null, so callers
// use it unchecked.
std::unique_ptr<FileStore> SwimmerDatabase::open() const
{
    QString error;
    auto store = StoreFactory::openFile(path, key, &error, fatalError);
    if (!store)
        die("cannot open", error);
    return store;
}

namespace {

const SwimmerDatabase& database(int swimmers, int tests)
{
    static std::map<std::pair<int, int>, Built> built;
    // The entry is created in place and then filled. References to map elements survive later
    // insertions, so the one returned stays valid while other sizes are built.
    const auto [entry, isNew] = built.try_emplace({swimmers, tests});
    if (isNew)
        build(entry->second, swimmers, tests);
    return entry->second.database;
}

} // namespace

// One test per swimmer means no history: build then adds each with a single InsertSwimmer.
const SwimmerDatabase& swimmerDatabase(int swimmers) { return database(swimmers, 1); }

const SwimmerDatabase& historyDatabase(int swimmers) { return database(swimmers, historyTests); }

// Every draw advances the caller's generator, so adding, removing or moving one changes all later
// rows of the same seed.
SwimmerTexts randomSwimmer(std::mt19937& random)
{
    SwimmerTexts texts;
    QString name = pick(random, firstNames);
    // One name in five gets a second first name, which may repeat the first.
    if (between(random, 0, 4) == 0)
        name += u' ' + pick(random, firstNames);
    name += u' ' + pick(random, surnames) + u' ' + pick(random, surnames);
    // Coaches do not always use capitals.
    texts.fullname = between(random, 0, 5) == 0 ? name.toLower() : name;
    // Go by the values and not by the field names: direccion gets nine digits in three groups,
    // mobile a street, number and town.
    texts.direccion = QStringLiteral("%1 %2 %3")
                          .arg(between(random, 600, 699))
                          .arg(between(random, 100, 999))
                          .arg(between(random, 100, 999));
    texts.mobile = QStringLiteral("%1 %2, %3")
                       .arg(pick(random, streets))
                       .arg(between(random, 1, 250))
                       .arg(pick(random, towns));
    // The three averages further down derive from this number by whole division, so one swimmer's
    // figures fit together: 14 gives 0, 1 and 2 before the point, 35 gives 1, 3 and 7.
    const int thousand = between(random, 14, 35);
    texts.email = QStringLiteral("%1.%2").arg(thousand).arg(between(random, 0, 9));
    texts.folio = QString::number(between(random, 90, 300));
    texts.phone = texts.folio;
    texts.accesorios = average(random, thousand / 20);
    texts.estado = average(random, thousand / 10);
    texts.fecha = average(random, thousand / 5);
    texts.condiciones = pick(random, levels);
    texts.modelo = pick(random, levels);
    texts.entrega = QString::number(between(random, 90, 300));
    return texts;
}

// Adds up all columns of the table, texts by their length, so the engine has to read each one yet
// returns a single row. A NULL in any column would leave its row out of the sum. File and server
// differ only in how the parameter is written.
QByteArray engineFloorSql(bool server)
{
    const auto& table = Columns::swimmers();
    QByteArray sum;
    for (const auto& column : table.columns) {
        if (!sum.isEmpty())
            sum += " + ";
        const QByteArray name(column.name);
        sum += column.kind == Columns::Kind::Text ? "length(" + name + ")" : name;
    }
    const auto dialect = server ? Columns::Dialect::Server : Columns::Dialect::File;
    return "SELECT sum(" + sum + ") FROM " + table.name + " WHERE " + table.nameOf(Columns::Owner) +
           " = " + Columns::parameter(dialect, 1);
}

void listSwimmers(benchmark::State& state, const SwimmerDatabase& db, Store& store)
{
    for (auto _ : state) {
        const std::vector<SwimmerRecord> rows = store.ListSwimmers(db.coach);
        // Only the first coach's rows are expected here, not the tenth added for the other. The
        // check keeps a failed or partial list from passing as a fast one.
        if (rows.size() != static_cast<size_t>(db.swimmers))
            state.SkipWithError("wrong row count");
        benchmark::DoNotOptimize(rows.data());
    }
    // Counts rows and not calls, so the rates of different list sizes can be compared.
    state.SetItemsProcessed(state.iterations() * db.swimmers);
}

} // namespace ZelvoraBench
