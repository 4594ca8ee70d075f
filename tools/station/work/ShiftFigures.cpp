#include "ShiftFigures.h"

#include <algorithm>

#include "FailureKind.h"
#include "LocalTime.h"
#include "SetVerdict.h"

namespace {

using Clock = ShiftFigures::Clock;

// The hours kept: a whole local day and its longest change of clocks.
constexpr auto hoursKept = std::chrono::hours(26);
// A rate over the first minutes of a line says nothing of its hours.
constexpr auto rateAfter = std::chrono::minutes(15);

std::optional<double> share(double part, double whole) {
    if (whole <= 0) return std::nullopt;
    return part / whole;
}

double hoursOf(Clock::duration duration) {
    return std::chrono::duration<double, std::ratio<3600>>(duration).count();
}

}  // namespace

void ShiftFigures::arrived(const std::string& fixture, Clock::time_point at) { present(fixture, true, at); }

void ShiftFigures::vacant(const std::string& fixture, Clock::time_point at) { present(fixture, false, at); }

void ShiftFigures::present(const std::string& fixture, bool withSet, Clock::time_point at) {
    if (!began_) began_ = at;
    if (!presence_.contains(fixture)) order_.push_back(fixture);
    account(fixture, at);
    presence_[fixture] = {withSet, at};
}

void ShiftFigures::account(const std::string& fixture, Clock::time_point until) {
    const auto found = presence_.find(fixture);
    if (found == presence_.end()) return;
    const Presence& presence = found->second;
    for (Clock::time_point from = presence.since; from < until;) {
        const Clock::time_point hour = LocalTime::startOfHour(from);
        const Clock::time_point to = std::min(until, hour + std::chrono::hours(1));
        FixtureHour& counts = hours_[hour].fixtures[fixture];
        (presence.withSet ? counts.withSet : counts.without) += to - from;
        from = to;
    }
    forget(until);
}

void ShiftFigures::forget(Clock::time_point now) {
    std::erase_if(hours_, [&](const auto& entry) { return entry.first < now - hoursKept; });
}

void ShiftFigures::turnDay(Clock::time_point at) {
    const Clock::time_point day = LocalTime::startOfDay(at);
    if (day == day_) return;
    day_ = day;
    serialsToday_.clear();
    kindsToday_.clear();
}

void ShiftFigures::ended(const Ending& ending) {
    if (!began_) began_ = ending.at;
    if (!presence_.contains(ending.fixture)) present(ending.fixture, true, ending.at);
    turnDay(ending.at);
    Hour& hour = hours_[LocalTime::startOfHour(ending.at)];
    ++hour.fixtures[ending.fixture].sets;
    // A set that ended on the wire has no verdict on its panel: it is not its first pass.
    const bool judged = SetVerdict::isJudged(ending.verdict) && ending.failureKind != FailureKind::wire;
    if (judged && (ending.serial.empty() || serialsToday_.insert(ending.serial).second)) {
        ++hour.firstJudged;
        if (ending.verdict == SetVerdict::pass) ++hour.firstPassed;
    }
    forget(ending.at);
    if (ending.verdict == SetVerdict::pass) return;
    if (!ending.failureKind.empty()) ++kindsToday_[ending.failureKind];
    failures_.push_front(ending);
    if (failures_.size() > failuresShown) failures_.pop_back();
}

std::optional<double> ShiftFigures::yieldSince(Clock::time_point from) const {
    unsigned judged = 0;
    unsigned passed = 0;
    for (auto hour = hours_.lower_bound(from); hour != hours_.end(); ++hour) {
        judged += hour->second.firstJudged;
        passed += hour->second.firstPassed;
    }
    return share(passed, judged);
}

ShiftFigures::FixtureView ShiftFigures::fixtureView(const std::string& name, Clock::time_point now) const {
    FixtureView view{name, 0, std::nullopt, std::nullopt};
    const Clock::time_point thisHour = LocalTime::startOfHour(now);
    const Clock::time_point shiftFrom = thisHour - std::chrono::hours(shiftHours - 1);
    const Clock::time_point today = LocalTime::startOfDay(now);
    unsigned shiftSets = 0;
    Clock::duration withSet{};
    Clock::duration without{};
    for (const auto& [start, hour] : hours_) {
        const auto counts = hour.fixtures.find(name);
        if (counts == hour.fixtures.end()) continue;
        if (start == thisHour) view.setsThisHour = counts->second.sets;
        if (start >= shiftFrom) shiftSets += counts->second.sets;
        if (start < today) continue;
        withSet += counts->second.withSet;
        without += counts->second.without;
    }
    // The time since the fixture's last change, not yet in the hours.
    if (const auto presence = presence_.find(name); presence != presence_.end()) {
        const Clock::time_point since = std::max(presence->second.since, today);
        if (now > since) (presence->second.withSet ? withSet : without) += now - since;
    }
    const Clock::time_point counted = began_ ? std::max(shiftFrom, *began_) : now;
    if (now - counted >= rateAfter) view.setsPerHour = shiftSets / hoursOf(now - counted);
    view.utilisation = share(hoursOf(withSet), hoursOf(withSet + without));
    return view;
}

ShiftFigures::View ShiftFigures::view(Clock::time_point now) const {
    View view;
    for (const std::string& name : order_) view.fixtures.push_back(fixtureView(name, now));
    const Clock::time_point thisHour = LocalTime::startOfHour(now);
    view.yieldThisHour = yieldSince(thisHour);
    view.yieldToday = yieldSince(LocalTime::startOfDay(now));
    view.yieldShift = yieldSince(thisHour - std::chrono::hours(shiftHours - 1));
    if (LocalTime::startOfDay(now) == day_) {
        for (const auto& [kind, sets] : kindsToday_) view.kindsToday.push_back({kind, sets});
        // Most first; a tie in the order FailureKind lists them.
        const auto rank = [](const std::string& kind) {
            return std::find(FailureKind::words.begin(), FailureKind::words.end(), kind) -
                   FailureKind::words.begin();
        };
        std::sort(view.kindsToday.begin(), view.kindsToday.end(),
                  [&](const KindCount& a, const KindCount& b) {
                      return a.sets != b.sets ? a.sets > b.sets : rank(a.kind) < rank(b.kind);
                  });
        if (view.kindsToday.size() > kindsShown) view.kindsToday.resize(kindsShown);
    }
    view.failures.assign(failures_.begin(), failures_.end());
    return view;
}
