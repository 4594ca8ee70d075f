#pragma once

#include <sys/types.h>

#include <string>

namespace tavotest {

// A PostgreSQL server of the test's own, as a plant's server is reached: initdb into a
// fresh temporary folder, `postgres` on a Unix socket in that folder and a free port on
// 127.0.0.1, a superuser "tavo" with a random password that only a password file holds
// (its path in PGPASSFILE, so that this process and the tools it starts authenticate
// as a station PC does, with no password in a URI or on a command line). When the test
// runs as root, as CI does, the server runs as "nobody", since PostgreSQL refuses root.
//
// The constructor throws std::runtime_error when the server's programs are missing
// (never a reason to skip: the tests need the server) or the server does not start;
// the destructor stops the server and removes the folder, so a failed assertion leaves
// nothing running. Should the test process die outright, the server is told to quit
// with it. One server a process at a time (PGPASSFILE is the process's).
class PostgresServer {
public:
    PostgresServer();
    ~PostgresServer();
    PostgresServer(const PostgresServer&) = delete;
    PostgresServer& operator=(const PostgresServer&) = delete;

    // postgresql://tavo@127.0.0.1:PORT/DATABASE: the test database the constructor made
    // (an empty one), or another.
    std::string uri(const std::string& database = defaultDatabase) const;
    // A new empty database; its URI.
    std::string createDatabase(const std::string& name);
    // Runs SQL (one or more statements, no parameters) in the database as the superuser;
    // throws std::runtime_error with the server's reason.
    void execute(const std::string& database, const std::string& sql) const;

    // Shuts the server down (fast: open connections are ended) and waits for it; start()
    // brings it back on the same port with the same data, so that a test can take the
    // server away in the middle of its work.
    void stop();
    void start();
    bool running() const { return pid_ > 0; }

    // Freezes the server and each of its processes with SIGSTOP: it still accepts
    // connections (the kernel does) and answers nothing, as a hung server does. thaw()
    // sends SIGCONT; so does stopping the server, should a test end with it frozen.
    void freeze();
    void thaw();

    unsigned port() const { return port_; }
    const std::string& passFile() const { return passFile_; }

    static constexpr const char* defaultDatabase = "tavo_results";

private:
    // Stops the server, removes the folder and gives PGPASSFILE back.
    void release();
    void makeFolder();
    void initialise();
    // Starts the server on port_; false when the port was taken meanwhile.
    bool tryStart();
    std::string logTail(const std::string& path) const;

    std::string bindir_;
    std::string folder_;
    std::string passFile_;
    std::string serverLog_;
    uid_t runAsUid_ = 0;  // 0: as this process's user
    gid_t runAsGid_ = 0;
    unsigned port_ = 0;
    pid_t pid_ = -1;
    bool hadPassFile_ = false;
    std::string previousPassFile_;
};

}  // namespace tavotest
