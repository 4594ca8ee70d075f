/*
 * Runs real PostgreSQL servers for tests by starting the installed programs as child processes and
 * talking to them through libpq. A primary is built in a fixed order: folder, password files and
 * initdb, server start, test database. A standby replaces the initdb step with a base backup of
 * its primary and shares that primary's password. The child's pid and the port carry the state
 * between calls: a positive pid means running, and a non-zero port is kept over restarts.
 * Short-lived programs and the server go through the same spawn and waitFor, and release undoes
 * everything, also after a constructor fails halfway.
 */
#include "PostgresServer.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <grp.h>
#include <libpq-fe.h>
#include <netinet/in.h>
#include <pwd.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <system_error>
#include <thread>
#include <vector>

namespace tavotest {
namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

// The role initdb creates; the URIs and password files must name the same one for a login to
// succeed.
const char* const superuser = "tavo";

std::runtime_error failure(const std::string& what) {
    return std::runtime_error("PostgreSQL test server: " + what);
}

// Both programs must be executable, as a client-only installation may have the folder without
// them.
bool hasServerPrograms(const std::filesystem::path& dir) {
    return ::access((dir / "initdb").c_str(), X_OK) == 0 && ::access((dir / "postgres").c_str(), X_OK) == 0;
}

// pg_config's folder from the configure, else the newest of Debian's installed servers.
std::string findBindir() {
    std::vector<std::string> looked;
    if (std::string configured = TAVO_PG_BINDIR; !configured.empty()) {
        if (hasServerPrograms(configured)) return configured;
        looked.push_back(configured);
    }
    std::vector<std::filesystem::path> installed;
    // With the error code, a missing /usr/lib/postgresql gives an empty list, and the search ends
    // in the message below rather than in a filesystem exception.
    std::error_code ignored;
    for (const auto& entry : std::filesystem::directory_iterator("/usr/lib/postgresql", ignored)) {
        installed.push_back(entry.path() / "bin");
    }
    // The newest major version first: "15" before "9.6", so by number, not by text.
    std::sort(installed.begin(), installed.end(), [](const auto& a, const auto& b) {
        // The version is the name of the folder above bin: /usr/lib/postgresql/15/bin gives 15.
        return std::stod(a.parent_path().filename().string()) >
               std::stod(b.parent_path().filename().string());
    });
    for (const auto& dir : installed) {
        if (hasServerPrograms(dir)) return dir.string();
    }
    looked.emplace_back("/usr/lib/postgresql/*/bin");
    std::string list;
    for (const auto& dir : looked) list += (list.empty() ? "" : ", ") + dir;
    throw failure("initdb and postgres are not in " + list +
                  ": install postgresql (packages.txt test group)");
}

// Binding to port 0 lets the kernel choose a free port, which getsockname then reads back. The
// port is free again once the socket closes, so another process can take it before the server
// does; start() therefore tries more than once.
unsigned freePort() {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) throw std::system_error(errno, std::generic_category(), "socket");
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    const bool bound = ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
                       ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) == 0;
    // Saved before close, which may overwrite errno.
    const int error = errno;
    ::close(fd);
    if (!bound) throw std::system_error(error, std::generic_category(), "bind 127.0.0.1:0");
    return ntohs(address.sin_port);
}

std::string randomPassword() {
    std::ifstream random("/dev/urandom", std::ios::binary);
    unsigned char bytes[16];
    if (!random.read(reinterpret_cast<char*>(bytes), sizeof bytes)) throw failure("cannot read /dev/urandom");
    std::string hex;
    // Each byte gives two digits, high half first: 0xa7 becomes "a7", so 16 bytes make 32
    // characters. Hex digits also need no escaping in a password file, where a colon or backslash
    // would.
    for (const unsigned char byte : bytes) {
        hex += "0123456789abcdef"[byte >> 4];
        hex += "0123456789abcdef"[byte & 15];
    }
    return hex;
}

// Owner 0 means the file stays with this process's user. Otherwise it is handed over after
// writing, so that the server's user can read it despite mode 0600.
void writePrivateFile(const std::string& path, const std::string& content, uid_t owner, gid_t group) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0) throw std::system_error(errno, std::generic_category(), "open " + path);
    // A short write counts as a failure too, since half a password would only show up later as a
    // refused login.
    const bool written =
        ::write(fd, content.data(), content.size()) == static_cast<ssize_t>(content.size()) &&
        (owner == 0 || ::fchown(fd, owner, group) == 0);
    const int error = errno;
    ::close(fd);
    if (!written) throw std::system_error(error, std::generic_category(), "write " + path);
}

