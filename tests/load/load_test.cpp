// Many processes on one database at once: eight load_worker processes start
// the data layer together on a database that has none of its tables yet,
// each from a data directory of its own, and for a few rounds add, change
// and delete rows of their own in shared tables and in a table each has to
// itself, draw sequence numbers, save, and read back. Afterwards the
// database must hold exactly the rows the workers' records say their saves
// stored, no number may have been handed out twice, and no save may have
// reported success while a row of it still waited.
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <iterator>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/datalayer/db/db_test_support.hpp"
#include "tests/datalayer/persist/persist_site.hpp"
#include "tests/support/test_support.hpp"

// The process environment, handed unchanged to each spawned worker by posix_spawn.
extern char **environ;

namespace {

using fw::test::Engine;
using fw::test::QuillonSite;
using fw::test::ReadFile;
using fw::test::ResetLog;
using fw::test::SplitLines;
using fw::test::WriteFile;

// The path of the worker program, given to the build by the FW_LOAD_WORKER macro.
const std::string kWorker = FW_LOAD_WORKER;
// kProcesses sets how many workers are spawned, and so how many LOAD_NOTES tables each dictionary
// declares; kRounds is passed to each worker as an argument.
constexpr int kProcesses = 8;
constexpr int kRounds = 6;
// Far beyond what the rounds take even under the sanitizers on a busy
// machine: a worker still running then is stuck, and is killed.
constexpr auto kDeadline = std::chrono::seconds(240);

// Any text in more goes inside the column element after its data type. For example,
// Column("ROUNDS", "INTEGER") gives <column name="ROUNDS"><data-type>INTEGER</data-type></column>.
std::string Column(const std::string &name, const std::string &type, const std::string &more = "") {
    return "<column name=\"" + name + "\"><data-type>" + type + "</data-type>" + more + "</column>";
}

// A column that may not be null and whose values are drawn from the named sequence.
std::string Generated(const std::string &sequence) {
    return "<nullable>false</nullable><uniquevalue-generation><generator-name>" + sequence +
           "</generator-name></uniquevalue-generation>";
}

// A table element whose primary key is the single column key.
std::string Table(const std::string &name, const std::string &columns, const std::string &key) {
    return "<table name=\"" + name + "\"><columns>" + columns +
           "</columns><primary-key><primary-key-column>" + key +
           "</primary-key-column></primary-key></table>\n";
}

// The shared tables LOAD_ITEMS and LOAD_TALLY, and LOAD_NOTES_1 to
// LOAD_NOTES_<processes>, one for each worker, all numbered by NOTE_SEQ.
std::string Dictionary(int processes) {
    std::string xml = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<data-dictionary>\n";
    xml += Table("LOAD_ITEMS",
                 Column("ITEM_ID", "INTEGER", Generated("ITEM_SEQ")) +
                     Column("OWNER_NO", "INTEGER", "<nullable>false</nullable>") +
                     Column("LABEL", "CHAR", "<max-size>60</max-size>") +
                     Column("REVISION", "INTEGER"),
                 "ITEM_ID");
    xml += Table("LOAD_TALLY",
                 Column("TALLY_NO", "INTEGER", "<nullable>false</nullable>") +
                     Column("ROUNDS", "INTEGER") + Column("ADDED", "INTEGER") +
                     Column("CHANGED", "INTEGER") + Column("DELETED", "INTEGER"),
                 "TALLY_NO");
    // Every worker's dictionary declares all the note tables, although each worker loads only its
    // own, as loadtablelist.txt below says.
    for (int p = 1; p <= processes; ++p) {
        xml += Table("LOAD_NOTES_" + std::to_string(p),
                     Column("NOTE_ID", "INTEGER", Generated("NOTE_SEQ")) +
                         Column("BODY", "CHAR", "<max-size>80</max-size>"),
                     "NOTE_ID");
    }
    return xml + "</data-dictionary>\n";
}

// The rows a new database starts with: stored once, by whichever worker
// created the tables.
const char kDefaultRows[] =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<defaultdata>\n"
    "<LOAD_TALLY TALLY_NO=\"0\" ROUNDS=\"0\" ADDED=\"0\" CHANGED=\"0\" DELETED=\"0\"/>\n"
    "<LOAD_ITEMS ITEM_ID=\"LOAD_ITEMS:ITEM_ID:1\" OWNER_NO=\"0\" LABEL=\"site\" REVISION=\"0\"/>\n"
    "</defaultdata>\n";
// The default tally row as the database returns it, its five columns joined by '|'. It seeds the
// expected tallies, because no worker records it.
const char kDefaultTally[] = "0|0|0|0|0";

// What one worker's record says.
struct Record {
    bool done = false;
    std::vector<std::string> mismatches;
    std::vector<std::string> falseReports;           // saves whose result disagrees with their rows
    std::map<std::string, std::vector<long>> draws;  // by sequence
    std::map<std::string, std::multiset<std::string>> rows;  // by table
    // saves counts every "save" line; failedSaves counts those whose result is anything other than
    // 1.
    int saves = 0;
    int failedSaves = 0;
    // The result of each "restart" line; the test expects every one to be 1.
    std::vector<int> restarts;
};

// Each line is a kind word followed by its fields. For example, "draw NOTE_SEQ 17" adds 17 to
// NOTE_SEQ's draws, and "row LOAD_TALLY 3|6|..." adds that row to the table's rows. Lines of any
// other kind are ignored.
Record ReadRecord(const std::string &path) {
    Record record;
    for (const std::string &line : SplitLines(ReadFile(path))) {
        std::istringstream in(line);
        std::string kind;
        in >> kind;
        // The line after the kind and one space. It is empty for a line that holds only its kind,
        // such as "done".
        std::string rest = line.size() > kind.size() ? line.substr(kind.size() + 1) : "";
        if (kind == "draw") {
            std::string sequence;
            long number = 0;
            in >> sequence >> number;
            record.draws[sequence].push_back(number);
        } else if (kind == "save") {
            std::string table;
            int result = 0;
            int pending = 0;
            in >> table >> result >> pending;
            ++record.saves;
            record.failedSaves += result == 1 ? 0 : 1;
            // A result of 1 must come with no rows pending, and any other result with some rows
            // pending. For example, "save LOAD_ITEMS 1 3" and "save LOAD_ITEMS 0 0" are both kept
            // as false reports.
            if ((result == 1) != (pending == 0)) {
                record.falseReports.push_back(line);
            }
        } else if (kind == "mismatch") {
            record.mismatches.push_back(rest);
        } else if (kind == "restart") {
            int result = 0;
            in >> result;
            record.restarts.push_back(result);
        } else if (kind == "row") {
            // The table is the text up to the first space; the row's values are everything after
            // it.
            std::string table = rest.substr(0, rest.find(' '));
            record.rows[table].insert(rest.substr(table.size() + 1));
        } else if (kind == "done") {
            record.done = true;
        }
    }
    return record;
}

// The lines of one side that the other lacks, as many times as they are
// missing.
std::vector<std::string> Missing(const std::multiset<std::string> &from,
                                 const std::multiset<std::string> &in) {
    // On multisets set_difference counts copies. A line held three times in from and once in in
    // gives two missing copies, so duplicated or lost rows are caught as well as absent ones.
    std::vector<std::string> missing;
    std::set_difference(from.begin(), from.end(), in.begin(), in.end(),
                        std::back_inserter(missing));
    return missing;
}

// At most the first 20 lines are shown, each on its own indented line, followed by "..." when
// there are more.
std::string Joined(const std::vector<std::string> &lines) {
    std::string text;
    for (size_t i = 0; i < lines.size() && i < 20; ++i) {
        text += "\n  " + lines[i];
    }
    return lines.size() > 20 ? text + "\n  ..." : text;
}

class LoadTest : public testing::TestWithParam<Engine> {
  protected:
    // Only the log is reset here: the data layer runs in the workers, and this process never
    // starts it.
    void TearDown() override { ResetLog(); }

