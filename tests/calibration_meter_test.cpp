#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <map>
#include <optional>
#include <thread>

#include "CheckedMeter.h"
#include "Colour.h"
#include "CommandMeter.h"
#include "CommandPattern.h"
#include "Equipment.h"
#include "FactoryCustomer.h"
#include "PromptPattern.h"
#include "SimMeter.h"
#include "SpotreadMeter.h"
#include "UnixListener.h"

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using factorytest::readFile;
using tavotest::TempFolder;

// The time limit of a meter that must answer: far above an answer's time (a co-process's
// start included) however busy the machine, so that only a fault meets it.
constexpr auto answerLimit = 30s;
// Of a meter that hangs before it has to answer anything: no answer can miss it.
constexpr auto hangLimit = 300ms;
// Of a meter that must answer and then hangs: still far above an answer's time, and the
// hang costs it once.
constexpr auto answersThenHangLimit = 2s;
// answersThenHangLimit as the meters word it in their errors; the two must change together.
constexpr auto answersThenHangText = "2000 ms";
// A failure that waits for a time limit must end well within this.
constexpr auto bound = 10s;

// Catches MeterError alone, so an exception of another type escapes and fails the test. When
// nothing is thrown the returned text matches none of the expected messages, and the failed check
// prints it.
std::string errorOf(const std::function<void()>& action) {
    try {
        action();
    } catch (const MeterError& error) {
        return error.what();
    }
    return "<no error>";
}

