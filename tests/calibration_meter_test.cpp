#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <functional>
#include <map>
#include <optional>
#include <thread>

#include "CommandMeter.h"
#include "CommandPattern.h"
#include "Equipment.h"
#include "PromptPattern.h"
#include "SimMeter.h"
#include "SpotreadMeter.h"
#include "factory_support.h"

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using factorytest::readFile;
using tavotest::TempFolder;

// Long enough for a loaded machine, short enough that a hang is found quickly.
constexpr auto hangLimit = 300ms;
// A failure that waits for a time limit must end well within this.
constexpr auto bound = 10s;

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
    ScopedEnvironment(const char* name, const std::string& value) : name_(name) {
        ::setenv(name, value.c_str(), 1);
    }
    ~ScopedEnvironment() { ::unsetenv(name_); }
    ScopedEnvironment(const ScopedEnvironment&) = delete;
    ScopedEnvironment& operator=(const ScopedEnvironment&) = delete;

private:
    const char* name_;
};

class SpotreadStandIn : public ::testing::Test {
protected:
    SpotreadMeter::Options options(std::vector<std::string> arguments = {}) {
        SpotreadMeter::Options result;
        result.program = TAVO_SPOTREAD_STANDIN;
        result.arguments = std::move(arguments);
        result.timeout = hangLimit;
        return result;
    }
    std::string log() { return readFile(folder_ / "spotread.log"); }
    void readings(const std::string& actions) { readings_.emplace("SPOTREAD_STANDIN_READINGS", actions); }

    TempFolder folder_;
    ScopedEnvironment log_{"SPOTREAD_STANDIN_LOG", folder_ / "spotread.log"};
    std::optional<ScopedEnvironment> readings_;
};

TEST_F(SpotreadStandIn, ReadsFromTheResultLinesOfOneCoProcessAndQuitsAtTheEnd) {
    readings("95.05 100 108.9;12.5 13.25 20");
    {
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
    EXPECT_EQ(log(), "args: -e -x -c 2 -N\nARGYLL_NOT_INTERACTIVE=1\nread\nread\nquit\n");
}

TEST_F(SpotreadStandIn, AFailedReadIsAnErrorAndTheNextReadingRetries) {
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
        SpotreadMeter meter(options());
        const auto start = Clock::now();
        const std::string error = errorOf([&] { meter.read(); });
        EXPECT_LT(Clock::now() - start, bound);
        EXPECT_TRUE(contains(error, bad.error)) << error;
    }
}

TEST_F(SpotreadStandIn, AHungMeterIsReplacedByANewCoProcess) {
    readings("hang");
    SpotreadMeter meter(options());
    errorOf([&] { meter.read(); });
    readings("4 5 6");
    EXPECT_NEAR(meter.read().Z, 6, 1e-6);
    EXPECT_EQ(log(),
              "args: -e -x\nARGYLL_NOT_INTERACTIVE=1\nread\nargs: -e -x\nARGYLL_NOT_INTERACTIVE=1\nread\n");
}

TEST(SpotreadMeterProgram, AProgramThatIsNotThereIsAnError) {
    SpotreadMeter::Options options;
    options.program = "/nonexistent/spotread";
    const std::string error = errorOf([&] { SpotreadMeter meter(options); });
    EXPECT_TRUE(contains(error, "/nonexistent/spotread")) << error;
}

TEST(SpotreadMeterProgram, ArgumentsSplitOnSpacesAndCommas) {
    EXPECT_EQ(SpotreadMeter::splitArguments("-c 2,-N,, -Y  A"),
              (std::vector<std::string>{"-c", "2", "-N", "-Y", "A"}));
    EXPECT_TRUE(SpotreadMeter::splitArguments("").empty());
}

TEST(CalibrationCommandMeter, TakesXyzFromTheCommandAndRefusesAnythingElse) {
    EXPECT_NEAR(CommandMeter("echo ' 1.5 2e1 3 '").read().Y, 20, 1e-9);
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
        const std::string error = errorOf([&] { CommandMeter(bad.command, hangLimit).read(); });
        EXPECT_LT(Clock::now() - start, bound);
        EXPECT_TRUE(contains(error, bad.error)) << error;
        EXPECT_TRUE(contains(error, bad.command)) << error;
    }
}

