/*
 * Starts the console loop and checks the line it announces itself with.
 */
#include "ConsoleOnLine.h"

#include "ConsoleExchange.h"

namespace consoletest {

void ConsoleOnLine::start() {
    loop.emplace();
    ASSERT_EQ(line.receive(startLine.size()), startLine);
}

}  // namespace consoletest
