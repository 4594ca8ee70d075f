#pragma once

#include <cstddef>
#include <optional>
#include <string>

namespace tavotest {

// A data object of the customer library (a table, a virtual table) as the dynamic
// linker finds it: its address and the size its symbol declares.
struct ExportedObject {
    const void* address;
    std::size_t size;
};

// Looks the symbol (as the linker spells it, mangled) up in the customer library
// itself, never in a copy the test program may hold. No value, and a test failure
// naming the cause, when the library does not export it.
std::optional<ExportedObject> exportedObject(const std::string& symbol);

}  // namespace tavotest
