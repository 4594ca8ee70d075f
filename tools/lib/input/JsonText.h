#pragma once

#include <nlohmann/json.hpp>

#include <stdexcept>
#include <string>

// JSON text parsed whole, every fault of it one JsonTextError. nlohmann-json throws
// exceptions of several kinds of its own (a parse error; out_of_range for a number
// such as 1e400, which a double cannot hold), and names no key; this names the key of
// a value at fault, and the place of every fault.
class JsonText {
public:
    static nlohmann::json parse(const std::string& text);
};

class JsonTextError : public std::runtime_error {
public:
    JsonTextError(std::string key, std::string problem);
    // The key whose value is at fault, as "sets[1].port"; empty when the fault is in
    // the text's shape (a syntax error) or in a value that is the whole text.
    const std::string& key() const { return key_; }
    // What is wrong and where: "... (line 3, column 17)".
    const std::string& problem() const { return problem_; }

private:
    std::string key_;
    std::string problem_;
};
