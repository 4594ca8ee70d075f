#pragma once

#include <sqlite3.h>

// How the SQLite engine waits out another connection's lock (another process writing the
// same file): in bounded steps that a stop signal ends at once.
class SqliteWaits {
public:
    // SQLite's busy handler: another connection holds the lock the statement needs. As
    // SQLite's own busy timeout, but a stop signal ends the wait.
    static int forOtherWriter(void*, int waitedBefore);
    // Runs a statement that returns no rows, waiting out another connection's lock: the
    // busy handler waits inside the call, and a BUSY that comes back anyway (a lock held
    // past the timeout, or a WAL recovery, which does not wait) is tried again, with a
    // growing pause, until a minute has passed or a stop signal came. SQLite's result.
    static int execute(sqlite3* db, const char* sql);
};
