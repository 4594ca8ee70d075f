// The directory helpers on files of 2 GiB and more: on a 32-bit target they must use
// 64-bit file offsets, or stat refuses such files and they pass for missing.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "BrowsePath.h"
#include "TempFolder.h"

namespace {

namespace fs = std::filesystem;

// A folder of its own with one sparse file of 3 GiB (no disk space used), removed at
// the end.
class LargeFile : public testing::Test {
protected:
    void SetUp() override {
        // The 64-bit calls by name, so that the file is made whatever this file is
        // built with.
        const int fd = ::open(file.c_str(), O_CREAT | O_WRONLY | O_TRUNC | O_LARGEFILE, 0644);
        ASSERT_GE(fd, 0);
        const bool sized = ::ftruncate64(fd, off64_t{3} << 30) == 0;
        ::close(fd);
        if (!sized) GTEST_SKIP() << "this file system cannot hold a sparse 3 GiB file";
    }

    const tavotest::TempFolder folder{"tavo-large-file"};
    const fs::path dir = folder.path();
    const fs::path file = dir / "recording.ts";
};

TEST_F(LargeFile, IsARegularFile) {
    EXPECT_EQ(IsFile(file.c_str()), 1);
    EXPECT_EQ(IsDir(file.c_str()), 0);
}

TEST_F(LargeFile, IsListedByABrowseThatKeepsFiles) {
    std::vector<std::string> names;
    ASSERT_EQ(BrowsePath(dir.c_str(), &names, IsFile), 1);
    EXPECT_EQ(names, std::vector<std::string>{"recording.ts"});
}

}  // namespace
