#include "BoundedServer.h"

#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string_view>
#include <system_error>
#include <thread>
#include <vector>

namespace {

// Set on the accepting thread while it refuses a connection, which it does by running the
// connection's task itself: httplib hands the task queue the task, not the socket.
thread_local bool refusing = false;

// maxClients threads, one a connection; a connection beyond them is refused at once.
class ClientThreads : public httplib::TaskQueue {
public:
    explicit ClientThreads(std::size_t count) {
        for (std::size_t i = 0; i < count; ++i) threads_.emplace_back([this] { work(); });
    }

    void enqueue(std::function<void()> task) override {
        {
            const std::lock_guard<std::mutex> lock(mutex_);
            if (busy_ < threads_.size()) {
                ++busy_;
                tasks_.push_back(std::move(task));
                ready_.notify_one();
                return;
            }
        }
        refusing = true;
        task();
        refusing = false;
    }

    void shutdown() override {
        {
            const std::lock_guard<std::mutex> lock(mutex_);
            stopping_ = true;
        }
        ready_.notify_all();
        for (std::thread& thread : threads_) thread.join();
    }

private:
    void work() {
        std::unique_lock<std::mutex> lock(mutex_);
        for (;;) {
            ready_.wait(lock, [this] { return stopping_ || !tasks_.empty(); });
            if (tasks_.empty()) return;
            std::function<void()> task = std::move(tasks_.front());
            tasks_.pop_front();
            lock.unlock();
            task();
            lock.lock();
            --busy_;
        }
    }

    std::vector<std::thread> threads_;
    std::deque<std::function<void()>> tasks_;
    std::size_t busy_ = 0;
    bool stopping_ = false;
    std::mutex mutex_;
    std::condition_variable ready_;
};

// Written without waiting: the connection is new, or its request has ended unanswered,
// and its send buffer empty.
void answerAndClose(int sock, std::string_view answer) {
    (void)::send(sock, answer.data(), answer.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
    // A close with the request unread would reset the connection before the client read
    // the answer.
    ::shutdown(sock, SHUT_WR);
    char unread[4096];
    while (::recv(sock, unread, sizeof unread, MSG_DONTWAIT) > 0) {
    }
}

constexpr std::string_view busy =
    "HTTP/1.1 503 Service Unavailable\r\nContent-Type: text/plain\r\nContent-Length: 24\r\n"
    "Retry-After: 1\r\nConnection: close\r\n\r\ntoo many clients: retry\n";
constexpr std::string_view late =
    "HTTP/1.1 408 Request Timeout\r\nContent-Type: text/plain\r\nContent-Length: 34\r\n"
    "Connection: close\r\n\r\nthe request took too long to come\n";

// The port a bound socket listens on.
int portOf(int sock) {
    sockaddr_storage address{};
    socklen_t length = sizeof address;
    if (::getsockname(sock, reinterpret_cast<sockaddr*>(&address), &length) != 0) return -1;
    if (address.ss_family == AF_INET6) return ntohs(reinterpret_cast<sockaddr_in6*>(&address)->sin6_port);
    return ntohs(reinterpret_cast<sockaddr_in*>(&address)->sin_port);
}

std::string bindFailure(int failure) {
    if (failure == EADDRINUSE) return "address in use";
    return std::error_code(failure, std::generic_category()).message();
}

}  // namespace

BoundedServer::BoundedServer(const ClientStream::Limits& limits) : limits_(limits) {
    new_task_queue = [] { return new ClientThreads(maxClients); };
}

// httplib's own binding shares the port with any other server that asks (SO_REUSEPORT):
// a second station would take half of the first one's clients.
int BoundedServer::bind(const std::string& host, int port) {
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = AI_PASSIVE | AI_NUMERICSERV;
    addrinfo* found = nullptr;
    const int looked = ::getaddrinfo(host.c_str(), std::to_string(port).c_str(), &hints, &found);
    if (looked != 0) throw std::runtime_error(host + ": " + ::gai_strerror(looked));
    const std::unique_ptr<addrinfo, decltype(&::freeaddrinfo)> addresses(found, ::freeaddrinfo);
    int failure = EADDRNOTAVAIL;
    for (const addrinfo* at = found; at != nullptr; at = at->ai_next) {
        const int sock = ::socket(at->ai_family, at->ai_socktype | SOCK_CLOEXEC, at->ai_protocol);
        if (sock < 0) {
            failure = errno;
            continue;
        }
        // A restart binds at once over its last run's closing connections, which is
        // all this lets it share.
        const int on = 1;
        ::setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
        // httplib's own queue of five would drop the connections of a burst of clients.
        if (::bind(sock, at->ai_addr, at->ai_addrlen) == 0 && ::listen(sock, SOMAXCONN) == 0) {
            svr_sock_ = sock;
            return portOf(sock);
        }
        failure = errno;
        ::close(sock);
    }
    throw std::runtime_error(bindFailure(failure));
}

bool BoundedServer::process_and_close_socket(socket_t sock) {
    if (refusing) {
        answerAndClose(sock, busy);
    } else {
        serve(sock);
    }
    ::shutdown(sock, SHUT_RDWR);
    ::close(sock);
    return true;
}

// httplib's own loop, over a stream whose every wait is bounded and sees a stop.
void BoundedServer::serve(socket_t sock) {
    // An answer goes out in two writes, its head and its body: without this the body
    // would wait for the client's delayed acknowledgement of the head, some 40 ms.
    const int on = 1;
    ::setsockopt(sock, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    ClientStream stream(sock, limits_, [this] { return stopping(); });
    std::string ip;
    int port = 0;
    stream.get_remote_ip_and_port(ip, port);
    for (std::size_t left = keep_alive_max_count_; left > 0 && stream.awaitRequest(); --left) {
        bool closed = false;
        const bool served = process_request(stream, left == 1, closed, [&](httplib::Request& request) {
            request.remote_addr = ip;
            request.remote_port = port;
        });
        if (stream.timedOut()) return answerAndClose(sock, late);
        if (!served || closed) return;
    }
}
