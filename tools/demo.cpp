// SPDX-License-Identifier: GPL-3.0-or-later
#include "demo.h"

#include "evaluation/evaluation.h"
#include "shell/clock.h"
#include "shell/conversions.h"
#include "store/store.h"

#include <QDate>
#include <QLocale>
#include <QRandomGenerator>

#include <cmath>
#include <random>
#include <vector>

namespace {

QString randomWord(int length)
{
    // No look-alike characters: the password is read off a terminal.
    static const QString alphabet =
        QStringLiteral("abcdefghjkmnpqrstuvwxyzABCDEFGHJKLMNPQRSTUVWXYZ23456789");
    QString word;
    for (int i = 0; i < length; ++i)
        word += alphabet.at(static_cast<qsizetype>(
            QRandomGenerator::system()->bounded(static_cast<quint32>(alphabet.size()))));
    return word;
}

struct DemoSwimmer {
    const char* name;
    const char* telephone;
    const char* address;
    // The results of the latest test: the 1000 m time in minutes, the kick
    // and the pull.
    double time;
    int kick;
    int pull;
};

constexpr DemoSwimmer demoSwimmers[] = {
    {"María José Núñez", "55 1234 5678", "Av. Insurgentes Sur 1602, Coyoacán", 15.5, 5, 5},
    {"Andrés Peña", "55 8765 4321", "Calle Reforma 45, Centro", 17.25, 6, 6},
    {"Lucía Fernández", "33 2345 6789", "Paseo de la Castellana 12", 19, 7, 7},
    {"José Luis Ortega", "81 3456 7890", "Calle del Lago 8", 20, 6, 6},
    {"Sofía Ramírez", "55 4567 8901", "Privada Los Pinos 3", 16.5, 5, 4},
    {"Ñusta Quispe", "44 5678 9012", "Jr. Los Olivos 210", 22.75, 8, 8},
    {"Álvaro Gutiérrez", "55 6789 0123", "Calle Mayor 77", 18.5, 6, 7},
    {"Carmen Domínguez", "99 7890 1234", "Av. Universidad 3000", 14.5, 4, 5},
};

struct DemoTest {
    QDate takenOn;
    double time = 0;
    int kick = 0;
    int pull = 0;
};

// The swimmer's tests, oldest first: 3 to 8 of them, spaced over the last
// year, the latest a few weeks ago at most and holding the swimmer's results
// as listed; the times before it mostly faster each time, with now and then
// a worse day. The same for every demo made on the same day.
std::vector<DemoTest> demoTests(const DemoSwimmer& demo, int index, const QDate& today)
{
    std::mt19937 random(static_cast<std::mt19937::result_type>(index + 1));
    const int count = 3 + static_cast<int>(random() % 6);
    const int firstDaysAgo = 330 + static_cast<int>(random() % 35);
    const int lastDaysAgo = static_cast<int>(random() % 21);
    const double firstTime = demo.time * (1.08 + static_cast<double>(random() % 10) / 100);
    std::vector<DemoTest> tests;
    for (int k = 0; k < count; ++k) {
        const double along = static_cast<double>(k) / (count - 1);
        DemoTest test;
        test.takenOn = today.addDays(-qRound(firstDaysAgo - along * (firstDaysAgo - lastDaysAgo)));
        double time = firstTime + (demo.time - firstTime) * along;
        if (k > 0 && k < count - 1 && random() % 4 == 0)
            time += 0.2 + static_cast<double>(random() % 5) / 10;
        // Timed to the tenth of a minute, as a coach notes it.
        test.time = k == count - 1 ? demo.time : std::round(time * 10) / 10;
        const int slower = (count - k) / 2;
        test.kick = demo.kick + slower;
        test.pull = demo.pull + slower;
        tests.push_back(test);
    }
    return tests;
}

} // namespace

bool addDemoData(Store& store, std::FILE* out)
{
    UserRecord account;
    account.fullname = QStringLiteral("Administrador del club");
    account.username = QStringLiteral("Administrador");
    account.password = randomWord(12);
    account.dob = QDate(1980, 1, 15);
    account.secretq = 0;
    account.secreta = randomWord(8);
    if (!store.InsertUser(account))
        return false;
    const qint32 userId = store.FindUserByLogin(account.username, account.password).first.user_id;

    // The texts are what the evaluation sheet would have stored on this
    // computer: typed and read in its locale, as the program reads them.
    const QLocale locale;
    const QDate today = Clock::now().date();
    int index = 0;
    for (const DemoSwimmer& demo : demoSwimmers) {
        qint32 swimmerId = 0;
        for (const DemoTest& test : demoTests(demo, index++, today)) {
            const QString time = Convert::toText(test.time, locale);
            const QString kick = Convert::toText(test.kick, locale);
            const QString pull = Convert::toText(test.pull, locale);
            const Evaluation::Result result = Evaluation::EvaluateSwimmer(time, kick, pull, locale);
            EvaluationTexts texts;
            texts.email = time;
            texts.folio = kick;
            texts.phone = result.kickCopy;
            texts.accesorios = result.splits[0].result;
            texts.estado = result.splits[1].result;
            texts.fecha = result.splits[2].result;
            texts.condiciones = result.level;
            texts.modelo = result.strength;
            texts.entrega = pull;
            // Oldest first: each later test becomes the one the row shows.
            if (swimmerId == 0) {
                SwimmerTexts swimmer;
                swimmer.fullname = QString::fromUtf8(demo.name);
                swimmer.direccion = QString::fromUtf8(demo.telephone);
                swimmer.mobile = QString::fromUtf8(demo.address);
                texts.applyTo(swimmer);
                swimmerId = store.InsertSwimmer(userId, swimmer, test.takenOn);
            } else {
                store.InsertEvaluation(swimmerId, userId, test.takenOn, texts);
            }
        }
    }

    std::fprintf(out,
                 "Demo account created. Sign in with\n"
                 "  Username: %s\n"
                 "  Password: %s\n"
                 "Secret question: %s  Answer: %s\n"
                 "They are shown only this once.\n",
                 account.username.toUtf8().constData(), account.password.toUtf8().constData(),
                 secretQuestions()[0].toUtf8().constData(), account.secreta.toUtf8().constData());
    std::fflush(out);
    return true;
}
