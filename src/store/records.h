// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QDate>
#include <QDateTime>
#include <QString>
#include <QtGlobal>

#include <array>
#include <optional>

// The twelve texts of a swimmer, in the order the list columns, the selection
// cache and both evaluation sheets use. The column names do not say what they
// hold: direccion is the telephone, mobile the address, email the 1000 m time,
// folio the kick, phone the evaluation's copy of the kick, accesorios, estado
// and fecha the 50, 100 and 200 m averages, condiciones the level, modelo the
// strength and entrega the pull.
struct SwimmerTexts {
    QString fullname;
    QString direccion;
    QString mobile;
    QString email;
    QString folio;
    QString phone;
    QString accesorios;
    QString estado;
    QString fecha;
    QString condiciones;
    QString modelo;
    QString entrega;

    static constexpr int count = 12;
    // Member pointers in column order, for code that walks the twelve texts.
    static constexpr std::array<QString SwimmerTexts::*, count> fields{
        &SwimmerTexts::fullname,    &SwimmerTexts::direccion, &SwimmerTexts::mobile,
        &SwimmerTexts::email,       &SwimmerTexts::folio,     &SwimmerTexts::phone,
        &SwimmerTexts::accesorios,  &SwimmerTexts::estado,    &SwimmerTexts::fecha,
        &SwimmerTexts::condiciones, &SwimmerTexts::modelo,    &SwimmerTexts::entrega};
    const QString& at(int i) const { return this->*fields[static_cast<size_t>(i)]; }
    QString& at(int i) { return this->*fields[static_cast<size_t>(i)]; }
    bool operator==(const SwimmerTexts&) const = default;
};

// A row of the friends table.
struct SwimmerRecord : SwimmerTexts {
    qint32 id = 0;
    qint32 user_id = 0;
    // The row's version as it was read: one more at every edit of the row,
    // so an edit or a delete can tell that the row changed since.
    qint64 version = firstVersion;

    // The version of a new row, and of every row the upgrade that brought
    // versions found.
    static constexpr qint64 firstVersion = 0;

    bool operator==(const SwimmerRecord&) const = default;
};

// The nine texts of one evaluation, as the sheet held them: the swimmer's
// texts after the name, the telephone and the address (SwimmerTexts tells
// which column holds what).
struct EvaluationTexts {
    QString email;
    QString folio;
    QString phone;
    QString accesorios;
    QString estado;
    QString fecha;
    QString condiciones;
    QString modelo;
    QString entrega;

    static constexpr int count = 9;
    static constexpr std::array<QString EvaluationTexts::*, count> fields{
        &EvaluationTexts::email,       &EvaluationTexts::folio,  &EvaluationTexts::phone,
        &EvaluationTexts::accesorios,  &EvaluationTexts::estado, &EvaluationTexts::fecha,
        &EvaluationTexts::condiciones, &EvaluationTexts::modelo, &EvaluationTexts::entrega};
    // Where each of them stands among a swimmer's twelve texts.
    static constexpr int firstSwimmerText = 3;

    const QString& at(int i) const { return this->*fields[static_cast<size_t>(i)]; }
    QString& at(int i) { return this->*fields[static_cast<size_t>(i)]; }

    // The evaluation a swimmer's row shows.
    static EvaluationTexts of(const SwimmerTexts& swimmer)
    {
        EvaluationTexts texts;
        for (int i = 0; i < count; ++i)
            texts.at(i) = swimmer.at(firstSwimmerText + i);
        return texts;
    }
    // Puts these texts into a swimmer's row in place of its evaluation.
    void applyTo(SwimmerTexts& swimmer) const
    {
        for (int i = 0; i < count; ++i)
            swimmer.at(firstSwimmerText + i) = at(i);
    }
    bool operator==(const EvaluationTexts&) const = default;
};

// A row of the evaluations table: one test of a swimmer. The swimmer's row in
// friends always holds the texts of its latest evaluation: the one with the
// latest date, an undated one counting as oldest, and of equal dates the one
// with the larger id.
struct EvaluationRecord : EvaluationTexts {
    qint32 id = 0;
    qint32 swimmer_id = 0;
    qint32 user_id = 0;
    // Invalid for an undated test: those that came from before tests were
    // dated.
    QDate taken_on;
    // When the row was written, in UTC.
    QDateTime written_at;

    bool operator==(const EvaluationRecord&) const = default;
};

// Whether a comes before b in the order of "latest" (the last is the latest).
inline bool takenBefore(const EvaluationRecord& a, const EvaluationRecord& b)
{
    if (a.taken_on.isValid() != b.taken_on.isValid())
        return !a.taken_on.isValid();
    if (a.taken_on != b.taken_on)
        return a.taken_on < b.taken_on;
    return a.id < b.id;
}

// A row of the users table. A Null in a row written by other means reads as
// empty text, an invalid date or no question, none of which ever equals what a
// user enters.
struct UserRecord {
    qint32 user_id = 0;
    QString fullname;
    QString username;
    QString password;
    QDate dob;
    std::optional<qint16> secretq;
    QString secreta;

    bool operator==(const UserRecord&) const = default;
};

// What the user look-ups return: how many rows matched and the first of them.
struct UserLookup {
    int count = 0;
    UserRecord first;
};

// What a password recovery came to: the first of its four checks that
// failed, in the order they run, or the account's password.
enum class RecoveryOutcome {
    UserName,  // no account has the user name
    BirthDate, // the birth date differs
    Question,  // the secret question differs
    Answer,    // the answer differs (letter case counts)
    Passed,    // all four agree: password holds the account's password
    // The server refused the try for a while after too many failed sign-ins
    // and recoveries for the name; it looked at nothing.
    Throttled,
};
struct Recovery {
    RecoveryOutcome outcome = RecoveryOutcome::UserName;
    QString password;
};

// The four checks on the first account a user name found. A stored Null (an
// invalid date, no question, an empty answer) agrees with nothing.
inline Recovery checkRecovery(const UserLookup& found, const QDate& dob, qint16 question,
                              const QString& answer)
{
    if (found.count == 0)
        return {RecoveryOutcome::UserName, {}};
    const UserRecord& account = found.first;
    if (!account.dob.isValid() || account.dob != dob)
        return {RecoveryOutcome::BirthDate, {}};
    if (!account.secretq || *account.secretq != question)
        return {RecoveryOutcome::Question, {}};
    if (account.secreta.isEmpty() || account.secreta != answer)
        return {RecoveryOutcome::Answer, {}};
    return {RecoveryOutcome::Passed, account.password};
}

// The five secret questions, by the position stored as users.secretq.
inline const std::array<QString, 5>& secretQuestions()
{
    static const std::array<QString, 5> questions{
        QStringLiteral("Cual es el nombre de tu mascota?"),
        QStringLiteral("Quien es tu actor favoritor?"),
        QStringLiteral("Cual es el nombre de tu primer escuela?"),
        QStringLiteral("Donde compraste tu primer computadora?"),
        QStringLiteral("Cual es el nombre de tu mama?")};
    return questions;
}