    // Each worker's own directory under the site root: p1 to p8.
    std::string Root(int process) const { return site_.root() + "/p" + std::to_string(process); }

    // The data layer's connection text for the database.
    std::string ConnectionText() const {
        // On SQLite every worker opens the file test.db in the site root, with a Timeout option
        // appended to the connection text.
        if (site_.IsSqlite()) {
            return fw::test::SqliteConnectionText(GetParam(), site_.root() + "/test.db",
                                                  ";Timeout=60000");
        }
        return site_.connectionString();
    }

    void MakeDataDirectory(int process) {
        // Each worker gets its own data directory, but every one maps all the tables to the same
        // connection "main", so all the workers share one database.
        std::string data = Root(process) + "/data/";
        std::filesystem::create_directories(data);
        std::filesystem::create_directories(Root(process) + "/run");
        WriteFile(data + "datadictionary.txt", "load.xml\n");
        WriteFile(data + "load.xml", Dictionary(kProcesses));
        std::string map = "LOAD_ITEMS main\nLOAD_TALLY main\n";
        for (int p = 1; p <= kProcesses; ++p) {
            map += "LOAD_NOTES_" + std::to_string(p) + " main\n";
        }
        WriteFile(data + "dsn_table_map.txt", map);
        // A worker loads the two shared tables and only the note table that bears its own number.
        WriteFile(data + "loadtablelist.txt",
                  "LOAD_ITEMS\nLOAD_TALLY\nLOAD_NOTES_" + std::to_string(process) + "\n");
        WriteFile(data + "defaultdata.txt", "defaults.xml\n");
        WriteFile(data + "defaults.xml", kDefaultRows);
        // One connection, "main", using the engine's provider and database type with the text from
        // ConnectionText.
        WriteFile(data + "connparams.txt",
                  std::string("localhost 0 load tester NULL 0 main ") + GetParam().providerName +
                      " " + GetParam().databaseType + " YES " + ConnectionText() + "\n");
    }

