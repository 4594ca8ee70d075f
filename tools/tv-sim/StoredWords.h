#pragma once

#include <string>

// The set's white-balance words kept in a file of its set folder, as a real set keeps
// them in flash: the words of every source and colour temperature the stand-in's
// picture database holds. The library sees only the database; the file is the
// simulator's.
class StoredWords {
public:
    static constexpr const char* fileName = "white-balance.json";

    explicit StoredWords(std::string path);

    // Puts the words the file holds into the picture database; a missing file holds
    // none. Throws std::runtime_error when the file cannot be read or holds no words.
    void load() const;
    // Replaces the file whole with the words the database holds now: a set killed
    // meanwhile leaves the old file or the new one. Throws std::runtime_error when it
    // cannot be written.
    void save() const;

private:
    std::string path_;
};