bool contains(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

// Sets an environment variable for the life of the fixture's test.
class ScopedEnvironment {
public:
    // Keeps the name as a bare pointer, so it must outlive the object; the callers here pass
    // string literals. An existing value is overwritten.
    ScopedEnvironment(const char* name, const std::string& value) : name_(name) {
        ::setenv(name, value.c_str(), 1);
    }
    // Removes the variable outright and does not put back an earlier value, so two objects for the
    // same name must not overlap in life.
    ~ScopedEnvironment() { ::unsetenv(name_); }
    // A copy would unset the variable at its own end while the original still relies on it.
    ScopedEnvironment(const ScopedEnvironment&) = delete;
    ScopedEnvironment& operator=(const ScopedEnvironment&) = delete;

private:
    const char* name_;
};

class SpotreadStandIn : public ::testing::Test {
protected:
    SpotreadMeter::Options options(std::vector<std::string> arguments = {},
                                   std::chrono::milliseconds timeout = answerLimit) {
        SpotreadMeter::Options result;
        result.program = TAVO_SPOTREAD_STANDIN;
        result.arguments = std::move(arguments);
        result.timeout = timeout;
        return result;
    }
    std::string log() { return readFile(folder_ / "spotread.log"); }
    // Actions are separated by semicolons, as in "fail;1 2 3". Called again, emplace destroys the
    // old value, which unsets the variable, before it sets the new one; the other way round the
    // variable would end up unset.
    void readings(const std::string& actions) { readings_.emplace("SPOTREAD_STANDIN_READINGS", actions); }

    TempFolder folder_;
    // Its initialiser uses folder_, so it must stay declared after it.
    ScopedEnvironment log_{"SPOTREAD_STANDIN_LOG", folder_ / "spotread.log"};
    std::optional<ScopedEnvironment> readings_;
};

TEST_F(SpotreadStandIn, ReadsFromTheResultLinesOfOneCoProcessAndQuitsAtTheEnd) {
    readings("95.05 100 108.9;12.5 13.25 20");
    {
        // The meter has a block of its own because "quit" reaches the log only when it is
        // destroyed, which must come before the log is compared.
        SpotreadMeter meter(options({"-c", "2", "-N"}));
        const auto first = meter.read();
        EXPECT_NEAR(first.X, 95.05, 1e-6);
        EXPECT_NEAR(first.Y, 100, 1e-6);
        EXPECT_NEAR(first.Z, 108.9, 1e-6);
        const auto second = meter.read();
        EXPECT_NEAR(second.X, 12.5, 1e-6);
        EXPECT_NEAR(second.Y, 13.25, 1e-6);
        EXPECT_NEAR(second.Z, 20, 1e-6);
    }
    // A single "args" line over two "read" lines shows that both readings came from one
    // co-process. The meter puts -e and -x ahead of the caller's arguments.
    EXPECT_EQ(log(), "args: -e -x -c 2 -N\nARGYLL_NOT_INTERACTIVE=1\nread\nread\nquit\n");
}

TEST_F(SpotreadStandIn, AFailedReadIsAnErrorAndTheNextReadingRetries) {
    // Each reading uses up one action: the first read meets "fail", the second gets "1 2 3" and so
    // Y 2.
    readings("fail;1 2 3");
    SpotreadMeter meter(options());
    const std::string error = errorOf([&] { meter.read(); });
    EXPECT_TRUE(contains(error, "Spot read failed due to misread")) << error;
    EXPECT_TRUE(contains(error, TAVO_SPOTREAD_STANDIN)) << error;
    EXPECT_NEAR(meter.read().Y, 2, 1e-6);
}

TEST_F(SpotreadStandIn, AMeterThatHangsEndsOrPrintsGarbageIsAnError) {
    const struct {
        const char* actions;
        const char* error;
    } cases[] = {
        {"hang", "no reading within 300 ms"},
        {"exit", "it ended without a reading"},
        {"garbage", "unreadable result"},
    };
    for (const auto& bad : cases) {
        SCOPED_TRACE(bad.actions);
        readings(bad.actions);
        // Only the hanging case gets the short limit. The others must end or answer before theirs,
        // or a busy machine would turn their error into a timeout. The std::string makes this a
        // comparison of text, not of pointers.
        SpotreadMeter meter(options({}, bad.actions == std::string("hang") ? hangLimit : answerLimit));
        const auto start = Clock::now();
        const std::string error = errorOf([&] { meter.read(); });
        EXPECT_LT(Clock::now() - start, bound);
        EXPECT_TRUE(contains(error, bad.error)) << error;
    }
}

TEST_F(SpotreadStandIn, AHungMeterIsReplacedByANewCoProcess) {
    readings("hang");
    // The limit has to cover two things: the first co-process hangs for all of it, and its
    // replacement must start and answer within it.
    SpotreadMeter meter(options({}, answersThenHangLimit));
    // The error itself is not looked at; the call is there to run into the limit and leave the
    // meter without a working co-process.
    errorOf([&] { meter.read(); });
    // A running process does not see a change to its parent's environment, so only a newly started
    // co-process can answer with these values.
    readings("4 5 6");
    EXPECT_NEAR(meter.read().Z, 6, 1e-6);
    // Two "args" lines mean two processes. There is no "quit" between them, as the hung one was
    // not asked to leave, and none at the end, as the meter is still alive here.
    EXPECT_EQ(log(),
              "args: -e -x\nARGYLL_NOT_INTERACTIVE=1\nread\nargs: -e -x\nARGYLL_NOT_INTERACTIVE=1\nread\n");
}

TEST(SpotreadMeterProgram, AProgramThatIsNotThereIsAnError) {
    SpotreadMeter::Options options;
    options.program = "/nonexistent/spotread";
    // The meter is only constructed, never read: a program that cannot be started has to show up
    // on opening, not at the first reading.
    const std::string error = errorOf([&] { SpotreadMeter meter(options); });
    EXPECT_TRUE(contains(error, "/nonexistent/spotread")) << error;
}

TEST(SpotreadMeterProgram, ArgumentsSplitOnSpacesAndCommas) {
    // Runs of separators give no empty arguments: the ",, " after -N and the double space before A
    // each count as one break, which leaves five arguments.
    EXPECT_EQ(SpotreadMeter::splitArguments("-c 2,-N,, -Y  A"),
              (std::vector<std::string>{"-c", "2", "-N", "-Y", "A"}));
    EXPECT_TRUE(SpotreadMeter::splitArguments("").empty());
}

TEST(CalibrationCommandMeter, TakesXyzFromTheCommandAndRefusesAnythingElse) {
    // Blanks around the numbers and exponents are accepted: 2e1 is read as 20.
    EXPECT_NEAR(CommandMeter("echo ' 1.5 2e1 3 '").read().Y, 20, 1e-9);
    // The first case prints a well-formed reading and is still refused, as a non-zero exit status
    // outweighs the output. "nan" is refused although it can be parsed as a number, and a command
    // that succeeds without printing is named as "no output".
    const struct {
        const char* command;
        const char* error;
    } cases[] = {
        {"echo 1 2 3; exit 3", "exit status 3, '1 2 3'"},
        {"echo 'no probe found' && false", "exit status 1, 'no probe found'"},
        {"echo 1 2", "not a reading \"X Y Z\": '1 2'"},
        {"echo 1 2 3 4", "not a reading \"X Y Z\": '1 2 3 4'"},
        {"echo nan 1 1", "not a reading"},
        {"true", "not a reading \"X Y Z\": no output"},
        {"sleep 30; echo 1 2 3", "no reading within 300 ms"},
    };
    for (const auto& bad : cases) {
        SCOPED_TRACE(bad.command);
        const auto start = Clock::now();
        // As with spotread, only the command that sleeps gets the short limit; the others have to
        // fail for their own reason and not for time.
        const auto limit = std::string(bad.command).starts_with("sleep") ? hangLimit : answerLimit;
        const std::string error = errorOf([&] { CommandMeter(bad.command, limit).read(); });
        EXPECT_LT(Clock::now() - start, bound);
        EXPECT_TRUE(contains(error, bad.error)) << error;
        EXPECT_TRUE(contains(error, bad.command)) << error;
    }
}

TEST(CalibrationCommandPattern, RunsTheCommandWithTheLevelOrThePrimary) {
    TempFolder folder;
    // The level is added to the end of the command, after a space. For 80 the shell sees "echo
    // >>levels 80" (with the folder's path), takes the redirection wherever it stands and appends
    // "80" to the file.
    CommandPattern pattern("echo >>" + folder / "levels");
    pattern.show(80);
    pattern.show(12.5);
    pattern.showPrimary(PanelField::Primary::Red);
    pattern.showPrimary(PanelField::Primary::Green);
    pattern.showPrimary(PanelField::Primary::Blue);
    EXPECT_EQ(readFile(folder / "levels"), "80\n12.5\nred\ngreen\nblue\n");

    // With the level added, the last command is "false 20", which ignores its argument and exits
    // with 1; what echo printed before it becomes part of the error.
    EXPECT_TRUE(contains(errorOf([] { CommandPattern("echo no generator; false").show(20); }),
                         "exit status 1, 'no generator'"));
    const auto start = Clock::now();
    // The semicolon keeps the level from becoming an argument of sleep. The limit of 300 ms ends
    // the command long before the 30 s are over.
    EXPECT_TRUE(
        contains(errorOf([] { CommandPattern("sleep 30;", hangLimit).show(20); }), "not done within"));
    EXPECT_LT(Clock::now() - start, bound);
}

// A pseudo-terminal whose far end plays the person at the station.
class Person {
public:
    // openpty fills in both descriptors and the path of the slave end. If it fails, the throw
    // fails the test before any descriptor has to be closed.
    Person() {
        if (::openpty(&master_, &slave_, name_, nullptr, nullptr) != 0) throw std::runtime_error("openpty");
    }
    ~Person() {
        ::close(master_);
        ::close(slave_);
    }
    // A copy would close the same two descriptors a second time.
    Person(const Person&) = delete;
    Person& operator=(const Person&) = delete;
    // The path of the slave end, which PromptPattern opens for itself as if it were the station's
    // terminal.
    std::string terminal() const { return name_; }
    // Returns void because ASSERT_EQ leaves the function with a plain return. The terminal keeps
    // the keys until someone reads them, so they may be pressed before the prompt is there.
    void press(const std::string& keys) {
        ASSERT_EQ(::write(master_, keys.data(), keys.size()), ssize_t(keys.size()));
    }
    // What the terminal showed, waiting up to a second for the first of it.
    std::string screen() {
        std::string shown;
        pollfd waiting{master_, POLLIN, 0};
        // Once something has come, a pause of 50 ms counts as the end of the output, so text
        // written in several pieces is gathered whole.
        while (::poll(&waiting, 1, shown.empty() ? 1000 : 50) > 0) {
            char chunk[256];
            const ssize_t got = ::read(master_, chunk, sizeof chunk);
            if (got <= 0) break;
            shown.append(chunk, size_t(got));
        }
        return shown;
    }

private:
    int master_ = -1;
    // Held open although nothing here reads or writes it: with no slave end open, a read from the
    // master fails with EIO on Linux once the pending output is drained.
    int slave_ = -1;
    char name_[128] = {};
};

TEST(CalibrationPromptPattern, AsksForTheFieldAndWaitsForEnter) {
    Person person;
    // Enter is pressed first because show() blocks this same thread until it arrives; pressed
    // afterwards it would never be reached.
    person.press("\n");
    PromptPattern(person.terminal()).show(80);
    EXPECT_TRUE(contains(person.screen(), "show a 80 % white field, then press Enter"));
    person.press("\n");
    PromptPattern(person.terminal()).showPrimary(PanelField::Primary::Blue);
    EXPECT_TRUE(contains(person.screen(), "show a full blue field, then press Enter"));
}

TEST(CalibrationPromptPattern, NoTerminalIsAnError) {
    EXPECT_TRUE(contains(errorOf([] { PromptPattern("/nonexistent/tty").show(80); }), "no terminal"));
}

// The simulator's end of the meter socket: one connection, one answer a request from the
// table; a request the table lacks closes the connection, an empty answer is never sent.
// The questions a meter asks as it opens, "repeatability" and "serial", are answered
// apart (the analyser's figures and a refusal unless the table says otherwise) and not
// kept among the requests.
class SimServer {
public:
    using Answers = std::map<std::string, std::string>;

    // try_emplace leaves an entry the table already has, which lets a test replace the opening
    // answers. The socket listens before the thread starts and before the constructor returns, so
    // a meter can connect straight away, even if serve() has not reached accept yet.
    SimServer(const std::string& path, Answers answers) : answers_(std::move(answers)) {
        answers_.try_emplace("repeatability", MeterRepeatability::analyser().text());
        answers_.try_emplace("serial", "error unknown request 'serial'");
        listener_ = tavotest::listenUnix(path);
        thread_ = std::jthread([this] { serve(); });
    }
    // The shutdowns wake the thread whether it waits in accept or in recv; with connection_ at -1
    // the second one fails without effect.
    ~SimServer() {
        ::shutdown(listener_, SHUT_RDWR);
        ::shutdown(connection_.load(), SHUT_RDWR);
        // Joined before the listener is closed, so that serve() cannot call accept on a closed
        // descriptor or on one whose number has been given out again.
        thread_.join();
        ::close(listener_);
    }
    SimServer(const SimServer&) = delete;
    SimServer& operator=(const SimServer&) = delete;

    // Returns a copy made under the lock, as serve() may add a request from its own thread at the
    // same time.
    std::vector<std::string> requests() {
        std::lock_guard lock(mutex_);
        return requests_;
    }

private:
    void serve() {
        const int connection = ::accept(listener_, nullptr, nullptr);
        // accept also fails when the destructor shuts the listener down before any meter has
        // connected; the thread then simply ends.
        if (connection < 0) return;
        connection_ = connection;
        std::string buffer;
        char chunk[256];
        ssize_t got = 0;
        while ((got = ::recv(connection, chunk, sizeof chunk, 0)) > 0) {
            buffer.append(chunk, size_t(got));
            // The socket delivers a stream, not lines. A request cut in two stays in the buffer
            // until its newline comes, and several in one chunk are answered one by one in their
            // order.
            for (auto end = buffer.find('\n'); end != std::string::npos; end = buffer.find('\n')) {
                const std::string request = buffer.substr(0, end);
                buffer.erase(0, end + 1);
                if (request != "repeatability" && request != "serial") {
                    // Recorded before the answer goes out, so a meter that has its answer, or has
                    // seen the connection close, finds its request already in requests().
                    std::lock_guard lock(mutex_);
                    requests_.push_back(request);
                }
                const auto answer = answers_.find(request);
                if (answer == answers_.end()) {
                    // Cleared before the close, so that a destructor running later finds -1 and
                    // not a descriptor number that may have been given out again.
                    connection_ = -1;
                    ::close(connection);
                    return;
                }
                // The request has been recorded but gets no answer; the connection stays open and
                // the meter runs into its time limit.
                if (answer->second.empty()) continue;
                const std::string line = answer->second + "\n";
                ::send(connection, line.data(), line.size(), MSG_NOSIGNAL);
            }
        }
        connection_ = -1;
        ::close(connection);
    }

    Answers answers_;
    int listener_ = -1;
    // Atomic because serve() sets it on its thread while the destructor reads it on the test's.
    std::atomic<int> connection_ = -1;
    std::mutex mutex_;
    std::vector<std::string> requests_;
    // Declared after the members serve() uses, so that it is destroyed before them.
    std::jthread thread_;
};

class CalibrationSimMeter : public ::testing::Test {
protected:
    std::string path() const { return folder_ / "meter.sock"; }
    TempFolder folder_;
};

TEST_F(CalibrationSimMeter, ShowsPatternsAndReadsTheLightAndTheTruth) {
    SimServer server(path(), {{"pattern 80", "ok"},
                              {"pattern 12.5", "ok"},
                              {"pattern green", "ok"},
                              {"read", "95.1 100 108.2"},
                              {"truth", "95 100.5 108"}});
    SimMeter meter(path());
    meter.show(80);
    const auto light = meter.read();
    // Exact comparison holds because the meter parses the same decimal text that the compiler
    // reads here; nothing is calculated in between.
    EXPECT_EQ(light.X, 95.1);
    EXPECT_EQ(light.Y, 100);
    EXPECT_EQ(light.Z, 108.2);
    EXPECT_EQ(meter.truth().Y, 100.5);
    meter.show(12.5);
    meter.showPrimary(PanelField::Primary::Green);
    // The requests appear in the order of the calls. 12.5 goes out as written, and the questions
    // asked on opening are left out by the server.
    EXPECT_EQ(server.requests(),
              (std::vector<std::string>{"pattern 80", "read", "truth", "pattern 12.5", "pattern green"}));
}

TEST_F(CalibrationSimMeter, RefusalsOddAnswersSilenceAndAClosedSocketAreErrors) {
    SimServer server(
        path(), {{"pattern 80", "error no panel"}, {"pattern 20", "done"}, {"read", "1 2 x"}, {"truth", ""}});
    // One meter goes through all the failures on one connection: a refusal, an odd answer or a
    // timeout leaves it usable for the next request. The limit is the longer one, as the meter
    // must get real answers before the silent one.
    SimMeter meter(path(), answersThenHangLimit);
    EXPECT_TRUE(contains(errorOf([&] { meter.show(80); }), "'pattern 80' refused: no panel"));
    EXPECT_TRUE(contains(errorOf([&] { meter.show(20); }), "answered 'done', not 'ok'"));
    EXPECT_TRUE(contains(errorOf([&] { meter.read(); }), "'read' answered '1 2 x'"));
    const auto start = Clock::now();
    EXPECT_TRUE(contains(errorOf([&] { meter.truth(); }),
                         std::string("no answer to 'truth' within ") + answersThenHangText));
    EXPECT_LT(Clock::now() - start, bound);
    // A request the server does not know makes it hang up.
    EXPECT_TRUE(contains(errorOf([&] { meter.show(50); }), "the simulator closed the connection"));
    // A connection that was closed stays closed: the next request fails with the same error and
    // does not connect anew.
    EXPECT_TRUE(contains(errorOf([&] { meter.read(); }), "the simulator closed the connection"));
}

// The meter's figures, asked as it opens: taken when they are figures, none when the
// simulator does not know the request, a failure when the answer is anything else.
TEST_F(CalibrationSimMeter, OpeningAsksTheMetersRepeatability) {
    // An empty error means that the meter must open. Of those cases, nullopt stands for a
    // simulator that does not know the request, which is allowed.
    const struct {
        std::string answer;
        std::optional<MeterRepeatability> figures;
        std::string error;
    } cases[] = {
        {MeterRepeatability::colorimeter().text(), MeterRepeatability::colorimeter(), ""},
        {"error unknown request 'repeatability'", std::nullopt, ""},
        {"fast", std::nullopt, "'repeatability' answered 'fast', not its figures"},
    };
    for (const auto& opening : cases) {
        SCOPED_TRACE(opening.answer);
        TempFolder folder;
        // Each case needs a server of its own, because a server takes one connection and then its
        // thread ends.
        SimServer server(folder / "meter.sock", {{"repeatability", opening.answer}, {"read", "95 100 108"}});
        if (!opening.error.empty()) {
            EXPECT_TRUE(contains(errorOf([&] { SimMeter meter(folder / "meter.sock"); }), opening.error));
            continue;
        }
        SimMeter meter(folder / "meter.sock");
        // Compares two optionals, so the case without figures passes only if the meter has none
        // either.
        EXPECT_EQ(meter.repeatability(), opening.figures);
        EXPECT_EQ(meter.read().Y, 100);
    }
}

// The meter's serial, asked as it opens: taken when it is a plain word, none when the
// simulator does not know the request; anything else (it goes into every report) fails.
TEST_F(CalibrationSimMeter, OpeningAsksTheMetersSerial) {
    // The refused answers are one with a space in it and one that begins with the escape
    // character, a control code that must not get into a report.
    const struct {
        std::string answer;
        std::string serial;
        std::string error;
    } cases[] = {
        {"40718263", "40718263", ""},
        {"error unknown request 'serial'", "", ""},
        {"SN 1", "", "'serial' answered 'SN 1', not a serial number"},
        {"\x1b]0;x", "", "not a serial number"},
    };
    for (const auto& opening : cases) {
        SCOPED_TRACE(opening.answer);
        TempFolder folder;
        SimServer server(folder / "meter.sock", {{"serial", opening.answer}, {"read", "95 100 108"}});
        if (!opening.error.empty()) {
            EXPECT_TRUE(contains(errorOf([&] { SimMeter meter(folder / "meter.sock"); }), opening.error));
            continue;
        }
        SimMeter meter(folder / "meter.sock");
        // A simulator that does not know the request gives an empty serial in the identity, not an
        // error.
        EXPECT_EQ(meter.identity(), (MeterIdentity{"sim analyser", opening.serial}));
        EXPECT_EQ(meter.read().Y, 100);
    }
}

TEST_F(CalibrationSimMeter, NothingListeningIsAnError) {
    EXPECT_TRUE(
        contains(errorOf([&] { SimMeter meter(path()); }), "sim meter " + path() + ": cannot connect"));
}

// The meter an Equipment's checked meter takes its readings from, as its kind.
template <class Kind>
Kind* measuredBy(const Equipment& equipment) {
    // Null when the meter is not behind a CheckedMeter and also when the one inside is of another
    // kind, so a single check against null covers both.
    auto* checked = dynamic_cast<CheckedMeter*>(equipment.meter.get());
    return checked == nullptr ? nullptr : dynamic_cast<Kind*>(&checked->meter());
}

// Every meter is opened behind the one check and retry of CheckedMeter.
TEST(CalibrationEquipment, OpensTheMeterAndPatternEachSpecNames) {
    TempFolder folder;
    // An empty table is enough: opening asks only the two questions that the server answers by
    // itself.
    SimServer server(folder / "meter.sock", {});
    const auto sim = Equipment::open("sim:" + folder / "meter.sock");
    EXPECT_NE(measuredBy<SimMeter>(sim), nullptr);
    // Both pointers must lead to the same object: the simulated meter shows its patterns over the
    // connection it reads from.
    EXPECT_EQ(dynamic_cast<SimMeter*>(sim.pattern.get()), measuredBy<SimMeter>(sim));

    const auto command = Equipment::open("command:echo 1 2 3");
    EXPECT_NE(measuredBy<CommandMeter>(command), nullptr);
    // No pattern was given, so a meter that cannot show one itself falls back on the prompt.
    EXPECT_NE(dynamic_cast<PromptPattern*>(command.pattern.get()), nullptr);

    ScopedEnvironment standIn("TAVO_SPOTREAD", TAVO_SPOTREAD_STANDIN);
    ScopedEnvironment log("SPOTREAD_STANDIN_LOG", folder / "spotread.log");
    {
        const auto spotread = Equipment::open("spotread:-c,2", "command:true");
        EXPECT_NE(measuredBy<SpotreadMeter>(spotread), nullptr);
        EXPECT_NE(dynamic_cast<CommandPattern*>(spotread.pattern.get()), nullptr);
        // The Equipment is a temporary that lasts to the end of this expression, long enough to
        // compare the pointer with null.
        EXPECT_NE(dynamic_cast<PromptPattern*>(Equipment::open("spotread", "prompt").pattern.get()), nullptr);
    }
    // The comma in "-c,2" separated two arguments, which follow the fixed -e and -x.
    EXPECT_TRUE(contains(readFile(folder / "spotread.log"), "args: -e -x -c 2\n"));
}

TEST(CalibrationEquipment, AnUnknownSpecIsAUsageErrorListingTheKinds) {
    // An empty pattern means that none was given. A prefix with nothing after it is refused as
    // well as an unknown word. In the last case both specs are valid alone and only the pair is
    // wrong; nothing needs to listen at that path.
    const struct {
        const char* meter;
        const char* pattern;
        const char* error;
    } cases[] = {
        {"i1d3", "", "--meter 'i1d3': not a meter; use sim:PATH, spotread[:ARGS] or command:CMD"},
        {"sim:", "", "--meter 'sim:': not a meter"},
        {"command:", "", "--meter 'command:': not a meter"},
        {"spotreadx", "", "--meter 'spotreadx': not a meter"},
        {"command:echo 1 2 3", "window",
         "--pattern 'window': not a pattern generator; use command:CMD or prompt"},
        {"sim:/tmp/meter.sock", "prompt", "--pattern 'prompt': the sim meter shows its own patterns"},
    };
    for (const auto& bad : cases) {
        SCOPED_TRACE(bad.meter);
        // The check finds the same fault without opening anything.
        const Equipment::Check found = Equipment::check(bad.meter, bad.pattern);
        EXPECT_NE(found.fault, Equipment::Check::None);
        // rfind with position 0 can match only at the start, so this is a test for a prefix and
        // the message may go on after it.
        EXPECT_EQ(found.problem.rfind(bad.error, 0), 0u) << found.problem;
        try {
            Equipment::open(bad.meter, bad.pattern);
            // Reached only when open() did not throw; without it an accepted spec would pass
            // unnoticed.
            ADD_FAILURE() << "accepted";
        } catch (const EquipmentError& error) {
            EXPECT_EQ(std::string(error.what()).rfind(bad.error, 0), 0u) << error.what();
        }
    }
}

// The retry lines an Equipment's meter told.
class RetryLines {
public:
    // The callback holds a pointer to this object, so the tests declare the RetryLines before the
    // meter and it outlives it.
    CheckedMeter::RetryNotice notice() {
        return [this](const std::string& line) { lines_.push_back(line); };
    }
    const std::vector<std::string>& lines() const { return lines_; }

private:
    std::vector<std::string> lines_;
};

constexpr double nan = std::numeric_limits<double>::quiet_NaN();
constexpr double inf = std::numeric_limits<double>::infinity();

// Readings no screen can give: none may pass for light, and the error says what was
// read and why.
const struct {
    whitebalance::Xyz reading;
    // The reasons also fix the order of the checks: -1 -1 -1 has a negative X and Z too, but is
    // reported for its luminance. The chromaticities follow from X and Y over the sum: 50 10 40
    // gives x 0.5 and y 0.1.
    const char* why;
} impossibleReadings[] = {
    {{0, 0, 0}, "no luminance"},
    {{-1, -1, -1}, "no luminance"},
    {{1e300, 1e300, 1e300}, "brighter than any display"},
    {{nan, nan, nan}, "not finite"},
    {{1, nan, 1}, "not finite"},
    {{inf, inf, inf}, "not finite"},
    {{95, 100, -1}, "a negative X or Z"},
    {{-0.5, 100, 108}, "a negative X or Z"},
    {{0, 1, 0}, "outside the spectrum locus"},     // x 0, y 1: greener than any light
    {{10, 100, 0}, "outside the spectrum locus"},  // x 0.09, y 0.91
    {{50, 10, 40}, "outside the spectrum locus"},  // below the purple line
};

// A meter that gives its readings in turn, the last one again and again.
class ScriptedMeter : public Meter {
public:
    explicit ScriptedMeter(std::vector<whitebalance::Xyz> readings) : readings_(std::move(readings)) {}
    whitebalance::Xyz read() override {
        // The index stops at the last reading: with two of them, four calls use 0, 1, 1, 1. The
        // list must not be empty, as at() would then throw on the first call.
        const auto reading = readings_.at(std::min(taken_, readings_.size() - 1));
        ++taken_;
        return reading;
    }
    std::size_t taken() const { return taken_; }

private:
    std::vector<whitebalance::Xyz> readings_;
    std::size_t taken_ = 0;
};

TEST(CalibrationCheckedMeter, AnImpossibleReadingAfterGoodOnesIsAFailureNotLight) {
    for (const auto& bad : impossibleReadings) {
        SCOPED_TRACE(bad.why);
        // The good reading comes first, so a checker that fell back on the last good value would
        // be caught.
        auto meter =
            std::make_shared<ScriptedMeter>(std::vector<whitebalance::Xyz>{{95.05, 100, 108.9}, bad.reading});
        RetryLines retries;
        CheckedMeter checked(meter, retries.notice());
        EXPECT_EQ(checked.read().Y, 100);
        const std::string error = errorOf([&] { checked.read(); });
        EXPECT_TRUE(contains(error, "which is not light: ")) << error;
        EXPECT_TRUE(contains(error, bad.why)) << error;
        EXPECT_TRUE(contains(error, "(3 attempts)")) << error;
        // One good reading and then three tries at the bad one make 4 calls to the meter.
        EXPECT_EQ(meter->taken(), 1u + CheckedMeter::attempts);
        // A line is told before each repeat and not for the first try or the final failure, so
        // three attempts give two lines.
        EXPECT_EQ(retries.lines().size(), std::size_t(CheckedMeter::attempts - 1));
    }
}

TEST(CalibrationCheckedMeter, TheErrorSaysWhatWasRead) {
    auto meter = std::make_shared<ScriptedMeter>(std::vector<whitebalance::Xyz>{{1e300, 1e300, 1e300}});
    // An empty notice is allowed: the retries still take place, but nobody is told.
    const std::string error = errorOf([&] { CheckedMeter(meter, {}).read(); });
    EXPECT_TRUE(contains(error, "read 1e+300 1e+300 1e+300, which is not light")) << error;
}

TEST(CalibrationCheckedMeter, ScreenLightPasses) {
    // The check must go by the kind of light and not by its level: the black level has x 0.48 /
    // 1.54 = 0.31 and y 0.5 / 1.54 = 0.32, close to the D65 white at 200 times its luminance.
    const whitebalance::Xyz lights[] = {
        {95.05, 100, 108.9},  // D65 white
        {0.48, 0.5, 0.56},    // a black level
        {1500, 1450, 1400},   // a bright HDR white
        {41.2, 21.3, 1.9},    // a Rec. 709 red
        {18.0, 7.2, 95.0},    // a Rec. 709 blue
        {35.8, 71.5, 11.9},   // a Rec. 709 green
    };
    for (const auto& light : lights) {
        SCOPED_TRACE(light.Y);
        EXPECT_EQ(whyNotLight(light), std::nullopt);
    }
}

TEST(CalibrationColour, TheSpectrumLocusHoldsEveryLightAndNothingElse) {
    // The points sit in pairs on both sides of an edge. At x 0.5 the purple line runs at a y of
    // about 0.16, so 0.2 is inside and 0.1 outside. At 0.5, 0.55 the two add up to more than 1,
    // which would take a negative Z.
    const struct {
        whitebalance::Chromaticity xy;
        bool inside;
    } cases[] = {
        {{0.3127, 0.3290}, true},                        // D65
        {{0.4476, 0.4074}, true},                        // illuminant A
        {{0.64, 0.33}, true},                            // Rec. 709 red
        {{0.15, 0.06}, true},                            // Rec. 709 blue
        {{0.265, 0.69}, true},                           // P3 green
        {{0.5, 0.2}, true},                              // a purple above the purple line
        {{0.5, 0.1}, false},                             // below it
        {{0.05, 0.1}, false},                            // bluer-greener than 480 nm light
        {{0.0, 1.0}, false},      {{0.5, 0.55}, false},  // beyond 570 nm light
        {{0.8, 0.2}, false},                             // redder than 700 nm light
        {{0.0, 0.0}, false},      {{-0.1, 0.5}, false},
    };
    for (const auto& point : cases) {
        SCOPED_TRACE(::testing::Message() << point.xy.x << ", " << point.xy.y);
        EXPECT_EQ(colour::insideSpectrumLocus(point.xy), point.inside);
    }
}

TEST(CalibrationCheckedMeter, EveryKindOfMeterRefusesAnImpossibleReading) {
    TempFolder folder;
    SimServer server(folder / "meter.sock", {{"read", "0 0 0"}});
    ScopedEnvironment standIn("TAVO_SPOTREAD", TAVO_SPOTREAD_STANDIN);
    ScopedEnvironment readings("SPOTREAD_STANDIN_READINGS", "-1 -1 -1");
    for (const std::string& spec :
         {"sim:" + folder / "meter.sock", std::string("command:echo 0 0 0"), std::string("spotread")}) {
        SCOPED_TRACE(spec);
        // The simulator must be given no pattern, as it shows its own; the others get a command
        // that does nothing, which keeps them from falling back on a terminal prompt. The notice
        // drops the retry lines.
        const auto equipment =
            Equipment::open(spec, spec.rfind("sim:", 0) == 0 ? "" : "command:true", [](auto&) {});
        const std::string error = errorOf([&] { equipment.meter->read(); });
        EXPECT_TRUE(contains(error, "which is not light: no luminance")) << error;
    }
}

TEST_F(SpotreadStandIn, AMisreadThenGoodReadingsPassesWithTheRetryShown) {
    // The first read uses up "fail" and, on its retry, "1 2 3"; the second read gets "4 5 6" at
    // once. That is why a single retry line is expected.
    readings("fail;1 2 3;4 5 6");
    ScopedEnvironment standIn("TAVO_SPOTREAD", TAVO_SPOTREAD_STANDIN);
    RetryLines retries;
    const auto equipment = Equipment::open("spotread", "command:true", retries.notice());
    EXPECT_NEAR(equipment.meter->read().Y, 2, 1e-6);
    EXPECT_NEAR(equipment.meter->read().Y, 5, 1e-6);
    ASSERT_EQ(retries.lines().size(), 1u);
    // The number in "2 of 3" is that of the attempt about to start, not of the one that failed.
    EXPECT_EQ(retries.lines()[0], std::string("spotread (") + TAVO_SPOTREAD_STANDIN +
                                      "): retrying (2 of 3): Spot read failed due to misread (Instrument "
                                      "reading failed)");
}

TEST_F(SpotreadStandIn, AHungSpotreadIsKilledAndANewOneTakesTheRetry) {
    readings("hang;4 5 6");
    // The script has to last over two co-processes: with its place kept in a file, the new one
    // goes on with "4 5 6" where it would otherwise start again with "hang".
    ScopedEnvironment place("SPOTREAD_STANDIN_PLACE", folder_ / "place");
    RetryLines retries;
    CheckedMeter meter(std::make_shared<SpotreadMeter>(options({}, answersThenHangLimit)), retries.notice());
    EXPECT_NEAR(meter.read().Z, 6, 1e-6);
    ASSERT_EQ(retries.lines().size(), 1u);
    EXPECT_TRUE(contains(retries.lines()[0],
                         std::string("retrying (2 of 3): no reading within ") + answersThenHangText))
        << retries.lines()[0];
    EXPECT_EQ(log(),
              "args: -e -x\nARGYLL_NOT_INTERACTIVE=1\nread\nargs: -e -x\nARGYLL_NOT_INTERACTIVE=1\nread\n");
}

TEST_F(SpotreadStandIn, AnImpossibleReadingIsRetried) {
    readings("0 0 0;95 100 108");
    RetryLines retries;
    CheckedMeter meter(std::make_shared<SpotreadMeter>(options()), retries.notice());
    EXPECT_NEAR(meter.read().Y, 100, 1e-6);
    ASSERT_EQ(retries.lines().size(), 1u);
    EXPECT_TRUE(contains(retries.lines()[0], "retrying (2 of 3): read 0 0 0, which is not light"))
        << retries.lines()[0];
}

TEST_F(SpotreadStandIn, AMeterThatFailsEveryAttemptFailsWithTheLastReason) {
    // Each attempt fails in a way of its own, which shows whose reason goes where: the first two
    // appear in the retry lines and the third in the error. The place file carries the script past
    // the co-process that hangs.
    readings("fail;hang;exit");
    ScopedEnvironment place("SPOTREAD_STANDIN_PLACE", folder_ / "place");
    RetryLines retries;
    CheckedMeter meter(std::make_shared<SpotreadMeter>(options({}, answersThenHangLimit)), retries.notice());
    const std::string error = errorOf([&] { meter.read(); });
    EXPECT_TRUE(contains(error, "it ended without a reading")) << error;
    EXPECT_TRUE(contains(error, "(3 attempts)")) << error;
    ASSERT_EQ(retries.lines().size(), 2u);
    EXPECT_TRUE(contains(retries.lines()[0], "retrying (2 of 3): Spot read failed")) << retries.lines()[0];
    EXPECT_TRUE(contains(retries.lines()[1],
                         std::string("retrying (3 of 3): no reading within ") + answersThenHangText))
        << retries.lines()[1];
}

TEST(CalibrationCommandMeterRetry, AFailedOrTimedOutRunIsRunAgain) {
    TempFolder folder;
    // Counts the runs: each one adds its line before it counts them, so n is 1, 2 and 3 in turn,
    // and the file shows afterwards how often the command ran.
    const std::string runs = folder / "runs";
    // Fails the first run, times out the second, reads on the third.
    const std::string command =
        "echo run >>" + runs + "; n=$(wc -l <" + runs +
        "); if [ $n = 1 ]; then exit 4; elif [ $n = 2 ]; then sleep 30; fi; echo 1 2 3";
    RetryLines retries;
    CheckedMeter meter(std::make_shared<CommandMeter>(command, answersThenHangLimit), retries.notice());
    EXPECT_NEAR(meter.read().Y, 2, 1e-9);
    EXPECT_EQ(readFile(runs), "run\nrun\nrun\n");
    ASSERT_EQ(retries.lines().size(), 2u);
    EXPECT_EQ(retries.lines()[0],
              "meter command '" + command + "': retrying (2 of 3): exit status 4, no output");
    EXPECT_TRUE(contains(retries.lines()[1],
                         std::string("retrying (3 of 3): no reading within ") + answersThenHangText))
        << retries.lines()[1];
}

TEST(CalibrationCommandMeterRetry, ACommandThatNeverReadsFailsAfterThreeRuns) {
    TempFolder folder;
    // The command succeeds but prints two numbers, so each run is refused for its output and not
    // for its exit status.
    const std::string command = "echo run >>" + folder / "runs" + "; echo 1 2";
    const std::string error =
        errorOf([&] { CheckedMeter(std::make_shared<CommandMeter>(command), {}).read(); });
    EXPECT_TRUE(contains(error, "not a reading \"X Y Z\": '1 2' (3 attempts)")) << error;
    EXPECT_EQ(readFile(folder / "runs"), "run\nrun\nrun\n");
}

TEST_F(CalibrationSimMeter, AnAnswerThatIsNotAReadingIsAskedAgain) {
    // The table gives the same refusal however often it is asked, so the attempts run out while
    // the connection stays open.
    SimServer server(path(), {{"read", "error busy"}});
    RetryLines retries;
    CheckedMeter meter(std::make_shared<SimMeter>(path()), retries.notice());
    const std::string error = errorOf([&] { meter.read(); });
    EXPECT_TRUE(contains(error, "'read' refused: busy (3 attempts)")) << error;
    EXPECT_EQ(server.requests(), (std::vector<std::string>{"read", "read", "read"}));
    EXPECT_EQ(retries.lines().size(), 2u);
}

TEST_F(CalibrationSimMeter, ADeadOrSilentSocketIsNotRetried) {
    // The empty table still lets the meter open, as the server answers the opening questions
    // itself; the first "read" then makes it hang up. The second case keeps the connection but
    // stays silent, and its text has to match answersThenHangLimit.
    const struct {
        SimServer::Answers answers;
        const char* error;
    } cases[] = {
        {{}, "the simulator closed the connection"},
        {{{"read", ""}}, "no answer to 'read' within 2000 ms"},
    };
    for (const auto& dead : cases) {
        SCOPED_TRACE(dead.error);
        TempFolder folder;
        SimServer server(folder / "meter.sock", dead.answers);
        RetryLines retries;
        CheckedMeter meter(std::make_shared<SimMeter>(folder / "meter.sock", answersThenHangLimit),
                           retries.notice());
        const std::string error = errorOf([&] { meter.read(); });
        EXPECT_TRUE(contains(error, dead.error)) << error;
        EXPECT_TRUE(retries.lines().empty());
        // One request, where a refused reading is asked for three times: a failure of the
        // connection itself ends the read at the first attempt.
        EXPECT_EQ(server.requests(), (std::vector<std::string>{"read"}));
    }
}

}  // namespace
