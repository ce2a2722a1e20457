// SPDX-License-Identifier: GPL-3.0-or-later
#include "demo.h"

#include "evaluation/evaluation.h"
#include "store/store.h"

#include <QLocale>
#include <QRandomGenerator>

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
    const char* time;
    const char* kick;
    const char* pull;
};

constexpr DemoSwimmer demoSwimmers[] = {
    {"María José Núñez", "55 1234 5678", "Av. Insurgentes Sur 1602, Coyoacán", "15.5", "5", "5"},
    {"Andrés Peña", "55 8765 4321", "Calle Reforma 45, Centro", "17.25", "6", "6"},
    {"Lucía Fernández", "33 2345 6789", "Paseo de la Castellana 12", "19", "7", "7"},
    {"José Luis Ortega", "81 3456 7890", "Calle del Lago 8", "20", "6", "6"},
    {"Sofía Ramírez", "55 4567 8901", "Privada Los Pinos 3", "16.5", "5", "4"},
    {"Ñusta Quispe", "44 5678 9012", "Jr. Los Olivos 210", "22.75", "8", "8"},
    {"Álvaro Gutiérrez", "55 6789 0123", "Calle Mayor 77", "18.5", "6", "7"},
    {"Carmen Domínguez", "99 7890 1234", "Av. Universidad 3000", "14.5", "4", "5"},
};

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

    // The texts are what the evaluation sheet would have stored.
    const QLocale c = QLocale::c();
    for (const DemoSwimmer& demo : demoSwimmers) {
        const Evaluation::Result result = Evaluation::EvaluateSwimmer(
            QString::fromLatin1(demo.time), QString::fromLatin1(demo.kick),
            QString::fromLatin1(demo.pull), c);
        SwimmerTexts texts;
        texts.fullname = QString::fromUtf8(demo.name);
        texts.direccion = QString::fromUtf8(demo.telephone);
        texts.mobile = QString::fromUtf8(demo.address);
        texts.email = QString::fromLatin1(demo.time);
        texts.folio = QString::fromLatin1(demo.kick);
        texts.phone = result.kickCopy;
        texts.accesorios = result.splits[0].result;
        texts.estado = result.splits[1].result;
        texts.fecha = result.splits[2].result;
        texts.condiciones = result.level;
        texts.modelo = result.strength;
        texts.entrega = QString::fromLatin1(demo.pull);
        store.InsertSwimmer(userId, texts);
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
