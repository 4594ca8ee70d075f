#pragma once

#include <array>
#include <cstdint>
#include <ostream>
#include <string>

// The unlock value and the digest key the station uses. By default they are the
// values this build was configured with (the development values unless the build was
// given a set's own); a key file or an unlock file replaces them.
//
// The files' formats are the build's cache variables' text forms, as the station's
// help gives them (--key-file, --unlock-file). Neither value is ever printed; errors
// name the file and what is wrong with it, never its content. Problems throw
// StationError with status Usage.
class StationSecrets {
public:
    using Key = std::array<std::uint32_t, 4>;

    static StationSecrets fromBuild();

    // A file that users other than its owner can read is used, with a warning on
    // warnings.
    void loadKeyFile(const std::string& path, std::ostream& warnings);
    void loadUnlockFile(const std::string& path, std::ostream& warnings);

    std::uint8_t unlockValue() const { return unlockValue_; }
    const Key& key() const { return key_; }

private:
    StationSecrets(std::uint8_t unlockValue, const Key& key) : unlockValue_(unlockValue), key_(key) {}

    std::uint8_t unlockValue_;
    Key key_;
};