// Starts a server program with its output appended to the log, as the given user (when
// not 0). Everything the child runs before exec is async-signal-safe: the test process
// may have threads.
pid_t spawn(const std::vector<std::string>& arguments, const std::string& log, uid_t uid, gid_t gid) {
    // Built before the fork, because allocating memory in the child of a threaded process can
    // deadlock. The pointers refer to the caller's strings, which outlive the exec.
    std::vector<char*> argv;
    argv.reserve(arguments.size() + 1);
    for (const auto& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);
    const pid_t parent = ::getpid();
    const pid_t pid = ::fork();
    if (pid < 0) throw std::system_error(errno, std::generic_category(), "fork");
    if (pid > 0) return pid;
    // The order matters: once setuid has given up root, the process may no longer change its
    // groups. Exit status 126 marks a failure in this preparation, 127 a failed exec.
    if (uid != 0 && (::setgroups(0, nullptr) != 0 || ::setgid(gid) != 0 || ::setuid(uid) != 0)) ::_exit(126);
    // After the change of user, which clears it: the server quits when the test dies.
    ::prctl(PR_SET_PDEATHSIG, SIGQUIT);
    // If the parent died before prctl took effect, no death signal would ever come; a changed
    // parent pid reveals that.
    if (::getppid() != parent) ::_exit(126);
    // Opened after the change of user, so a new log belongs to the server's user.
    const int out = ::open(log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
    const int in = ::open("/dev/null", O_RDONLY);
    if (out < 0 || in < 0 || ::dup2(in, 0) < 0 || ::dup2(out, 1) < 0 || ::dup2(out, 2) < 0) ::_exit(126);
    ::execv(argv[0], argv.data());
    ::_exit(127);
}

// The child's exit status once it ended within the limit (128 + N for signal N).
std::optional<int> waitFor(pid_t pid, std::chrono::milliseconds limit) {
    const auto deadline = Clock::now() + limit;
    for (;;) {
        int status = 0;
        // Polls before looking at the clock, so a limit of 0 ms still makes one check; tryStart
        // relies on that.
        const pid_t ended = ::waitpid(pid, &status, WNOHANG);
        // A child killed by SIGKILL, signal 9, gives 137. This call also reaps the child, so its
        // pid must not be waited for or signalled afterwards.
        if (ended == pid) return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        // No such child to wait for: -1 is a value, so callers treat the process as ended, not as
        // timed out.
        if (ended < 0 && errno != EINTR) return -1;
        if (Clock::now() >= deadline) return std::nullopt;
        std::this_thread::sleep_for(20ms);
    }
}

using Connection = std::unique_ptr<PGconn, decltype(&PQfinish)>;

}  // namespace

PostgresServer::PostgresServer() : bindir_(findBindir()) {
    // The flag tells an unset variable from one set to an empty text, so that release() can
    // restore either state exactly.
    if (const char* current = ::getenv("PGPASSFILE")) {
        hadPassFile_ = true;
        previousPassFile_ = current;
    }
    // C++ runs no destructor for an object whose constructor threw, so a partly built server has
    // to be cleaned up here.
    try {
        makeFolder();
        initialise();
        start();
        createDatabase(defaultDatabase);
    } catch (...) {
        release();
        throw;
    }
}

// There is no initialise() here: the roles and their passwords arrive with the copied data, which
// is why the primary's password fits. port_ is still 0, so start() picks a port of the standby's
// own.
PostgresServer::PostgresServer(StandbyOf standby)
    : bindir_(standby.primary.bindir_),
      passFile_(standby.primary.passFile_),
      password_(standby.primary.password_),
      ownsPassFile_(false) {
    try {
        makeFolder();
        copyFrom(standby.primary);
        start();
    } catch (...) {
        release();
        throw;
    }
}

PostgresServer::~PostgresServer() { release(); }

// Works from whatever state construction reached: stop() returns at once without a server, and an
// empty folder_ means there is nothing to remove.
void PostgresServer::release() {
    try {
        stop();
    } catch (const std::exception&) {
        // A destructor must not throw; stop() has killed what it could not stop.
    }
    // A standby's is its primary's, left as it is.
    if (ownsPassFile_ && hadPassFile_) {
        ::setenv("PGPASSFILE", previousPassFile_.c_str(), 1);
    } else if (ownsPassFile_) {
        ::unsetenv("PGPASSFILE");
    }
    // Only after stop(), as the running server keeps its data, socket and log in this folder.
    if (!folder_.empty()) {
        std::error_code ignored;
        std::filesystem::remove_all(folder_, ignored);
        folder_.clear();
    }
}

