#pragma once

#include <memory>

#include "StorePlace.h"

namespace storetest {

// A fresh database of its own on the process's PostgreSQL test server: the first place
// starts the server, which runs until the process ends, so that a suite with an engine
// parameter pays for initdb once.
std::unique_ptr<StorePlace> postgresPlace();

}  // namespace storetest
