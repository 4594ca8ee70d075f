// A set's verdict is its panel's, by one rule over its colour temperatures and copies
// and whether its run failed; the report writes what the rule gives.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "CalibrationReport.h"
#include "CalibrationResult.h"
#include "FailureKind.h"
#include "SetVerdict.h"

namespace {

TemperatureResult temperature(std::string_view verdict) {
    TemperatureResult result;
    result.passed = verdict == SetVerdict::pass;
    result.incomplete = verdict == SetVerdict::incomplete;
    return result;
}

SourceCheck copy(std::string_view verdict) {
    SourceCheck check;
    check.passed = verdict == SetVerdict::pass;
    check.incomplete = verdict == SetVerdict::incomplete;
    return check;
}

struct Case {
    const char* what;
    std::vector<std::string_view> temperatures;
    std::vector<std::string_view> copies;
    const char* failure;
    std::string_view verdict;
};

const Case cases[] = {
    {"everything passed", {"pass", "pass"}, {"pass"}, "", SetVerdict::pass},
    {"a colour temperature failed", {"pass", "fail"}, {}, "", SetVerdict::fail},
    {"a copy did not take", {"pass", "pass"}, {"pass", "fail"}, "", SetVerdict::fail},
    // The panel was proven bad before the meter went: its fail stands.
    {"a fail, then the meter failed", {"fail", "incomplete"}, {}, "meter: no reading", SetVerdict::fail},
    {"the meter failed mid-way", {"pass", "incomplete"}, {}, "meter: no reading", SetVerdict::incomplete},
    {"a stop signal during a copy", {"pass"}, {"incomplete"}, "stopped by signal 15", SetVerdict::incomplete},
    {"the port never opened", {}, {}, "/dev/ttyUSB9: cannot open", SetVerdict::incomplete},
    // Everything that started passed, but the run failed after (a read-back that failed).
    {"the run failed after every pass", {"pass", "pass"}, {}, "the read-back failed", SetVerdict::incomplete},
    {"no colour temperature at all", {}, {}, "", SetVerdict::incomplete},
};

TEST(SetVerdictRule, IsThePanelsVerdict) {
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CalibrationResult result;
        for (const std::string_view verdict : c.temperatures)
            result.temperatures.push_back(temperature(verdict));
        for (const std::string_view verdict : c.copies) result.copies.push_back(copy(verdict));
        result.failure = c.failure;
        result.passed = c.verdict == SetVerdict::pass;
        EXPECT_EQ(verdictOf(result), c.verdict);
        EXPECT_EQ(CalibrationReport(result).json()["verdict"], c.verdict);
    }
}

// What the run could not write is beside the verdict, never part of it.
TEST(SetVerdictRule, AnOutputNotWrittenLeavesThePassAndIsNamedBesideIt) {
    CalibrationResult result;
    result.passed = true;
    result.temperatures.push_back(temperature(SetVerdict::pass));
    const nlohmann::json report = CalibrationReport(result, {"/full/plot.svg: cannot write"}).json();
    EXPECT_EQ(report["verdict"], "pass");
    EXPECT_EQ(report["problems"], nlohmann::json::array({"/full/plot.svg: cannot write"}));
    EXPECT_FALSE(CalibrationReport(result).json().contains("problems"));
}

// A wire that stays bad ends the set before its panel is judged.
TEST(SetVerdictRule, ASetThatEndedOnTheWireIsIncompleteWithItsKind) {
    CalibrationResult result;
    result.temperatures.push_back(temperature(SetVerdict::incomplete));
    result.failure = "wb-read: unexpected reply";
    result.wireFailure = true;
    const nlohmann::json report = CalibrationReport(result).json();
    EXPECT_EQ(report["verdict"], "incomplete");
    EXPECT_EQ(report["failure_kind"], FailureKind::wire);
}

// The set's kind is what ended its run, else its first part that failed; a pass, and a
// run a stop signal ended with nothing failed, have none.
TEST(SetFailureKind, IsTheRunsElseTheFirstFailedParts) {
    struct KindCase {
        const char* what;
        std::string_view run;
        bool wire;
        bool left;
        std::vector<std::string_view> temperatures;
        std::vector<std::string_view> copies;
        std::string_view kind;
    };
    const KindCase kindCases[] = {
        {"a pass", {}, false, false, {}, {}, {}},
        {"the first failed temperature", {}, false, false, {{}, "not-proven", "scatter"}, {}, "not-proven"},
        {"a copy", {}, false, false, {{}}, {"placement"}, "placement"},
        {"the meter over a failed part", "meter", false, false, {"out-of-tolerance"}, {}, "meter"},
        {"the wire over the port", "port", true, false, {}, {}, "wire"},
        {"the set gone over the wire", "port", true, true, {}, {}, "set-left"},
        {"stopped with nothing failed", {}, false, false, {{}}, {}, {}},
    };
    for (const KindCase& c : kindCases) {
        SCOPED_TRACE(c.what);
        CalibrationResult result;
        result.passed = c.kind.empty() && std::string_view(c.what) == "a pass";
        result.failureKind = c.run;
        result.wireFailure = c.wire;
        result.setLeft = c.left;
        for (const std::string_view kind : c.temperatures) {
            TemperatureResult& t = result.temperatures.emplace_back(temperature(SetVerdict::fail));
            t.failureKind = kind;
        }
        for (const std::string_view kind : c.copies) {
            SourceCheck& check = result.copies.emplace_back(copy(SetVerdict::fail));
            check.failureKind = kind;
        }
        EXPECT_EQ(failureKindOf(result), c.kind);
        const nlohmann::json report = CalibrationReport(result).json();
        if (c.kind.empty()) {
            EXPECT_FALSE(report.contains("failure_kind"));
        } else {
            EXPECT_EQ(report["failure_kind"], c.kind);
        }
    }
}

TEST(SetVerdictWords, EachIsKnownAndListedOnceAndNothingElseIs) {
    EXPECT_EQ(SetVerdict::listed(), "pass, fail, incomplete, running or abandoned");
    for (const std::string_view word : SetVerdict::words) EXPECT_TRUE(SetVerdict::isWord(word)) << word;
    for (const char* other : {"", "PASS", "passed", "pass ", "wire", "pass' OR 1=1 --"})
        EXPECT_FALSE(SetVerdict::isWord(other)) << other;
    for (const std::string_view word : FailureKind::words) EXPECT_TRUE(FailureKind::isWord(word)) << word;
    EXPECT_EQ(FailureKind::words.size(), 9u);
    EXPECT_FALSE(FailureKind::isWord("fail"));
    EXPECT_FALSE(FailureKind::isWord(""));
    // An ended set, colour temperature or copy says one of three; two of them judged the panel.
    for (const std::string_view word : SetVerdict::words) {
        const bool ended = word == "pass" || word == "fail" || word == "incomplete";
        EXPECT_EQ(SetVerdict::isEnded(word), ended) << word;
        EXPECT_EQ(SetVerdict::isJudged(word), ended && word != "incomplete") << word;
    }
}

}  // namespace