// PostgreSQL refuses to run as root, so a root test process hands the folder to
// "nobody"; /tmp then, as root's own temporary folder may be closed to that user.
void PostgresServer::makeFolder() {
    std::string base = std::filesystem::temp_directory_path().string();
    if (::geteuid() == 0) {
        const passwd* nobody = ::getpwnam("nobody");
        if (nobody == nullptr)
            throw failure("running as root, and there is no user \"nobody\" to run the server as");
        runAsUid_ = nobody->pw_uid;
        runAsGid_ = nobody->pw_gid;
        base = "/tmp";
    }
    std::string pattern = base + "/tavo-pg-XXXXXX";
    if (::mkdtemp(pattern.data()) == nullptr)
        throw std::system_error(errno, std::generic_category(), "mkdtemp");
    // Set only once the folder exists, and before chown can fail, so that release() removes
    // exactly what was made.
    folder_ = pattern;
    if (runAsUid_ != 0 && ::chown(folder_.c_str(), runAsUid_, runAsGid_) != 0) {
        throw std::system_error(errno, std::generic_category(), "chown " + folder_);
    }
    serverLog_ = folder_ + "/server.log";
}

// Needs makeFolder() first and must precede start(). The same password goes into two files because
// two users read it: initdb as the server's user, libpq as the test process.
void PostgresServer::initialise() {
    password_ = randomPassword();
    const std::string passwordFile = folder_ + "/initdb-password";
    writePrivateFile(passwordFile, password_ + "\n", runAsUid_, runAsGid_);
    // The test process's own file (libpq refuses one that others may read).
    passFile_ = folder_ + "/pgpass";
    writePrivateFile(passFile_, std::string("*:*:*:") + superuser + ":" + password_ + "\n", 0, 0);
    ::setenv("PGPASSFILE", passFile_.c_str(), 1);

    const std::string log = folder_ + "/initdb.log";
    // Skipping the sync to disk saves time and costs nothing here, since the data does not outlive
    // the test.
    const pid_t pid =
        spawn({bindir_ + "/initdb", "-D", folder_ + "/data", "-U", superuser, "--auth=scram-sha-256",
               "--pwfile=" + passwordFile, "-E", "UTF8", "--locale=C", "--no-sync", "--no-instructions"},
              log, runAsUid_, runAsGid_);
    const auto status = waitFor(pid, 120s);
    if (!status) {
        ::kill(pid, SIGKILL);
        // Reaps the killed child, which would otherwise remain as a zombie.
        waitFor(pid, 5s);
        throw failure("initdb did not end within 120 s");
    }
    if (*status != 0) throw failure("initdb failed (" + std::to_string(*status) + "): " + logTail(log));
    std::filesystem::remove(passwordFile);
}

// initdb's pg_hba.conf lets the superuser replicate over 127.0.0.1 with its password,
// and a server's defaults stream WAL to standbys: nothing to configure on the primary.
void PostgresServer::copyFrom(const PostgresServer& primary) {
    // The standby's server reads it when it connects to its primary, as its own user.
    const std::string replicationPassFile = folder_ + "/replication-pgpass";
    // This file has to stay as long as the standby does: -R writes the connection settings,
    // passfile included, into the copied data, and the standby reads them at each reconnection.
    writePrivateFile(replicationPassFile, std::string("*:*:*:") + superuser + ":" + password_ + "\n",
                     runAsUid_, runAsGid_);
    const std::string source = "host=127.0.0.1 port=" + std::to_string(primary.port_) + " user=" + superuser +
                               " passfile=" + replicationPassFile + " connect_timeout=10";
    // "-c fast" asks the primary for an immediate checkpoint; the default spreads it out and could
    // delay the copy by minutes. "-X stream" fetches the WAL written during the copy, so the
    // backup is complete in itself.
    runProgram({bindir_ + "/pg_basebackup", "-D", folder_ + "/data", "-d", source, "-R", "-X", "stream", "-c",
                "fast", "--no-sync"},
               "pg_basebackup");
}

// Each program logs to a file named after what, and spawn appends, so a second run of the same
// program adds to its earlier log.
void PostgresServer::runProgram(const std::vector<std::string>& arguments, const std::string& what) const {
    const std::string log = folder_ + "/" + what + ".log";
    const pid_t pid = spawn(arguments, log, runAsUid_, runAsGid_);
    const auto status = waitFor(pid, 120s);
    if (!status) {
        ::kill(pid, SIGKILL);
        waitFor(pid, 5s);
        throw failure(what + " did not end within 120 s");
    }
    if (*status != 0) throw failure(what + " failed (" + std::to_string(*status) + "): " + logTail(log));
}

