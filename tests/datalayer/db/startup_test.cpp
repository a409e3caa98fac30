// The data layer's start-up up to its first connection, and its shut-down:
// the steps that fail on missing or empty configuration, the dialect the
// first connection chooses, and starting again. (Start-ups on real
// databases are in tests/datalayer/persist.)
#include "datalayer/db/startup.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <climits>
#include <filesystem>
#include <string>

#include "datalayer/db/data_source_map.h"
#include "tests/support/test_support.hpp"

namespace {

using fw::test::ReadFile;
using fw::test::ResetLog;
using fw::test::TempDir;
using fw::test::WriteFile;

// A connection that cannot be made: the start-up stops at the connections.
const char kUnreachable[] = "Driver=/nonexistent/driver.so;Database=x";

// Each test gets its own temporary directory. The directory holds data/, with copies of the
// example dictionary and data-source files, and run/, which is the working directory. Only
// connparams.txt is written by the tests themselves, so every other input of the start-up comes
// from the examples.
class StartupTest : public ::testing::Test {
  protected:
    void SetUp() override {
        std::filesystem::create_directories(dir_.File("data"));
        std::filesystem::create_directories(dir_.File("run"));
        for (const char *name :
             {"datadictionary.txt", "customers.xml", "orders.xml", "dsn_table_map.txt"}) {
            // copy_file throws if the target already exists; that cannot happen here because the
            // fixture, and so its TempDir, is made anew for each test.
            std::filesystem::copy_file(std::string(FW_EXAMPLES_DATA) + "/" + name, Data(name));
        }
        // The working directory is saved before changing to run/. Relative paths the start-up
        // resolves then land inside the temporary directory, and TearDown changes back to the
        // saved one.
        char here[PATH_MAX];
        ASSERT_NE(nullptr, getcwd(here, sizeof here));
        saved_ = here;
        ASSERT_EQ(0, chdir(dir_.File("run").c_str()));
    }
    void TearDown() override {
        // Shutting down here keeps a failed assertion from leaving the data layer started when the
        // next test begins.
        DeInitQuillon();
        ResetLog();
        EXPECT_EQ(0, chdir(saved_.c_str()));
    }

    std::string Data(const std::string &name) const { return dir_.File("data/" + name); }
    void Connections(const std::string &lines) { WriteFile(Data("connparams.txt"), lines); }
    // InitQuillon gets the temporary directory as its root. Every start-up in these tests is
    // expected to return 0, so each outcome is told apart by the log records instead.
    int Start() { return InitQuillon(dir_.path().c_str()); }
    // The whole log is read on each call. A message therefore also matches if an earlier start-up
    // in the same test wrote it.
    bool Logged(const std::string &text) const {
        return ReadFile(dir_.File("logs/quillon.log")).find(text) != std::string::npos;
    }

    TempDir dir_;
    std::string saved_;
};

TEST_F(StartupTest, MissingConfigurationFailsItsStep) {
    struct Case {
        const char *removed;
        const char *connections;
        const char *message;
    };
    // Each case breaks a different step. A null connections field writes no connparams.txt at all,
    // so that file is absent. "# no connection" writes a file that has only a comment and so
    // yields no data-source entries. The empty string writes an empty file in the cases that fail
    // earlier.
    const Case cases[] = {
        {"datadictionary.txt", "", "LoadAllDataDictFiles failed.\n"},
        {"dsn_table_map.txt", "", "LoadDataSourceMapEntryFromFile failed.\n"},
        {nullptr, nullptr, "LoadConnParamsEntryFromFile failed.\n"},
        {nullptr, "# no connection\n", "No entires in data source vector. InitQuillon failed.\n"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.message);
        if (c.removed != nullptr) {
            // Renaming instead of deleting keeps the file, so it can be put back before the next
            // case of the same loop.
            std::filesystem::rename(Data(c.removed), Data(std::string(c.removed) + ".away"));
        }
        if (c.connections != nullptr) {
            Connections(c.connections);
        }
        EXPECT_EQ(0, Start());
        EXPECT_TRUE(Logged(c.message));
        // The shut-down after each case lets the next case start from a stopped data layer.
        DeInitQuillon();
        if (c.removed != nullptr) {
            std::filesystem::rename(Data(std::string(c.removed) + ".away"), Data(c.removed));
        }
        // Removing connparams.txt makes the next case begin without a connection file unless it
        // writes one.
        std::filesystem::remove(Data("connparams.txt"));
    }
}

TEST_F(StartupTest, TheFirstConnectionChoosesHowDialectsAreFound) {
    struct Case {
        const char *type;
        const char *useString;
        uint8_t mapValid;
    };
    // A connection string chooses as a data source does; a type that names
    // no dialect leaves every table on MYSQL.
    const Case cases[] = {
        {"sqlite", "YES", 1},
        {"PGSQL", "NO", 1},
        {"ORACLE", "YES", 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.type);
        // One connection line is written. The type and use-string fields come just before the
        // connection string, which names a driver that does not exist, so the start-up stops at
        // EstablishDBConnections.
        Connections(std::string("localhost 0 dsn user NULL 0 main ODBC ") + c.type + " " +
                    c.useString + " " + kUnreachable + "\n");
        EXPECT_EQ(0, Start());
        EXPECT_TRUE(Logged("EstablishDBConnections failed.\n"));
        // The map's validity is already decided when the connections fail, so it can be read after
        // a start-up that stopped there. The lower-case "sqlite" still counts as naming a dialect.
        EXPECT_EQ(c.mapValid, IsDSNMapValid());
        EXPECT_EQ(0, GetDialectIndex());
        DeInitQuillon();
        EXPECT_EQ(0, IsDSNMapValid()) << "the shut-down forgets the choice";
    }
}

TEST_F(StartupTest, AStartedDataLayerIsNotStartedTwice) {
    Connections(std::string("localhost 0 dsn user NULL 0 main ODBC SQLITE YES ") + kUnreachable +
                "\n");
    EXPECT_EQ(0, Start());
    // A second start-up while the data layer is started is refused with a log record and still
    // returns 0.
    EXPECT_EQ(0, Start()) << "refused until the shut-down";
    EXPECT_TRUE(Logged("InitQuillon : the data layer is started already"));
    DeInitQuillon();
    // A shut-down on an already stopped data layer is tolerated.
    DeInitQuillon();
    // After the shut-down, InitQuillon runs its steps again until it reaches the unreachable
    // connection.
    EXPECT_EQ(0, Start());
    EXPECT_TRUE(Logged("EstablishDBConnections failed.\n")) << "started again, as far as it goes";
}

}  // namespace
