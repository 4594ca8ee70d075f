#include <poll.h>

#include <memory>

#include "DefaultStorePath.h"
#include "ExitStatuses.h"
#include "LineServer.h"
#include "StopSignal.h"
#include "StoreSource.h"
#include "Subcommands.h"

namespace {

constexpr std::string_view serveDetails =
    "Serves the line's page and its JSON API from a results store, including the\n"
    "progress that a line in another process writes there, until a stop signal.\n"
    "Read-only: GET and HEAD only.\n"
    "\n"
    "Options:\n"
    "  --db URL            the store: sqlite:PATH or postgresql://... (default: the\n"
    "                      station's own, $XDG_DATA_HOME/tavo-station/results.db)\n"
    "  --listen ADDR:PORT  where (default 127.0.0.1:8080); an address other than\n"
    "                      loopback opens the page to the network, with a warning\n"
    "\n"
    "The page: /, one set's at /sets/NAME. The API: /api/line, /api/sets\n"
    "(?verdict=pass|fail|incomplete|running|abandoned, ?limit=N), /api/sets/NAME,\n"
    "/api/summary (as results summary --json), /api/trend (?limit=N), /api/health.\n"
    "At most 64 clients at once (others get 503), a connection idle for 5 s is\n"
    "closed, a request has 10 s to arrive whole (408 otherwise), and requests sent\n"
    "one behind the other are answered in their order. A stop ends every connection\n"
    "at once.\n"
    "\n"
    "Exit status:\n"
    "  1  the store cannot be opened\n"
    "  2  usage\n"
    "  4  the address cannot be bound (\"address in use\": another server holds it)\n"
    "  128+N  stopped by signal N, as it ends";

struct ServeArguments {
    std::string db;
    std::string listen = LineServer::defaultAddress;
};

void waitForStop() {
    while (StopSignal::received() == 0) ::ppoll(nullptr, 0, nullptr, StopSignal::waitMask());
}

int serve(const ServeArguments& arguments, const Invocation& call) {
    std::unique_ptr<ResultsStore> store;
    try {
        store = openResultsStore(arguments.db.empty() ? defaultStoreUrl() : arguments.db);
    } catch (const StoreError& error) {
        throw StationError(ExitStatus::Refused, std::string("--db: ") + error.what());
    }
    StoreSource source(*store);
    const LineServer server(source, arguments.listen, call.err);
    call.err << Invocation::programName << ": serving " << store->describe() << " at " << server.url() << "\n"
             << std::flush;
    waitForStop();
    return ExitStatuses::process(ExitStatus::Interrupted);
}

}  // namespace

Runner addServeSubcommand(CLI::App& app, StationHelp& help) {
    auto arguments = std::make_shared<ServeArguments>();
    CLI::App* serve =
        help.subcommand(app, "serve", "[--db URL] [--listen ADDR:PORT]",
                        "serve the line's page and its JSON API from a results store", serveDetails);
    serve->allow_extras(false);
    serve->add_option("--db", arguments->db, "the results store")->type_name("URL");
    serve->add_option("--listen", arguments->listen, "where to serve (default 127.0.0.1:8080)")
        ->type_name("ADDR:PORT");
    return [arguments](const Invocation& call) { return ::serve(*arguments, call); };
}