TEST(CalibrationCommandPattern, RunsTheCommandWithTheLevel) {
    TempFolder folder;
    CommandPattern pattern("echo >>" + folder / "levels");
    pattern.show(80);
    pattern.show(12.5);
    EXPECT_EQ(readFile(folder / "levels"), "80\n12.5\n");

    EXPECT_TRUE(contains(errorOf([] { CommandPattern("echo no generator; false").show(20); }),
                         "exit status 1, 'no generator'"));
    const auto start = Clock::now();
    EXPECT_TRUE(
        contains(errorOf([] { CommandPattern("sleep 30;", hangLimit).show(20); }), "not done within"));
    EXPECT_LT(Clock::now() - start, bound);
}

// A pseudo-terminal whose far end plays the person at the station.
class Person {
public:
    Person() {
        if (::openpty(&master_, &slave_, name_, nullptr, nullptr) != 0) throw std::runtime_error("openpty");
    }
    ~Person() {
        ::close(master_);
        ::close(slave_);
    }
    Person(const Person&) = delete;
    Person& operator=(const Person&) = delete;
    std::string terminal() const { return name_; }
    void press(const std::string& keys) {
        ASSERT_EQ(::write(master_, keys.data(), keys.size()), ssize_t(keys.size()));
    }
    // What the terminal showed, waiting up to a second for the first of it.
    std::string screen() {
        std::string shown;
        pollfd waiting{master_, POLLIN, 0};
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
    int slave_ = -1;
    char name_[128] = {};
};

TEST(CalibrationPromptPattern, AsksForTheFieldAndWaitsForEnter) {
    Person person;
    person.press("\n");
    PromptPattern(person.terminal()).show(80);
    EXPECT_TRUE(contains(person.screen(), "show a 80 % white field, then press Enter"));
}

TEST(CalibrationPromptPattern, NoTerminalIsAnError) {
    EXPECT_TRUE(contains(errorOf([] { PromptPattern("/nonexistent/tty").show(80); }), "no terminal"));
}

// The simulator's end of the meter socket: one connection, one answer a request from the
// table; a request the table lacks closes the connection, an empty answer is never sent.
class SimServer {
public:
    using Answers = std::map<std::string, std::string>;

    SimServer(const std::string& path, Answers answers) : answers_(std::move(answers)) {
        listener_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
        if (::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
            ::listen(listener_, 1) != 0)
            throw std::runtime_error("cannot listen on " + path);
        thread_ = std::jthread([this] { serve(); });
    }
    ~SimServer() {
        ::shutdown(listener_, SHUT_RDWR);
        ::shutdown(connection_.load(), SHUT_RDWR);
        thread_.join();
        ::close(listener_);
    }
    SimServer(const SimServer&) = delete;
    SimServer& operator=(const SimServer&) = delete;

