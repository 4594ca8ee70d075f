// The shift benchmark's figures, each against its goal (ShiftBench.cpp measures them).
#include "BenchMain.h"

namespace tavobench {
namespace {

// Google Benchmark appends "/iterations:1" to the name of a benchmark registered with
// Iterations(1), so these must follow the Name and Iterations calls in ShiftBench.cpp.
constexpr const char* shiftRun = "shift/iterations:1";
constexpr const char* stopRun = "shift-stop/iterations:1";
constexpr const char* downRun = "shift-store-down/iterations:1";

std::string count(double value) { return number(value, 0); }

// Serves the shift and the store-down run, whose counters countLosses fills. One surplus record
// fails the goal just as one lost set does.
Figure lossFigure(CollectingReporter& results, const std::string& run, const std::string& what) {
    const double lost = results.counter(run, "lost");
    const double duplicated = results.counter(run, "duplicated");
    return {what + ": sets in the store, lost / duplicated",
            count(lost) + " / " + count(duplicated),
            count(results.counter(run, "arrived")) + " sets arrived",
            "",
            "0 / 0",
            lost == 0 && duplicated == 0};
}

std::vector<Figure> figures(CollectingReporter& results) {
    const double sets = results.counter(shiftRun, "sets");
    // The set total follows the run, but the 8 is plain text and has to change along with
    // shiftFixtures.
    const std::string shift =
        "shift of " + count(results.counter(shiftRun, "last_set")) + " sets on 8 fixtures";
    std::vector<Figure> figures{lossFigure(results, shiftRun, shift)};

    // Divides by the sets that gave a result, so a failed set and a pass the panel does not bear
    // out both lower it: of 800 sets, 796 confirmed give 99.5 % and meet the goal, 795 give 99.375
    // % and miss it.
    const double yield = 100 * results.counter(shiftRun, "confirmed") / sets;
    figures.push_back({shift + ": confirmed first-pass yield (verdict and the panel's true light)",
                       number(yield, 2, "%"),
                       count(results.counter(shiftRun, "passed")) + " of " + count(sets) + " passed", "",
                       ">= 99.5 %", yield >= 99.5});

    const double cycle = results.counter(shiftRun, "cycle_s");
    const double own = results.counter(shiftRun, "own_s");
    figures.push_back({shift + ": the station's own time a set (arrival to andon less wire and meter)",
                       number(1000 * own, 1, "ms"), "cycle " + number(cycle, 2, "s"),
                       number(100 * own / cycle, 2, "%"), "<= 3 % of the cycle", own <= 0.03 * cycle});

    // Means per set that show where the own time goes. They need not add up to it, and nullopt
    // leaves the row without a goal to pass or fail.
    figures.push_back({shift + ": of the station's own time, arrival to its first record / last record "
                               "to result / in commands beyond their wire",
                       number(1000 * results.counter(shiftRun, "to_first_s"), 1, "ms") + " / " +
                           number(1000 * results.counter(shiftRun, "tail_s"), 1, "ms") + " / " +
                           number(1000 * results.counter(shiftRun, "answer_s"), 1, "ms"),
                       "", "", "", std::nullopt});

    const double firstRss = results.counter(shiftRun, "rss_first_kb");
    const double lastRss = results.counter(shiftRun, "rss_last_kb");
    const std::string first = count(results.counter(shiftRun, "first_set"));
    // The counters are in kB, hence the division by 1024. Of 800 sets the samples fall at results
    // 100, 400 and 800; with 100 sets or fewer in all, the first and last are taken at the same
    // count.
    figures.push_back({shift + ": station's resident memory at the last set",
                       number(lastRss / 1024, 1, "MiB"),
                       "at set " + first + ": " + number(firstRss / 1024, 1, "MiB"),
                       number(lastRss / firstRss, 3), "<= 1.05 x", lastRss <= 1.05 * firstRss});
    const double middleRss = results.counter(shiftRun, "rss_middle_kb");
    figures.push_back({shift + ": station's resident memory at the last set against halfway",
                       number(lastRss / 1024, 1, "MiB"),
                       "at set " + count(results.counter(shiftRun, "last_set") / 2) + ": " +
                           number(middleRss / 1024, 1, "MiB"),
                       number(lastRss / middleRss, 3), "", std::nullopt});
    const double firstFds = results.counter(shiftRun, "fds_first");
    const double lastFds = results.counter(shiftRun, "fds_last");
    // Whole numbers held in doubles, so the comparison is exact: a single descriptor more or less
    // misses the goal.
    figures.push_back({shift + ": station's open descriptors (not the lines') at the last set",
                       count(lastFds), "at set " + first + ": " + count(firstFds), "", "equal",
                       lastFds == firstFds});

    // Measured over 5 s in clock ticks. At the usual 100 ticks a second one tick is 0.2 %, so two
    // ticks meet the goal and three miss it.
    const double idle = results.counter(shiftRun, "idle_cpu_pct");
    figures.push_back({shift + ": station's CPU while every fixture waits for a set",
                       number(idle, 2, "% of a core"), "", "", "<= 0.5 %", idle <= 0.5});

    const double stopSeconds = results.counter(stopRun, "stop_s");
    const bool reports = results.counter(stopRun, "reports") > 0;
    // 128 plus the signal number is the shell's convention for an end by SIGTERM (15). stopStation
    // gives -1 when it got no exit status, which shows here as "exit -1".
    const bool status = results.counter(stopRun, "status") == 128 + 15;
    figures.push_back(
        {"SIGTERM mid-shift (8 fixtures): station gone",
         number(stopSeconds, 2, "s") + (reports ? ", every report written" : ", reports missing"),
         status ? "exit 143" : "exit " + count(results.counter(stopRun, "status")), "",
         "<= 2 s, every report", stopSeconds <= 2 && reports && status});

    const std::string down = "4 x 40 sets, PostgreSQL down for the middle third";
    figures.push_back(lossFigure(results, downRun, down));
    // storeDown stops polling after 5 min, so the time alone does not tell whether the spool
    // emptied; the flag does.
    const double catchUp = results.counter(downRun, "catch_up_s");
    const bool empty = results.counter(downRun, "spool_empty") > 0;
    figures.push_back({down + ": spool empty after the server's return",
                       number(catchUp, 1, "s") + (empty ? "" : " (not empty)"), "", "", "<= 30 s",
                       empty && catchUp <= 30});
    return figures;
}

}  // namespace
}  // namespace tavobench

int main(int argc, char** argv) { return tavobench::benchMain(argc, argv, tavobench::figures); }