void PostgresServer::awaitStandbyCaughtUp() const {
    Connection connection(PQconnectdb(uri("postgres").c_str()), &PQfinish);
    if (PQstatus(connection.get()) != CONNECTION_OK)
        throw failure(std::string("cannot connect to postgres: ") + PQerrorMessage(connection.get()));
    // The current WAL position is read anew at each poll, so writes going on meanwhile move the
    // goal. A caller should finish its commits first. One standby that has caught up is enough.
    const char* const caughtUp =
        "SELECT count(*) FROM pg_stat_replication WHERE state = 'streaming' AND flush_lsn >= "
        "pg_current_wal_lsn()";
    const auto deadline = Clock::now() + 60s;
    while (Clock::now() < deadline) {
        std::unique_ptr<PGresult, decltype(&PQclear)> result(PQexec(connection.get(), caughtUp), &PQclear);
        if (PQresultStatus(result.get()) != PGRES_TUPLES_OK)
            throw failure(std::string("pg_stat_replication: ") + PQerrorMessage(connection.get()));
        // libpq returns the count as text; "0" means no standby qualifies yet.
        if (std::string(PQgetvalue(result.get(), 0, 0)) != "0") return;
        std::this_thread::sleep_for(20ms);
    }
    throw failure("no standby caught up within 60 s");
}

void PostgresServer::promote() {
    // pg_ctl gives up after 60 s, well before runProgram's 120 s, so a slow promotion is reported
    // with pg_ctl's own log.
    runProgram({bindir_ + "/pg_ctl", "promote", "-D", folder_ + "/data", "-w", "-t", "60"}, "pg_ctl");
}

void PostgresServer::rejoinAsStandbyOf(const PostgresServer& primary) {
    // The server must be down before its data goes, and pg_basebackup accepts only a missing or
    // empty data folder. port_ is untouched, so start() takes the restart path and existing
    // failover URIs stay valid.
    stop();
    std::filesystem::remove_all(folder_ + "/data");
    copyFrom(primary);
    start();
}

std::string PostgresServer::failoverUri(const PostgresServer& first, const PostgresServer& second,
                                        const std::string& database) {
    return std::string("postgresql://") + superuser + "@127.0.0.1:" + std::to_string(first.port_) +
           ",127.0.0.1:" + std::to_string(second.port_) + "/" + database + "?target_session_attrs=read-write";
}

void PostgresServer::start() {
    if (running()) return;
    // A fresh server picks its port; a restart keeps it, as the URIs name it.
    const bool restart = port_ != 0;
    // A fresh server gets up to five ports, in case one is taken between freePort() and the
    // server's bind. A restart has a single attempt, since another port would break the URIs
    // already handed out.
    for (int attempt = 0; attempt < 5; ++attempt) {
        if (!restart) port_ = freePort();
        if (tryStart()) return;
        if (restart) break;
    }
    throw failure("the server did not start: " + logTail(serverLog_));
}

// Ends in one of three ways: true once connections are accepted, false when the process exited
// early, so start() may try another port, or an exception when it is alive but silent for 60 s.
// With the log collector off, messages go to stderr and so into the log that the errors quote.
bool PostgresServer::tryStart() {
    pid_ = spawn({bindir_ + "/postgres", "-D", folder_ + "/data", "-k", folder_, "-h", "127.0.0.1", "-p",
                  std::to_string(port_), "-c", "logging_collector=off"},
                 serverLog_, runAsUid_, runAsGid_);
    const std::string ping = "host=127.0.0.1 port=" + std::to_string(port_) +
                             " dbname=postgres user=" + superuser + " connect_timeout=5";
    const auto deadline = Clock::now() + 60s;
    while (Clock::now() < deadline) {
        // A server still starting up or recovering answers with another status, so the loop goes
        // on.
        if (PQping(ping.c_str()) == PQPING_OK) return true;
        // Checks for an early exit without waiting, which spares the rest of the 60 s. The child
        // is reaped by then, so pid_ is reset to keep later signals from reaching a reused pid.
        if (waitFor(pid_, 0ms)) {
            pid_ = -1;
            return false;
        }
        std::this_thread::sleep_for(50ms);
    }
    stop();
    throw failure("the server did not accept connections within 60 s: " + logTail(serverLog_));
}

