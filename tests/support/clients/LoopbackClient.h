#pragma once

#include <string>

namespace tavotest {

// A socket connected to port on 127.0.0.1; -1 when nothing accepts there.
int connectToLoopback(int port);

// What a server on port wrote to request until it closed the connection; a read waits
// at most a minute, far above any answer's time.
std::string exchange(int port, const std::string& request);

}  // namespace tavotest