    // Starts every worker at once and waits for them all: their exit
    // statuses, -1 for one that had to be killed at the deadline.
    std::vector<int> RunWorkers() {
        std::vector<pid_t> pids;
        const std::string rounds = std::to_string(kRounds);
        for (int p = 1; p <= kProcesses; ++p) {
            std::string root = Root(p);
            std::string number = std::to_string(p);
            const char *argv[] = {kWorker.c_str(), root.c_str(), number.c_str(), rounds.c_str(),
                                  nullptr};
            pid_t pid = 0;
            // Each worker gets its root, its number and the round count as arguments.
            EXPECT_EQ(0, posix_spawn(&pid, kWorker.c_str(), nullptr, nullptr,
                                     const_cast<char **>(argv), environ));
            pids.push_back(pid);
        }
        std::vector<int> statuses(pids.size(), -1);
        // One deadline, counted from when the last worker was spawned, covers all the workers
        // together.
        auto deadline = std::chrono::steady_clock::now() + kDeadline;
        // Workers are waited for in order, polling every 20 ms with WNOHANG. A worker that has
        // already exited keeps its real status, while one still running after the deadline is
        // killed and gets -1.
        for (size_t i = 0; i < pids.size(); ++i) {
            int status = 0;
            while (pids[i] > 0 && waitpid(pids[i], &status, WNOHANG) == 0) {
                if (std::chrono::steady_clock::now() > deadline) {
                    kill(pids[i], SIGKILL);
                    // The blocking wait reaps the killed worker, so no zombie process is left
                    // behind.
                    waitpid(pids[i], &status, 0);
                    status = -1;
                    break;
                }
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
            }
            statuses[i] = status;
        }
        return statuses;
    }

    // The database's rows of table, each as its values joined by '|'.
    std::multiset<std::string> Stored(const std::string &table) {
        // Every row of the table, read on the test's own connection and joined by '|', matching
        // the form of the workers' row lines.
        std::vector<std::string> rows = site_.raw().Rows("select * from " + table);
        return std::multiset<std::string>(rows.begin(), rows.end());
    }

    void ExpectSame(const std::string &what, const std::multiset<std::string> &recorded,
                    const std::multiset<std::string> &stored) {
        // lost holds what the saves recorded but the database lacks; extra holds the reverse. Each
        // is counted copy by copy.
        std::vector<std::string> lost = Missing(recorded, stored);
        std::vector<std::string> extra = Missing(stored, recorded);
        EXPECT_TRUE(lost.empty()) << what << ": saves reported these stored, the database lacks "
                                  << "them:" << Joined(lost);
        EXPECT_TRUE(extra.empty())
            << what << ": the database holds rows no save reported:" << Joined(extra);
    }

