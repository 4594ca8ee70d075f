#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

#include "DefaultStorePath.h"
#include "ResultsStore.h"
#include "TempFolder.h"

namespace {

using testing::HasSubstr;

// An environment variable of this process set for as long as it lives.
class Variable {
public:
    Variable(const char* name, const std::string& value) : name_(name) {
        if (const char* before = std::getenv(name)) previous_ = before;
        ::setenv(name, value.c_str(), 1);
    }
    ~Variable() {
        if (previous_) {
            ::setenv(name_, previous_->c_str(), 1);
        } else {
            ::unsetenv(name_);
        }
    }
    Variable(const Variable&) = delete;
    Variable& operator=(const Variable&) = delete;

private:
    const char* name_;
    std::optional<std::string> previous_;
};

void write(const std::string& path, const std::string& text) {
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    std::ofstream(path) << text;
}

// A user's data folder and a system configuration folder, both empty at first.
class DefaultStore : public testing::Test {
protected:
    tavotest::TempFolder folder{"tavo-default-store"};
    const std::string own = folder / "data/tavo-station/results.db";
    const std::string systemFile = folder / "etc/store";
    const std::string plant = "sqlite:" + (folder / "plant.db");
    Variable data{"XDG_DATA_HOME", folder / "data"};
    Variable config{"TAVO_STATION_CONFIG_DIR", folder / "etc"};
};

TEST_F(DefaultStore, WithNeitherTheUsersOwnIsMade) {
    EXPECT_EQ(defaultStoreUrl(), "sqlite:" + own);
    EXPECT_TRUE(std::filesystem::is_directory(folder / "data/tavo-station"));
    EXPECT_EQ(defaultStorePath(), own);
}

TEST_F(DefaultStore, TheSystemFileServesAUserWithoutAStore) {
    write(systemFile, "# the plant's store\n\n  " + plant + "  \n");
    EXPECT_EQ(defaultStoreUrl(), plant);
    EXPECT_EQ(defaultStorePath(), folder / "plant.db");
    EXPECT_FALSE(std::filesystem::exists(folder / "data/tavo-station"));
}

TEST_F(DefaultStore, TheUsersOwnStoreComesFirst) {
    write(systemFile, plant + "\n");
    write(own, "");
    EXPECT_EQ(defaultStoreUrl(), "sqlite:" + own);
}

TEST_F(DefaultStore, AServerStoreHasNoSqlitePath) {
    write(systemFile, "postgresql://db.plant/results\n");
    EXPECT_EQ(defaultStoreUrl(), "postgresql://db.plant/results");
    EXPECT_EQ(defaultStorePath(), "");
}

TEST_F(DefaultStore, ASystemFileTheStationCannotUseIsAnErrorNamingIt) {
    struct Case {
        std::string text;
        std::string says;
    };
    for (const Case& bad : {Case{"# nothing but a comment\n", "names no results store"},
                            Case{"mysql://db.plant/results\n", "mysql://"},
                            Case{"postgresql://line:secret@db.plant/results\n", "password"}}) {
        write(systemFile, bad.text);
        try {
            defaultStoreUrl();
            ADD_FAILURE() << bad.text << " was taken";
        } catch (const StoreError& error) {
            EXPECT_THAT(error.what(), HasSubstr(systemFile)) << bad.text;
            EXPECT_THAT(error.what(), HasSubstr(bad.says)) << bad.text;
            EXPECT_THAT(error.what(), testing::Not(HasSubstr("secret"))) << bad.text;
        }
    }
}

TEST_F(DefaultStore, WithoutAHomeOnlyTheSystemFileServes) {
    const Variable noData("XDG_DATA_HOME", "");
    const Variable noHome("HOME", "");
    EXPECT_THROW(defaultStoreUrl(), StoreError);
    write(systemFile, plant + "\n");
    EXPECT_EQ(defaultStoreUrl(), plant);
}

}  // namespace
