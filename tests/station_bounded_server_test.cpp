// The station's HTTP server against hostile clients: a second server on the port it
// holds, requests sent one behind the other without waiting, clients that trickle a
// request's head a byte at a time to hold every place, and a stop while they do.
#include <arpa/inet.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <httplib.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <future>
#include <regex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "BoundedServer.h"
#include "LoopbackClient.h"
#include "TricklingClients.h"

namespace {

using namespace std::chrono_literals;
using testing::StartsWith;

// Far longer than any test runs: only the limit a test sets, or a stop, ends a client.
constexpr ClientStream::Clock::duration never = 1h;

// A server on 127.0.0.1 whose paths answer their own name, listening on a thread of its
// own until stopped or destroyed.
class Served {
public:
    explicit Served(const ClientStream::Limits& limits, int port = 0) : server_(limits) {
        server_.Get("/([a-z]+)", [](const httplib::Request& request, httplib::Response& response) {
            response.set_content(request.matches[1], "text/plain");
        });
        port_ = server_.bind("127.0.0.1", port);
        listening_ = std::async(std::launch::async, [this] { server_.listen_after_bind(); });
        while (!server_.is_running()) std::this_thread::sleep_for(1ms);
    }
    ~Served() { stop(); }
    Served(const Served&) = delete;
    Served& operator=(const Served&) = delete;

    int port() const { return port_; }
    // Whether the server has stopped listening and ended its clients within limit.
    bool stop(std::chrono::seconds limit = 60s) {
        server_.stop();
        return listening_.wait_for(limit) == std::future_status::ready;
    }

private:
    BoundedServer server_;
    int port_ = -1;
    std::future<void> listening_;
};

// The status of GET path on a new connection; 0 when there is no answer.
int statusOf(int port, const std::string& path) {
    httplib::Client client("127.0.0.1", port);
    client.set_read_timeout(30, 0);
    const httplib::Result result = client.Get(path.c_str());
    return result ? result->status : 0;
}

// Retries GET path until it is answered 200, for at most limit; whether it was.
bool answeredOkWithin(int port, const std::string& path, std::chrono::seconds limit) {
    for (const auto deadline = std::chrono::steady_clock::now() + limit;
         std::chrono::steady_clock::now() < deadline; std::this_thread::sleep_for(50ms)) {
        if (statusOf(port, path) == 200) return true;
    }
    return false;
}

TEST(BoundedServerAddress, APortAnotherServerHoldsIsRefusedNotShared) {
    std::optional<Served> first(std::in_place, ClientStream::Limits{never, never});
    const int port = first->port();
    for (const std::string host : {"127.0.0.1", "0.0.0.0", "localhost"}) {
        BoundedServer second;
        try {
            second.bind(host, port);
            ADD_FAILURE() << host << ":" << port << " was bound twice";
        } catch (const std::runtime_error& error) {
            EXPECT_STREQ(error.what(), "address in use") << host;
        }
    }
    // A restart binds the port again at once, over the connections its last run closed.
    ASSERT_EQ(statusOf(port, "/a"), 200);
    first.reset();
    const Served again(ClientStream::Limits{never, never}, port);
    EXPECT_EQ(statusOf(port, "/b"), 200);
}

TEST(BoundedServerAddress, AHostThatIsNotThisMachinesIsRefusedSayingWhy) {
    BoundedServer server;
    EXPECT_THROW(server.bind("192.0.2.1", 0), std::runtime_error);
    EXPECT_THROW(server.bind("no-such-host.invalid", 0), std::runtime_error);
}

TEST(BoundedServerPipelining, RequestsSentWithoutWaitingAreEachAnsweredInTheirOrder) {
    const Served served(ClientStream::Limits{never, never});
    const std::string answer = tavotest::exchange(served.port(),
                                                  "GET /a HTTP/1.1\r\nHost: x\r\n\r\n"
                                                  "GET /b HTTP/1.1\r\nHost: x\r\n\r\n"
                                                  "GET /c HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n");
    const std::regex response(R"(HTTP/1\.1 (\d{3})[^]*?\r\n\r\n([a-z]+))");
    std::vector<std::string> bodies;
    for (auto at = std::sregex_iterator(answer.begin(), answer.end(), response); at != std::sregex_iterator();
         ++at) {
        EXPECT_EQ((*at)[1], "200");
        bodies.push_back((*at)[2]);
    }
    EXPECT_THAT(bodies, testing::ElementsAre("a", "b", "c")) << answer;
}

// Every place held by a client that trickles its request's head: each is answered 408
// once the request's time is up, however long it would go on, and a new client is then
// served while they still trickle.
TEST(BoundedServerSlowClients, ARequestsHeadHasAnOverallDeadline) {
    const Served served(ClientStream::Limits{never, 1s});
    tavotest::TricklingClients tricklers(served.port(), BoundedServer::maxClients, 100ms, false);
    EXPECT_TRUE(answeredOkWithin(served.port(), "/a", 60s));
    for (const auto deadline = std::chrono::steady_clock::now() + 60s;
         tricklers.closings().size() < BoundedServer::maxClients &&
         std::chrono::steady_clock::now() < deadline;)
        std::this_thread::sleep_for(50ms);
    const std::vector<std::string> closings = tricklers.closings();
    EXPECT_EQ(closings.size(), BoundedServer::maxClients);
    for (const std::string& answer : closings) EXPECT_THAT(answer, StartsWith("HTTP/1.1 408 ")) << answer;
}

TEST(BoundedServerSlowClients, AStopEndsTheServerWhileClientsTrickle) {
    Served served(ClientStream::Limits{never, never});
    tavotest::TricklingClients tricklers(served.port(), BoundedServer::maxClients + 6, 100ms, true);
    // Every place is held: a new client is refused.
    for (const auto deadline = std::chrono::steady_clock::now() + 60s;
         statusOf(served.port(), "/a") != 503 && std::chrono::steady_clock::now() < deadline;)
        std::this_thread::sleep_for(50ms);
    ASSERT_EQ(statusOf(served.port(), "/a"), 503);
    EXPECT_TRUE(served.stop()) << "the server waited for its clients";
}

}  // namespace
