#pragma once

#include <cstddef>
#include <string>
#include <variant>
#include <vector>

// A value as a statement binds it; empty text and a figure never read are NULL, as the
// store keeps what a record leaves empty.
using StoreValue = std::variant<std::nullptr_t, std::string, long long, double>;
using StoreValues = std::vector<StoreValue>;
