#pragma once

#include <array>
#include <functional>
#include <optional>

#include "FittedResponse.h"
#include "WhiteBalanceTypes.h"

// The best words on the direct set's grid by a prediction of both levels' light: the
// least of the worse level's miss in its tolerances, max(Δu′v′ white / its tolerance,
// Δu′v′ grey / its tolerance). All six words move, the green ones only within reach of
// their starting words: the green gain so that the best never means a dimmer white, the
// green offset so that the three offsets do not drift together where the response
// barely tells one black level from another. The offsets are the fine adjusters of the
// white as well as the grey's.
class WordGridSearch {
public:
    using Predict = std::function<Response(const WordValues&)>;

    static constexpr int greenGainReach = 16;
    static constexpr int greenOffsetReach = 32;

    // The centre: the green words' starting values.
    WordGridSearch(Predict predict, const Response& target, std::array<double, 2> tolerances,
                   const WordValues& centre)
        : predict_(std::move(predict)), target_(target), tolerances_(tolerances), centre_(centre) {}

    // The worse level's predicted miss, in its tolerances.
    double miss(const whitebalance::Words& words) const;

    // On the grid, settable, and the green words within reach of the centre.
    bool allowed(const whitebalance::Words& words) const;

    // Keeps the better of the point and the best so far.
    void consider(const whitebalance::Words& words);

    // From the best point considered, steps to the best of its neighbours (every word
    // moved by one step of the grid or held) until none is better: the result is at
    // least as good as every allowed point of its neighbourhood. None when no point
    // considered was allowed.
    std::optional<whitebalance::Words> best();

private:
    Predict predict_;
    Response target_;
    std::array<double, 2> tolerances_;
    WordValues centre_;
    whitebalance::Words best_{};
    double bestMiss_ = -1;  // none considered yet
};
