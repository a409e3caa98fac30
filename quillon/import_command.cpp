// quillon import: the rows of an XML table-data file into the databases.
#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include "agent/log.h"
#include "datalayer/db/startup.h"
#include "datalayer/memstore/table_data.h"
#include "datalayer/persist/table_save.h"
#include "quillon/commands.hpp"
#include "quillon/data_directory.hpp"
#include "quillon/log_capture.hpp"

namespace fw::quillon {

namespace {

std::string RealPath(const std::string &path) {
    char resolved[PATH_MAX];
    return realpath(path.c_str(), resolved) != nullptr ? std::string(resolved) : std::string();
}

bool SameFile(const std::string &a, const std::string &b) {
    struct stat first;
    struct stat second;
    return stat(a.c_str(), &first) == 0 && stat(b.c_str(), &second) == 0 &&
           first.st_dev == second.st_dev && first.st_ino == second.st_ino;
}

// The data layer looks for its files in "../data/" beside the working
// directory before it looks under its root: a file there that is not the
// data directory's own would be read instead. The name of the first such
// file, or "".
std::string ShadowingFile(const DataDirectory &directory) {
    for (const char *name : kDataFiles) {
        std::string shadow = std::string("../data/") + name;
        if (access(shadow.c_str(), F_OK) == 0 && !SameFile(shadow, directory.File(name))) {
            return shadow;
        }
    }
    return {};
}

// A root directory for the data layer whose "data" is the data directory:
// a temporary directory holding a link to it, removed again at the end.
class LinkedRoot {
  public:
    ~LinkedRoot() {
        if (!path_.empty()) {
            unlink((path_ + "/data").c_str());
            rmdir(path_.c_str());
        }
    }

    bool Make(const std::string &dataDirectory) {
        const char *base = getenv("TMPDIR");
        std::string pattern =
            std::string(base != nullptr && *base != '\0' ? base : "/tmp") + "/quillon.XXXXXX";
        if (mkdtemp(pattern.data()) == nullptr) {
            return false;
        }
        path_ = pattern;
        return symlink(dataDirectory.c_str(), (path_ + "/data").c_str()) == 0;
    }

    const std::string &path() const { return path_; }

  private:
    std::string path_;
};

// The number of rows of every in-memory table, by name.
std::map<std::string, int32_t> RowCounts() {
    std::map<std::string, int32_t> counts;
    Vector *tables = GetTableDataList();
    for (VectorNode *node = tables != nullptr ? tables->head : nullptr; node != nullptr;
         node = node->next) {
        const auto *table = static_cast<const TableData *>(node->element);
        counts[table->name] = table->rowCount;
    }
    return counts;
}

struct Stored {
    std::string table;
    int32_t stored = 0;
    int32_t pending = 0;  // added, but not stored
};

// What the import added to each table, in table order: the rows after
// those it held before, stored when their flags say they came from the
// database.
std::vector<Stored> AddedRows(const std::map<std::string, int32_t> &before) {
    std::vector<Stored> added;
    Vector *tables = GetTableDataList();
    for (VectorNode *node = tables != nullptr ? tables->head : nullptr; node != nullptr;
         node = node->next) {
        const auto *table = static_cast<const TableData *>(node->element);
        auto known = before.find(table->name);
        int32_t skip = known != before.end() ? known->second : 0;
        Stored counts{table->name};
        int32_t index = 0;
        for (const RowObject *row = table->firstRow; row != nullptr; row = row->next, ++index) {
            if (index < skip) {
                continue;
            }
            ++((row->flags & ROW_NEW) != 0 ? counts.pending : counts.stored);
        }
        if (counts.stored + counts.pending > 0) {
            added.push_back(counts);
        }
    }
    return added;
}

std::string Rows(int32_t count) {
    return std::to_string(count) + (count == 1 ? " row" : " rows");
}

int Import(const DataDirectory &directory, const std::string &file, LogCapture &log,
           const Console &console) {
    std::map<std::string, int32_t> before = RowCounts();
    log.TakeErrors();
    int saved = SaveDataInXML(file.c_str());
    std::vector<std::string> errors = log.TakeErrors();
    int32_t stored = 0;
    int32_t pending = 0;
    std::vector<Stored> added = AddedRows(before);
    for (const Stored &table : added) {
        fprintf(console.out, "%s: %s stored%s\n", table.table.c_str(), Rows(table.stored).c_str(),
                table.pending > 0 ? (", " + Rows(table.pending) + " not stored").c_str() : "");
        stored += table.stored;
        pending += table.pending;
    }
    fprintf(console.out, "%s: %s stored into %zu table%s of %s\n", file.c_str(),
            Rows(stored).c_str(), added.size(), added.size() == 1 ? "" : "s",
            directory.path().c_str());
    for (const std::string &error : errors) {
        console.Error(error);
    }
    if (saved != 1 || pending > 0) {
        console.Error(added.empty() ? "nothing was imported from " + file
                                    : "not every row of " + file + " was stored");
        return kExitFailure;
    }
    return kExitSuccess;
}

}  // namespace

int RunImport(const Invocation &invocation, const Console &console) {
    DataDirectory directory(invocation.positionals[0]);
    const std::string &file = invocation.positionals[1];
    if (access(file.c_str(), R_OK) != 0) {
        console.Error(file + ": cannot be read");
        return kExitFailure;
    }
    std::string shadow = ShadowingFile(directory);
    if (!shadow.empty()) {
        console.Error("the data layer would read " + shadow +
                      " (beside the working directory) instead of the file of " + directory.path() +
                      ": run quillon from another directory");
        return kExitFailure;
    }
    LinkedRoot root;
    LogCapture log;
    if (!root.Make(RealPath(directory.path())) || !log.Install()) {
        console.Error("cannot prepare the data layer's start in a temporary directory");
        return kExitFailure;
    }
    if (InitQuillon(root.path().c_str()) != 1) {
        console.Error("the data layer cannot start on " + directory.path() + ": " +
                      JoinMessages(log.TakeErrors()));
        DeInitQuillon();
        return kExitFailure;
    }
    // The start-up sets the level of its own defaults; the errors suffice.
    SetLogLevel(2);
    int status = Import(directory, file, log, console);
    DeInitQuillon();
    return status;
}

}  // namespace fw::quillon