namespace {

// The processes whose parent is the server: its backends and helpers.
std::vector<pid_t> childrenOf(pid_t parent) {
    std::vector<pid_t> children;
    for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
        const std::string name = entry.path().filename();
        // Only the entries of /proc whose names are all digits are processes.
        if (name.find_first_not_of("0123456789") != std::string::npos) continue;
        std::ifstream stat(entry.path() / "stat");
        std::string line;
        if (!std::getline(stat, line)) continue;  // gone meanwhile
        // pid (comm) state ppid ...: comm may hold spaces and parentheses.
        std::istringstream fields(line.substr(line.rfind(')') + 1));
        // Reading resumes after the last parenthesis: from "42 (a) b) S 7" it takes state S and
        // parent 7.
        char state = 0;
        pid_t ppid = 0;
        if (fields >> state >> ppid && ppid == parent) children.push_back(std::stoi(name));
    }
    return children;
}

}  // namespace

void PostgresServer::freeze() {
    if (!running()) return;
    // The server first, so that it starts no process while its children are stopped.
    ::kill(pid_, SIGSTOP);
    // Backends are separate processes, so stopping the server alone would leave open sessions
    // answering.
    for (const pid_t child : childrenOf(pid_)) ::kill(child, SIGSTOP);
}

void PostgresServer::thaw() {
    if (!running()) return;
    // SIGCONT does not disturb a process that is running, so stop() can call this without knowing
    // whether the server was frozen.
    for (const pid_t child : childrenOf(pid_)) ::kill(child, SIGCONT);
    ::kill(pid_, SIGCONT);
}

void PostgresServer::stop() {
    if (!running()) return;
    // A stopped process acts on SIGINT only after it is continued, so a frozen server would sit
    // out the whole wait.
    thaw();
    const pid_t pid = pid_;
    // Cleared before the waiting, so that running() is false even when this method throws, and a
    // later stop() does not signal the old pid.
    pid_ = -1;
    // SIGINT is the fast shutdown; SIGQUIT the immediate one, should that hang.
    ::kill(pid, SIGINT);
    // Any ending counts, whatever the exit status; only a timeout leads to the next, harsher
    // signal.
    if (waitFor(pid, 30s)) return;
    ::kill(pid, SIGQUIT);
    if (waitFor(pid, 5s)) return;
    ::kill(pid, SIGKILL);
    waitFor(pid, 5s);
    throw failure("the server did not shut down within 35 s and was killed");
}

std::string PostgresServer::uri(const std::string& database) const {
    // Carries no password: libpq looks it up in the file PGPASSFILE names.
    return std::string("postgresql://") + superuser + "@127.0.0.1:" + std::to_string(port_) + "/" + database;
}

std::string PostgresServer::createDatabase(const std::string& name) {
    // CREATE DATABASE takes no parameters, so the name is quoted into the statement. Quoting
    // follows the connection's encoding, hence this connection: my"db becomes "my""db".
    Connection probe(PQconnectdb(uri("postgres").c_str()), &PQfinish);
    std::unique_ptr<char, decltype(&PQfreemem)> quoted(
        PQescapeIdentifier(probe.get(), name.c_str(), name.size()), &PQfreemem);
    if (!quoted) throw failure("cannot create database " + name + ": " + PQerrorMessage(probe.get()));
    // Runs in "postgres", which initdb always creates, because the new database cannot be
    // connected to yet.
    execute("postgres", std::string("CREATE DATABASE ") + quoted.get());
    return uri(name);
}

// Each call has its own connection, so session settings and temporary tables do not carry over to
// the next.
void PostgresServer::execute(const std::string& database, const std::string& sql) const {
    Connection connection(PQconnectdb(uri(database).c_str()), &PQfinish);
    if (PQstatus(connection.get()) != CONNECTION_OK) {
        throw failure("cannot connect to " + database + ": " + PQerrorMessage(connection.get()));
    }
    // PQexec runs several statements as one transaction unless the SQL controls transactions
    // itself: when one fails, the earlier ones are undone.
    std::unique_ptr<PGresult, decltype(&PQclear)> result(PQexec(connection.get(), sql.c_str()), &PQclear);
    const auto status = PQresultStatus(result.get());
    // Statements without rows give the first status, queries the second.
    if (status != PGRES_COMMAND_OK && status != PGRES_TUPLES_OK) {
        throw failure(sql + ": " + PQerrorMessage(connection.get()));
    }
}

std::string PostgresServer::logTail(const std::string& path) const {
    std::ifstream file(path);
    std::stringstream content;
    content << file.rdbuf();
    const std::string text = content.str();
    // The end of a log holds the reason for a failure: of 5000 bytes, those from 3000 on are kept.
    // A log that cannot be opened gives an empty text.
    return text.size() > 2000 ? text.substr(text.size() - 2000) : text;
}

}  // namespace tavotest