    QuillonSite site_{GetParam()};
};

TEST_P(LoadTest, ProcessesSharingADatabaseLoseNothingAndNeverShareANumber) {
    ASSERT_TRUE(site_.Create());
    for (int p = 1; p <= kProcesses; ++p) {
        MakeDataDirectory(p);
    }
    auto started = std::chrono::steady_clock::now();
    // The run is timed only for the summary printed at the end.
    std::vector<int> statuses = RunWorkers();
    double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();

    std::vector<Record> records;
    for (int p = 1; p <= kProcesses; ++p) {
        std::string log = ReadFile(Root(p) + "/logs/quillon.log");
        int status = statuses[p - 1];
        // A worker passes only if it was not killed, exited normally and returned 0. A failure
        // shows the last 8000 characters of its log.
        EXPECT_TRUE(status != -1 && WIFEXITED(status) && WEXITSTATUS(status) == 0)
            << "worker " << p << " status " << status << "\n"
            << log.substr(log.size() > 8000 ? log.size() - 8000 : 0);
        records.push_back(ReadRecord(Root(p) + "/record.txt"));
        const Record &record = records.back();
        EXPECT_TRUE(record.done) << "worker " << p << " did not finish its record";
        EXPECT_TRUE(record.mismatches.empty())
            << "worker " << p
            << " read back what its saves did not report:" << Joined(record.mismatches);
        EXPECT_TRUE(record.falseReports.empty())
            << "worker " << p << ": saves whose result disagrees with their rows (table, "
            << "result, rows still waiting):" << Joined(record.falseReports);
        for (int restarted : record.restarts) {
            EXPECT_EQ(1, restarted) << "worker " << p << " could not start again\n" << log;
        }
    }

    // Every number once, over all workers.
    std::map<std::string, size_t> drawn;
    // Draws are pooled over all the workers for each sequence. Any number drawn more than once, or
    // below 1, is reported, for example as "5 x2".
    for (const char *sequence : {"ITEM_SEQ", "NOTE_SEQ"}) {
        std::map<long, int> seen;
        for (const Record &record : records) {
            auto numbers = record.draws.find(sequence);
            for (long number :
                 numbers != record.draws.end() ? numbers->second : std::vector<long>{}) {
                ++seen[number];
                ++drawn[sequence];
            }
        }
        std::vector<std::string> twice;
        for (const auto &[number, count] : seen) {
            if (count > 1 || number < 1) {
                twice.push_back(std::to_string(number) + " x" + std::to_string(count));
            }
        }
        EXPECT_TRUE(twice.empty()) << sequence << " handed out:" << Joined(twice);
    }

    // The database holds what the saves reported, and nothing else.
    std::multiset<std::string> items;
    // The expected tallies start with the default row. The expected items do not, because the
    // default item is filtered out of the stored rows below.
    std::multiset<std::string> tallies = {kDefaultTally};
    for (const Record &record : records) {
        for (const auto &[table, rows] : record.rows) {
            // Note rows are left out here; each worker's notes are checked against its own table
            // further down.
            if (table == "LOAD_ITEMS" || table == "LOAD_TALLY") {
                (table == "LOAD_ITEMS" ? items : tallies).insert(rows.begin(), rows.end());
            }
        }
    }
    std::multiset<std::string> storedItems;
    int siteItems = 0;
    for (const std::string &row : Stored("LOAD_ITEMS")) {
        // The default item is recognised by OWNER_NO 0, LABEL "site" and REVISION 0 following its
        // identifier. It is counted apart, and must be stored exactly once.
        bool site = row.find("|0|site|0") != std::string::npos;
        siteItems += site ? 1 : 0;
        if (!site) {
            storedItems.insert(row);
        }
    }
    EXPECT_EQ(1, siteItems) << "the default item is stored once";
    ExpectSame("LOAD_ITEMS", items, storedItems);
    std::multiset<std::string> storedTallies = Stored("LOAD_TALLY");
    ExpectSame("LOAD_TALLY", tallies, storedTallies);
    size_t notes = 0;
    for (int p = 1; p <= kProcesses; ++p) {
        std::string table = "LOAD_NOTES_" + std::to_string(p);
        // A worker with no recorded rows for its table expects that table to be empty.
        auto recorded = records[p - 1].rows.find(table);
        std::multiset<std::string> stored = Stored(table);
        notes += stored.size();
        ExpectSame(
            table,
            recorded != records[p - 1].rows.end() ? recorded->second : std::multiset<std::string>{},
            stored);
    }

    // These totals are used only in the summary line.
    int saves = 0;
    int failedSaves = 0;
    for (const Record &record : records) {
        saves += record.saves;
        failedSaves += record.failedSaves;
    }
    // The LOAD_ITEMS count adds the default item back to the rows that were compared.
    printf(
        "load test on %s: %d processes, %d rounds, %.1f s; rows stored: LOAD_ITEMS %zu, "
        "LOAD_TALLY %zu, LOAD_NOTES_1..%d %zu; numbers drawn: ITEM_SEQ %zu, NOTE_SEQ %zu; "
        "saves %d (%d reported failure)\n",
        GetParam().name, kProcesses, kRounds, seconds, storedItems.size() + siteItems,
        storedTallies.size(), kProcesses, notes, drawn["ITEM_SEQ"], drawn["NOTE_SEQ"], saves,
        failedSaves);
}

// Both SQLite variants run alongside the two servers, so the same checks cover file locking as
// well as server concurrency.
INSTANTIATE_TEST_SUITE_P(Engines, LoadTest,
                         testing::Values(fw::test::kPostgres, fw::test::kMariaDb,
                                         fw::test::kSqliteNative, fw::test::kSqlite),
                         [](const testing::TestParamInfo<Engine> &info) {
                             return std::string(info.param.name);
                         });

}  // namespace
