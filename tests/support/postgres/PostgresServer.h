#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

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
// with it. One primary a process at a time (PGPASSFILE is the process's; its standbys
// share it).
class PostgresServer {
public:
    // Whose streaming standby a server is made as.
    struct StandbyOf {
        const PostgresServer& primary;
    };

    PostgresServer();
    // A streaming standby of a running primary, as a plant's is: its own folder and
    // port, its data a pg_basebackup of the primary's (`-R`: it follows the primary and
    // takes reads only). It authenticates with the primary's password from a file of
    // its own; the process's PGPASSFILE stays the primary's, which fits both.
    explicit PostgresServer(StandbyOf standby);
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

    // Waits until a standby streams from this primary and has flushed all its WAL, so
    // that a failover from here loses no commit (replication is asynchronous); throws
    // after 60 s.
    void awaitStandbyCaughtUp() const;
    // A standby made primary (`pg_ctl promote`), as a failover manager does; returns
    // once it takes writes.
    void promote();
    // A failed primary back as the standby of the server promoted in its place: its
    // data replaced by a fresh pg_basebackup of primary's, then started on its port.
    void rejoinAsStandbyOf(const PostgresServer& primary);
    // postgresql://tavo@127.0.0.1:P1,127.0.0.1:P2/DATABASE?target_session_attrs=read-write:
    // libpq's multi-host URI that finds whichever of the two takes writes.
    static std::string failoverUri(const PostgresServer& first, const PostgresServer& second,
                                   const std::string& database = defaultDatabase);

    unsigned port() const { return port_; }
    const std::string& passFile() const { return passFile_; }

    static constexpr const char* defaultDatabase = "tavo_results";

private:
    // Stops the server, removes the folder and gives PGPASSFILE back.
    void release();
    void makeFolder();
    void initialise();
    // The data folder a pg_basebackup of primary's, following it.
    void copyFrom(const PostgresServer& primary);
    // Runs a server program as the server's user; throws with its log when it fails.
    void runProgram(const std::vector<std::string>& arguments, const std::string& what) const;
    // Starts the server on port_; false when the port was taken meanwhile.
    bool tryStart();
    std::string logTail(const std::string& path) const;

    std::string bindir_;
    std::string folder_;
    std::string passFile_;
    std::string password_;
    bool ownsPassFile_ = true;  // PGPASSFILE set to passFile_ by this server, given back at its end
    std::string serverLog_;
    uid_t runAsUid_ = 0;  // 0: as this process's user
    gid_t runAsGid_ = 0;
    unsigned port_ = 0;
    pid_t pid_ = -1;
    bool hadPassFile_ = false;
    std::string previousPassFile_;
};

}  // namespace tavotest
