#include "BoundedServer.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <string_view>
#include <thread>
#include <vector>

namespace {

// Set on the accepting thread while it refuses a connection, which it does by running the
// connection's task itself: httplib hands the task queue the task, not the socket.
thread_local bool refusing = false;

constexpr int stopCheckMs = 200;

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

bool waitFor(int sock, short events, int timeoutMs) {
    pollfd entry{sock, events, 0};
    for (;;) {
        const int ready = ::poll(&entry, 1, timeoutMs);
        if (ready >= 0 || errno != EINTR) return ready > 0;
    }
}

void addressOf(int sock, bool peer, std::string& ip, int& port) {
    sockaddr_storage address{};
    socklen_t length = sizeof address;
    auto* raw = reinterpret_cast<sockaddr*>(&address);
    if ((peer ? ::getpeername(sock, raw, &length) : ::getsockname(sock, raw, &length)) != 0) return;
    char text[INET6_ADDRSTRLEN] = "";
    if (address.ss_family == AF_INET) {
        const auto* in = reinterpret_cast<sockaddr_in*>(&address);
        ::inet_ntop(AF_INET, &in->sin_addr, text, sizeof text);
        port = ntohs(in->sin_port);
    } else if (address.ss_family == AF_INET6) {
        const auto* in = reinterpret_cast<sockaddr_in6*>(&address);
        ::inet_ntop(AF_INET6, &in->sin6_addr, text, sizeof text);
        port = ntohs(in->sin6_port);
    }
    ip = text;
}

// A client's connection, each wait on it bounded by the idle time.
class ClientStream : public httplib::Stream {
public:
    explicit ClientStream(int sock) : sock_(sock) {}

    bool is_readable() const override {
        return start_ < end_ || waitFor(sock_, POLLIN, BoundedServer::idleSeconds * 1000);
    }
    bool is_writable() const override { return waitFor(sock_, POLLOUT, BoundedServer::idleSeconds * 1000); }

    // httplib reads a request's lines a byte at a time: they come from a buffer.
    ssize_t read(char* ptr, size_t size) override {
        if (start_ == end_) {
            if (!is_readable()) return -1;
            const ssize_t got = ::recv(sock_, buffer_, sizeof buffer_, 0);
            if (got <= 0) return got;
            start_ = 0;
            end_ = static_cast<std::size_t>(got);
        }
        const std::size_t count = std::min(size, end_ - start_);
        std::copy_n(buffer_ + start_, count, ptr);
        start_ += count;
        return static_cast<ssize_t>(count);
    }
    ssize_t write(const char* ptr, size_t size) override {
        if (!is_writable()) return -1;
        return ::send(sock_, ptr, size, MSG_NOSIGNAL);
    }
    void get_remote_ip_and_port(std::string& ip, int& port) const override {
        addressOf(sock_, true, ip, port);
    }
    void get_local_ip_and_port(std::string& ip, int& port) const override {
        addressOf(sock_, false, ip, port);
    }
    socket_t socket() const override { return sock_; }

private:
    int sock_;
    char buffer_[4096] = {};
    std::size_t start_ = 0;
    std::size_t end_ = 0;
};

// Written without waiting: the connection is new, its send buffer empty.
void refuse(int sock) {
    constexpr std::string_view busy =
        "HTTP/1.1 503 Service Unavailable\r\nContent-Type: text/plain\r\nContent-Length: 23\r\n"
        "Retry-After: 1\r\nConnection: close\r\n\r\ntoo many clients: retry\n";
    (void)::send(sock, busy.data(), busy.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
    // A close with the request unread would reset the connection before the client read
    // the answer.
    ::shutdown(sock, SHUT_WR);
    char unread[4096];
    while (::recv(sock, unread, sizeof unread, MSG_DONTWAIT) > 0) {
    }
}

}  // namespace

BoundedServer::BoundedServer() {
    new_task_queue = [] { return new ClientThreads(maxClients); };
    set_keep_alive_timeout(idleSeconds);
    set_read_timeout(idleSeconds);
    set_write_timeout(idleSeconds);
}

int BoundedServer::bind(const std::string& host, int port) {
    const int bound = port == 0 ? bind_to_any_port(host) : (bind_to_port(host, port) ? port : -1);
    // httplib's own queue of five would drop the connections of a burst of clients.
    if (bound >= 0) ::listen(svr_sock_, SOMAXCONN);
    return bound;
}

bool BoundedServer::process_and_close_socket(socket_t sock) {
    if (refusing) {
        refuse(sock);
    } else {
        serve(sock);
    }
    ::shutdown(sock, SHUT_RDWR);
    ::close(sock);
    return true;
}

// httplib's own loop, with the idle wait in slices so that a stopping server (its socket
// closed) does not wait for its idle clients.
void BoundedServer::serve(socket_t sock) {
    // An answer goes out in two writes, its head and its body: without this the body
    // would wait for the client's delayed acknowledgement of the head, some 40 ms.
    const int on = 1;
    ::setsockopt(sock, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    ClientStream stream(sock);
    std::string ip;
    int port = 0;
    stream.get_remote_ip_and_port(ip, port);
    const auto listening = [this] { return svr_sock_ != INVALID_SOCKET; };
    for (std::size_t left = keep_alive_max_count_; left > 0 && listening(); --left) {
        bool readable = false;
        for (int waited = 0; !readable && waited < idleSeconds * 1000 && listening(); waited += stopCheckMs)
            readable = waitFor(sock, POLLIN, stopCheckMs);
        if (!readable) return;
        bool closed = false;
        const bool served = process_request(stream, left == 1, closed, [&](httplib::Request& request) {
            request.remote_addr = ip;
            request.remote_port = port;
        });
        if (!served || closed) return;
    }
}
