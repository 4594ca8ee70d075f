#pragma once

#include <cstddef>
#include <string>
#include <string_view>

// A count with its noun for a person: "1 set", "2 sets", "0 sets".
class Counted {
public:
    static std::string of(std::size_t count, std::string_view one, std::string_view many) {
        return std::to_string(count) + " " + std::string(count == 1 ? one : many);
    }
};
