// The key file and the unlock file: their text forms, and errors that name the file
// without showing what is in it.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <sstream>
#include <string>

#include "PtyLine.h"
#include "StationError.h"
#include "StationPeer.h"
#include "StationRun.h"
#include "StationSecrets.h"

namespace {

using stationtest::StationPeer;
using testing::HasSubstr;
using testing::Not;

// The message without the file's path, whose random folder name could hold anything.
std::string withoutPath(std::string message, const std::string& path) {
    // The search starts again from the front after each removal, so repeated paths go too. The
    // path must not be empty: an empty one is found at 0 each time and the loop would not end.
    for (auto at = message.find(path); at != std::string::npos; at = message.find(path))
        message.erase(at, path.size());
    return message;
}

// The text of a key file and the four words it must give, in the order written.
struct KeyText {
    std::string content;
    StationSecrets::Key key;
};

class KeyFile : public testing::TestWithParam<KeyText> {};

TEST_P(KeyFile, GivesTheFourWordsInOrder) {
    StationPeer files;
    // The secrets start with what fromBuild() gives, and a loaded file then replaces the key.
    StationSecrets secrets = StationSecrets::fromBuild();
    std::ostringstream warnings;
    secrets.loadKeyFile(files.writeFile("key", GetParam().content), warnings);
    EXPECT_EQ(secrets.key(), GetParam().key);
}

// Both cases of hex digit and of the x are taken, as are spaces and tabs around a word and a line
// end of \r\n.
INSTANTIATE_TEST_SUITE_P(Forms, KeyFile,
                         testing::Values(KeyText{"0x01234567,0x89abcdef,0xFEDCBA98,0x76543210",
                                                 {0x01234567u, 0x89abcdefu, 0xfedcba98u, 0x76543210u}},
                                         KeyText{"  0X00000001, 0x00000002 ,0x00000003,\t0xffffffff\r\n",
                                                 {1u, 2u, 3u, 0xffffffffu}}));

class BadKeyFile : public testing::TestWithParam<std::string> {};

TEST_P(BadKeyFile, IsAUsageErrorThatDoesNotShowTheContent) {
    StationPeer files;
    std::string path = files.writeFile("key", GetParam());
    StationSecrets secrets = StationSecrets::fromBuild();
    std::ostringstream warnings;
    // Kept to show at the end that a refused file leaves the key as it was, with no word of it
    // half replaced.
    const auto before = secrets.key();
    try {
        secrets.loadKeyFile(path, warnings);
        // FAIL() returns from the test and throws nothing, so the catch below cannot swallow it.
        FAIL() << "accepted";
    } catch (const StationError& error) {
        EXPECT_EQ(error.status(), ExitStatus::Usage);
        EXPECT_THAT(error.what(), HasSubstr("key file " + path + ": not four key words"));
        // Each content in the table that is not empty holds 1234, so finding it in the message
        // would mean that part of the key was shown.
        EXPECT_THAT(withoutPath(error.what(), path), Not(HasSubstr("1234")));
    }
    EXPECT_EQ(secrets.key(), before);
}

// A word is 0x and exactly eight digits: seven, nine, a missing 0x and a g are each refused. The
// rest get the list wrong: no words, three or five of them, an empty place between commas, spaces
// for commas, and a comma at the end.
INSTANTIATE_TEST_SUITE_P(Forms, BadKeyFile,
                         testing::Values("", "0x12345678,0x12345678,0x12345678",
                                         "0x12345678,0x12345678,0x12345678,0x12345678,0x12345678",
                                         "0x12345678,0x12345678,0x12345678,0x1234567",
                                         "0x12345678,0x12345678,0x12345678,0x123456789",
                                         "0x12345678,0x12345678,0x12345678,12345678",
                                         "0x12345678,0x12345678,0x12345678,0x1234567g",
                                         "0x12345678,0x12345678,,0x12345678,0x12345678",
                                         "0x12345678 0x12345678 0x12345678 0x12345678",
                                         "0x12345678,0x12345678,0x12345678,0x12345678,"));

// -1 can mark a refused text because the values a file may give are 0 to 255.
struct UnlockText {
    std::string content;
    int value;  // -1: refused
};

class UnlockFile : public testing::TestWithParam<UnlockText> {};

TEST_P(UnlockFile, IsANumberFromZeroTo255) {
    StationPeer files;
    std::string path = files.writeFile("unlock", GetParam().content);
    StationSecrets secrets = StationSecrets::fromBuild();
    std::ostringstream warnings;
    // One table serves both outcomes; an accepted value ends the test here.
    if (GetParam().value >= 0) {
        secrets.loadUnlockFile(path, warnings);
        EXPECT_EQ(secrets.unlockValue(), GetParam().value);
        return;
    }
    try {
        secrets.loadUnlockFile(path, warnings);
        FAIL() << "accepted";
    } catch (const StationError& error) {
        EXPECT_EQ(error.status(), ExitStatus::Usage);
        EXPECT_THAT(error.what(), HasSubstr("unlock file " + path + ": not a number from 0 to 255"));
        // An empty string is found in any text, so the check below could not pass for the empty
        // file.
        if (!GetParam().content.empty()) {
            // A refused text added to the table must not occur in the fixed message, as "255"
            // would, or this fails with nothing shown.
            EXPECT_THAT(withoutPath(error.what(), path), Not(HasSubstr(GetParam().content)));
        }
    }
}

// The limits are tried in both notations: 255 is taken, while 256 and 0x100, the same number, are
// not. 0x has no digits, 5a is hex without its prefix, and 99999999999 is too large for 32 bits.
INSTANTIATE_TEST_SUITE_P(Forms, UnlockFile,
                         testing::Values(UnlockText{"0x5A\n", 0x5A}, UnlockText{"  0XfF ", 255},
                                         UnlockText{"255", 255}, UnlockText{"0", 0}, UnlockText{"007", 7},
                                         UnlockText{"256", -1}, UnlockText{"0x100", -1}, UnlockText{"-1", -1},
                                         UnlockText{"0x", -1}, UnlockText{"5a", -1}, UnlockText{"", -1},
                                         UnlockText{"90 91", -1}, UnlockText{"99999999999", -1}));

TEST(SecretFiles, AMissingFileIsNamedWithTheCause) {
    StationPeer files;
    StationSecrets secrets = StationSecrets::fromBuild();
    std::ostringstream warnings;
    const std::string missing = files.folder() + "/none";
    // The inner catch checks status and text and throws the error on. EXPECT_THROW then sees it,
    // and fails if the load threw nothing and the catch never ran.
    EXPECT_THROW(
        try { secrets.loadKeyFile(missing, warnings); } catch (const StationError& error) {
            EXPECT_EQ(error.status(), ExitStatus::Usage);
            EXPECT_THAT(error.what(), HasSubstr("key file " + missing + ": cannot read: No such file"));
            throw;
        },
        StationError);
}

TEST(SecretFiles, ABadFileStopsTheStationBeforeThePortIsOpened) {
    StationPeer peer;
    // 0x1FF is 511, over the limit of 255.
    std::string bad = peer.writeFile("unlock", "0x1FF");
    // ping is a command without a value, yet the bad unlock file still stops it with status 2.
    auto finished = stationtest::runStation({"--port", peer.port(), "--unlock-file", bad, "ping"});
    EXPECT_EQ(finished.status, 2);
    EXPECT_THAT(finished.err, HasSubstr("unlock file " + bad));
    EXPECT_THAT(withoutPath(finished.err, bad), Not(HasSubstr("1FF")));
    EXPECT_EQ(peer.leftOver(), "");
}

// One mode is set on both files, and warned says whether loading them must warn.
struct Access {
    ::mode_t mode;
    bool warned;
};

class SecretFileAccess : public testing::TestWithParam<Access> {};

// A secret other users can read is still used, so the line goes on, but said so.
TEST_P(SecretFileAccess, OthersReadingItIsWarnedOf) {
    StationPeer files;
    const std::string key = files.writeFile("key", "0x00000001,0x00000002,0x00000003,0x00000004\n");
    const std::string unlock = files.writeFile("unlock", "7\n");
    // The mode is set with chmod because a mode given when a file is created is cut down by the
    // umask. If it cannot be set, the rest of the test would say nothing.
    ASSERT_EQ(::chmod(key.c_str(), GetParam().mode), 0);
    ASSERT_EQ(::chmod(unlock.c_str(), GetParam().mode), 0);
    StationSecrets secrets = StationSecrets::fromBuild();
    // Each file has its own stream, so that one file's warning cannot pass for the other's.
    std::ostringstream keyWarnings;
    std::ostringstream unlockWarnings;
    secrets.loadKeyFile(key, keyWarnings);
    secrets.loadUnlockFile(unlock, unlockWarnings);
    // The values are checked before the warnings, in the warned cases too: the warning does not
    // stop a file from being used.
    EXPECT_EQ(secrets.key(), (StationSecrets::Key{1, 2, 3, 4}));
    EXPECT_EQ(secrets.unlockValue(), 7);
    if (GetParam().warned) {
        EXPECT_EQ(keyWarnings.str(), "tavo-station: warning: key file " + key +
                                         " can be read by other users; keep it private (chmod 600 " + key +
                                         ")\n");
        EXPECT_THAT(unlockWarnings.str(), HasSubstr("warning: unlock file " + unlock + " can be read"));
    } else {
        EXPECT_EQ(keyWarnings.str(), "");
        EXPECT_EQ(unlockWarnings.str(), "");
    }
}

// What counts is read permission for group or others, the bits 044. 0620 lets the group write but
// not read and gives no warning; 0640 and 0604 each set one of the two bits, 0644 both.
INSTANTIATE_TEST_SUITE_P(Modes, SecretFileAccess,
                         testing::Values(Access{0600, false}, Access{0400, false}, Access{0620, false},
                                         Access{0640, true}, Access{0604, true}, Access{0644, true}));

TEST(SecretFiles, TheWarningGoesToStandardErrorAndTheCommandRuns) {
    StationPeer peer;
    const std::string unlock = peer.writeFile("unlock", "0xC3\n");
    ASSERT_EQ(::chmod(unlock.c_str(), 0644), 0);
    stationtest::StationRun run({"--port", peer.port(), "--unlock-file", unlock, "unlock"});
    // The file's 0xC3 goes out as the one data byte of frame 11.
    EXPECT_EQ(peer.nextFrame(), tavotest::frame(11, {0xC3}));
    peer.send("NAK\n");
    // For unlock a NAK ends in success and "unlocked", while ping and source count the same reply
    // as refused.
    EXPECT_EQ(run.wait(), 0);
    // Standard output is compared whole, so the warning must not have gone there.
    EXPECT_EQ(run.out(), "unlocked\n");
    EXPECT_THAT(run.err(), HasSubstr("warning: unlock file " + unlock));
}

}  // namespace
