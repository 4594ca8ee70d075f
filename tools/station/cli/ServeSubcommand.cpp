#include <poll.h>

#include <memory>

#include "ExitStatuses.h"
#include "LineServer.h"
#include "ReopeningStore.h"
#include "SetVerdict.h"
#include "StopSignal.h"
#include "StoreOption.h"
#include "StoreSource.h"
#include "Subcommands.h"

namespace {

// The verdicts /api/sets takes, as its query spells them: "pass|fail|...".
std::string verdictChoices() {
    std::string choices;
    for (const std::string_view word : SetVerdict::words)
        choices.append(choices.empty() ? "" : "|").append(word);
    return choices;
}

std::string serveDetails() {
    return "Serves the line's page and its JSON API from a results store, including the\n"
           "progress that a line in another process writes there, until a stop signal.\n"
           "Read-only: GET and HEAD only.\n"
           "\n"
           "Options:\n"
           "  --db URL            the store (see Results stores, below)\n"
           "  --listen ADDR:PORT  where (default 127.0.0.1:8080); an address other than\n"
           "                      loopback opens the page to the network, with a warning\n"
           "  --matrices FILE     the meters' matrix file (see \"meter --help\"): /api/health\n"
           "                      then shows each meter's state\n"
           "\n"
           "The page: /, one set's at /sets/NAME. The API: /api/line, /api/sets\n"
           "(?verdict=" +
           verdictChoices() +
           ", ?limit=N), /api/sets/NAME,\n"
           "/api/summary (as results summary --json), /api/trend (?limit=N), /api/health.\n"
           "At most 64 clients at once (others get 503), a connection idle for 5 s is\n"
           "closed, a request has 10 s to arrive whole (408 otherwise), and requests sent\n"
           "one behind the other are answered in their order. A stop ends every connection\n"
           "at once.\n"
           "\n"
           "While the store cannot be read (no such store yet: serve never makes one; a\n"
           "server that does not answer; another application's file), the data paths and\n"
           "/api/health answer 503, and the store is tried again at each request; a request\n"
           "that would wait more than 2 s behind another's store call answers 503 too.\n"
           "/api/health: {\"ok\": true, \"store\": \"ok\"}, or {\"ok\": false, \"store\":\n"
           "\"unreachable\"} with 503. With --matrices, also \"meters\": per meter its kind,\n"
           "serial, newest matrix (id, made, age_hours), last_check, ewma and limit {x, y}\n"
           "and state (in control, drifted or unchecked); \"meters_problem\" when the file\n"
           "cannot be read.\n"
           "\n"
           "Exit status:\n"
           "  1  there is no place for the station's own store (no --db)\n"
           "  2  usage, a --db URL the station cannot use among it\n"
           "  4  the address cannot be bound (\"address in use\": another server holds it)\n"
           "  128+N  stopped by signal N, as it ends";
}

struct ServeArguments {
    StoreOption store;
    std::string listen = LineServer::defaultAddress;
    std::string matrices;
};

// With no descriptors and no timeout, ppoll sleeps until a signal is handled. It swaps in the mask
// and goes to sleep in one step, so a stop signal that is blocked outside the call cannot slip in
// unnoticed between the test and the sleep. Any other signal leaves received() at 0 and the loop
// sleeps again.
void waitForStop() {
    while (StopSignal::received() == 0) ::ppoll(nullptr, 0, nullptr, StopSignal::waitMask());
}

int serve(const ServeArguments& arguments, const Invocation& call) {
    ReopeningStore store(arguments.store.url());
    // Read before the server's threads take turns on the store.
    const std::string place = store.describe();
    const std::string problem = store.problem();
    StoreSource source(store);
    if (!arguments.matrices.empty()) source.showMeters(arguments.matrices);
    const LineServer server(source, arguments.listen, call.err);
    call.err << Invocation::programName << ": serving " << place << " at " << server.url() << "\n";
    if (!problem.empty())
        call.err << Invocation::programName << ": results store: " << problem
                 << ": answering 503 until it can be read\n";
    call.err << std::flush;
    waitForStop();
    return ExitStatuses::process(ExitStatus::Interrupted);
}

}  // namespace

Runner addServeSubcommand(CLI::App& app, StationHelp& help) {
    auto arguments = std::make_shared<ServeArguments>();
    CLI::App* serve = help.subcommand(app, "serve", "[--db URL] [--listen ADDR:PORT]",
                                      "serve the line's page and its JSON API from a results store",
                                      StoreOption::withHelp(serveDetails()));
    serve->allow_extras(false);
    arguments->store.add(*serve);
    serve->add_option("--listen", arguments->listen, "where to serve (default 127.0.0.1:8080)")
        ->type_name("ADDR:PORT");
    serve->add_option("--matrices", arguments->matrices, "the meters' matrix file, for /api/health")
        ->check(notEmpty());
    return [arguments](const Invocation& call) { return ::serve(*arguments, call); };
}
