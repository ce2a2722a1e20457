// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QLatin1String>
#include <QLocale>
#include <QString>
#include <QtGlobal>

#include <array>
#include <optional>

// The arithmetic of the swim test: the three results typed on the new
// evaluation sheet become the average per 50, 100 and 200 metres, the swimmer
// level and the strength rating. Pure: the window reads its boxes, calls
// EvaluateSwimmer and writes what comes back.
namespace Evaluation {

// The four words of both scales, best first.
inline constexpr QLatin1String wordExcelente{"excelente"};
inline constexpr QLatin1String wordBueno{"bueno"};
inline constexpr QLatin1String wordRegular{"regular"};
inline constexpr QLatin1String wordBajoNivel{"bajo nivel"};

// The input that made an evaluation impossible, in the order the sheet's
// boxes stand from top to bottom; the first bad one is reported.
enum class BadInput {
    Time, // txtEmail, "1000 metros crawl"
    Kick, // txtFolio, "250metros patada/crawl"
    Pull, // txtentrega, "250 metros brazada/cawl"
    Sum,  // kick + pull do not fit in 16 bits
};

// Title and texts of the message box that tells the user which box to check.
inline constexpr QLatin1String messageTitle{"Ficha de  Evaluacion del nadador"};
QString messageFor(BadInput input);
// The three test results the sheet takes, top to bottom.
enum class TestInput {
    Time, // "1000 metros crawl"
    Kick, // "250metros patada/crawl"
    Pull, // "250 metros brazada/cawl"
};
// The input the window should send the user back to (the kick for a sum that
// is too large).
TestInput inputToCorrect(BadInput input);

struct Split {
    double divisor = 0; // 20, 10, 5: how many such splits make 1000 metres
    QString average;    // seconds per split, locale format (Label22/23/24)
    QString minutes;    // Label15 / Label25(1) / Label13
    QString seconds;    // Label14 / Label11 / Label12, no leading zero
    QString result;     // minutes "." seconds (txtaccesorios/txtestado/txtfecha)
};

struct Result {
    // Set when an input is bad; then nothing below is filled.
    std::optional<BadInput> badInput;

    // 50 m, 100 m, 200 m in that order.
    std::array<Split, 3> splits;
    QString level;    // txtcondiciones
    QString strength; // Label19, then txtmodelo
    QString kickCopy; // the kick text exactly as typed, for txtPhone

    // The intermediate values, for the curious and for tests.
    qint16 totalSeconds = 0;
    qint16 levelMinutes = 0;
    qint16 strengthSum = 0;

    bool ok() const { return !badInput.has_value(); }
};

// Validates all three texts first (time as a real > 0 whose total seconds,
// time * 60 rounded to 16 bits, are > 0; kick and pull rounded to 16 bits and
// > 0; kick + pull within 16 bits) and only then computes. Numbers are read in
// the locale's format (see Convert::toNumber).
Result EvaluateSwimmer(const QString& timeText, const QString& kickText, const QString& pullText,
                       const QLocale& locale);

// The bands, exposed for the windows' own use (both take values better than
// the best band as the best word).
QLatin1String levelWord(qint16 levelMinutes);
QLatin1String strengthWord(qint16 strengthSum);

// A band of the swimmer level: the level minutes up to which it reaches
// (from the band before it) and its word. The last band takes every level
// minute above the one before it.
struct LevelBand {
    qint16 highestMinutes;
    QLatin1String word;
};
// The level bands, best first, as levelWord applies them.
const std::array<LevelBand, 4>& levelBands();

// Where a band of level minutes ends on a 1000 m time typed in minutes: the
// level comes from the time rounded as every conversion rounds (nearest, a tie
// to the even neighbour), so the band of highestMinutes L ends at L + 0.5,
// which belongs to it when the tie rounds down to L and to the next band when
// it rounds up.
struct TimeLimit {
    double minutes = 0;
    bool inclusive = false;
};
TimeLimit levelTimeLimit(qint16 highestMinutes);

} // namespace Evaluation