    std::vector<std::string> requests() {
        std::lock_guard lock(mutex_);
        return requests_;
    }

private:
    void serve() {
        const int connection = ::accept(listener_, nullptr, nullptr);
        if (connection < 0) return;
        connection_ = connection;
        std::string buffer;
        char chunk[256];
        ssize_t got = 0;
        while ((got = ::recv(connection, chunk, sizeof chunk, 0)) > 0) {
            buffer.append(chunk, size_t(got));
            for (auto end = buffer.find('\n'); end != std::string::npos; end = buffer.find('\n')) {
                const std::string request = buffer.substr(0, end);
                buffer.erase(0, end + 1);
                {
                    std::lock_guard lock(mutex_);
                    requests_.push_back(request);
                }
                const auto answer = answers_.find(request);
                if (answer == answers_.end()) {
                    connection_ = -1;
                    ::close(connection);
                    return;
                }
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
    std::atomic<int> connection_ = -1;
    std::mutex mutex_;
    std::vector<std::string> requests_;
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
                              {"read", "95.1 100 108.2"},
                              {"truth", "95 100.5 108"}});
    SimMeter meter(path());
    meter.show(80);
    const auto light = meter.read();
    EXPECT_EQ(light.X, 95.1);
    EXPECT_EQ(light.Y, 100);
    EXPECT_EQ(light.Z, 108.2);
    EXPECT_EQ(meter.truth().Y, 100.5);
    meter.show(12.5);
    EXPECT_EQ(server.requests(), (std::vector<std::string>{"pattern 80", "read", "truth", "pattern 12.5"}));
}

TEST_F(CalibrationSimMeter, RefusalsOddAnswersSilenceAndAClosedSocketAreErrors) {
    SimServer server(
        path(), {{"pattern 80", "error no panel"}, {"pattern 20", "done"}, {"read", "1 2 x"}, {"truth", ""}});
    SimMeter meter(path(), hangLimit);
    EXPECT_TRUE(contains(errorOf([&] { meter.show(80); }), "'pattern 80' refused: no panel"));
    EXPECT_TRUE(contains(errorOf([&] { meter.show(20); }), "answered 'done', not 'ok'"));
    EXPECT_TRUE(contains(errorOf([&] { meter.read(); }), "'read' answered '1 2 x'"));
    const auto start = Clock::now();
    EXPECT_TRUE(contains(errorOf([&] { meter.truth(); }), "no answer to 'truth' within 300 ms"));
    EXPECT_LT(Clock::now() - start, bound);
    // A request the server does not know makes it hang up.
    EXPECT_TRUE(contains(errorOf([&] { meter.show(50); }), "the simulator closed the connection"));
    EXPECT_TRUE(contains(errorOf([&] { meter.read(); }), "the simulator closed the connection"));
}

TEST_F(CalibrationSimMeter, NothingListeningIsAnError) {
    EXPECT_TRUE(
        contains(errorOf([&] { SimMeter meter(path()); }), "sim meter " + path() + ": cannot connect"));
}

TEST(CalibrationEquipment, OpensTheMeterAndPatternEachSpecNames) {
    TempFolder folder;
    SimServer server(folder / "meter.sock", {});
    const auto sim = Equipment::open("sim:" + folder / "meter.sock");
    EXPECT_NE(dynamic_cast<SimMeter*>(sim.meter.get()), nullptr);
    EXPECT_EQ(dynamic_cast<SimMeter*>(sim.pattern.get()), dynamic_cast<SimMeter*>(sim.meter.get()));

    const auto command = Equipment::open("command:echo 1 2 3");
    EXPECT_NE(dynamic_cast<CommandMeter*>(command.meter.get()), nullptr);
    EXPECT_NE(dynamic_cast<PromptPattern*>(command.pattern.get()), nullptr);

    ScopedEnvironment standIn("TAVO_SPOTREAD", TAVO_SPOTREAD_STANDIN);
    ScopedEnvironment log("SPOTREAD_STANDIN_LOG", folder / "spotread.log");
    {
        const auto spotread = Equipment::open("spotread:-c,2", "command:true");
        EXPECT_NE(dynamic_cast<SpotreadMeter*>(spotread.meter.get()), nullptr);
        EXPECT_NE(dynamic_cast<CommandPattern*>(spotread.pattern.get()), nullptr);
        EXPECT_NE(dynamic_cast<PromptPattern*>(Equipment::open("spotread", "prompt").pattern.get()), nullptr);
    }
    EXPECT_TRUE(contains(readFile(folder / "spotread.log"), "args: -e -x -c 2\n"));
}

TEST(CalibrationEquipment, AnUnknownSpecIsAUsageErrorListingTheKinds) {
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
        try {
            Equipment::open(bad.meter, bad.pattern);
            ADD_FAILURE() << "accepted";
        } catch (const EquipmentError& error) {
            EXPECT_EQ(std::string(error.what()).rfind(bad.error, 0), 0u) << error.what();
        }
    }
}

}  // namespace
