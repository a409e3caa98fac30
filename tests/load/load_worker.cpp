// load_worker: one of the processes of the load test. It starts the data
// layer on ROOT (working in ROOT/run) as process NUMBER and, for ROUNDS
// rounds, adds, changes and deletes rows of its own in the shared tables
// LOAD_ITEMS (its rows carry OWNER_NO = NUMBER) and LOAD_TALLY (its one row
// is TALLY_NO = NUMBER) and in its own table LOAD_NOTES_<NUMBER>, draws
// numbers from the sequences ITEM_SEQ and NOTE_SEQ, saves every table,
// reloads them and compares its rows with what the saves reported. Halfway
// it stops the data layer and starts it again.
//
//   load_worker ROOT NUMBER ROUNDS
//
// It writes ROOT/record.txt as it goes, one fact a line:
//   draw SEQUENCE N           a number handed to it
//   save TABLE RESULT PENDING what SaveTable returned, and how many of its
//                             rows still waited for the database afterwards
//   mismatch TABLE TEXT       after a reload, a row of its own that is not
//                             what the saves reported (TEXT says how)
//   restart RESULT            InitQuillon's result when started again
//   row TABLE VALUES          at the end, each row of its own that the
//                             saves reported stored, its values joined by '|'
//   done                      the record is complete
// A save reported a row stored when the row's flags became ROW_FROM_DB
// (inserted or updated), or the row left memory (deleted).
//
// Exits 0 with a complete record, 2 when the data layer does not start, 3
// when an in-memory call refuses its row, 4 when the record cannot be
// written.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "datalayer/db/sequence_generator.h"
#include "datalayer/db/startup.h"
#include "datalayer/dictionary/table_registry.h"
#include "datalayer/memstore/table_data.h"
#include "datalayer/persist/table_load.h"
#include "datalayer/persist/table_save.h"
#include "tests/datalayer/persist/table_rows.hpp"

namespace {

using fw::test::NewRow;
using fw::test::Set;
using fw::test::TextOf;

constexpr int kItemsPerRound = 12;
constexpr int kNotesPerRound = 4;
// Numbers drawn and never used, per sequence and round: with the rows, each
// process runs through more than one batch of a sequence.
constexpr int kSpareDraws = 110;
// Saves tried at the end for rows still waiting.
constexpr int kFinalSaves = 5;

// Key (the first column's text) to the row's values joined by '|'.
using RowTexts = std::map<std::string, std::string>;

class Worker {
  public:
    Worker(std::string root, int number, FILE *record)
        : root_(std::move(root)),
          own_(std::to_string(number)),
          notes_("LOAD_NOTES_" + own_),
          record_(record) {}

    bool Start() { return InitQuillon(root_.c_str()) == 1; }

    bool Round(int round) {
        bool ok = ChangeItems(round) && ChangeTally(round) && ChangeNotes(round) && DrawSpares();
        SaveAll();
        if (Pending() == 0) {
            Reload();
        }
        return ok;
    }

    // Rows still waiting for the database are dropped with the tables.
    bool Restart() {
        DeInitQuillon();
        int started = InitQuillon(root_.c_str());
        fprintf(record_, "restart %d\n", started);
        if (started == 1) {
            Reload();
        }
        return started == 1;
    }

    void Finish() {
        for (int attempt = 0; attempt < kFinalSaves && Pending() != 0; ++attempt) {
            SaveAll();
        }
        if (Pending() == 0) {
            Reload();
        }
        for (const auto &[table, rows] : stored_) {
            for (const auto &[key, text] : rows) {
                fprintf(record_, "row %s %s\n", table.c_str(), text.c_str());
            }
        }
        fprintf(record_, "done\n");
        DeInitQuillon();
    }

  private:
    std::vector<std::string> Tables() const { return {"LOAD_TALLY", "LOAD_ITEMS", notes_}; }

    bool IsOwn(const std::string &table, const RowObject *row) const {
        if (table == "LOAD_ITEMS") {
            return TextOf("LOAD_ITEMS", row, "OWNER_NO") == own_;
        }
        if (table == "LOAD_TALLY") {
            return TextOf("LOAD_TALLY", row, "TALLY_NO") == own_;
        }
        return table == notes_;
    }

    static std::string RowText(const std::string &table, const RowObject *row) {
        std::string text;
        const TableDefn *definition = GetTableDefn(table.c_str());
        for (const VectorNode *node = definition->columnVect->head; node != nullptr;
             node = node->next) {
            const char *column = static_cast<const ColumnDefn *>(node->element)->columnName;
            text += (text.empty() ? "" : "|") + TextOf(table.c_str(), row, column);
        }
        return text;
    }

    static std::string KeyOf(const std::string &table, const RowObject *row) {
        const TableDefn *definition = GetTableDefn(table.c_str());
        const char *column =
            static_cast<const ColumnDefn *>(definition->columnVect->head->element)->columnName;
        return TextOf(table.c_str(), row, column);
    }

    // The rows of its own in memory whose flags are as wanted.
    std::vector<RowObject *> OwnRows(const std::string &table, bool pendingOnly,
                                     bool storedOnly) const {
        std::vector<RowObject *> rows;
        TableData *data = GetTableDataByName(table.c_str());
        for (RowObject *row = data != nullptr ? data->firstRow : nullptr; row != nullptr;
             row = row->next) {
            bool stored = row->flags == ROW_FROM_DB;
            if (IsOwn(table, row) && (!pendingOnly || !stored) && (!storedOnly || stored)) {
                rows.push_back(row);
            }
        }
        return rows;
    }

    int Pending() const {
        int pending = 0;
        for (const std::string &table : Tables()) {
            pending += static_cast<int>(OwnRows(table, true, false).size());
        }
        return pending;
    }

    // Adds a row and records the number its generated key drew.
    RowObject *Add(const char *table, const fw::test::Texts &texts, const char *sequence) {
        RowObject *row = NewRow(table, texts);
        if (AddNewRow(table, row) != 1) {
            FreeRowObject(row, GetTableDefn(table)->columnVect->count);
            return nullptr;
        }
        if (sequence != nullptr) {
            fprintf(record_, "draw %s %s\n", sequence, KeyOf(table, row).c_str());
        }
        return row;
    }

    bool ChangeItems(int round) {
        std::vector<RowObject *> stored = OwnRows("LOAD_ITEMS", false, true);
        RowObject *added = nullptr;
        for (int i = 0; i < kItemsPerRound; ++i) {
            std::string label =
                "p" + own_ + " r" + std::to_string(round) + " #" + std::to_string(i) + " it's";
            added = Add("LOAD_ITEMS", {{"OWNER_NO", own_}, {"LABEL", label}, {"REVISION", "0"}},
                        "ITEM_SEQ");
            if (added == nullptr) {
                return false;
            }
            ++added_;
        }
        // A row made and dropped before any save never reaches the database.
        if (DeleteRowObject("LOAD_ITEMS", added) != 1) {
            return false;
        }
        --added_;
        for (RowObject *row : stored) {
            int id = std::stoi(KeyOf("LOAD_ITEMS", row));
            if ((id + round) % 2 == 0) {
                int revision = std::stoi(TextOf("LOAD_ITEMS", row, "REVISION")) + 1;
                if (!Set("LOAD_ITEMS", row, "REVISION", std::to_string(revision)) ||
                    !Set("LOAD_ITEMS", row, "LABEL",
                         "p" + own_ + " changed in r" + std::to_string(round))) {
                    return false;
                }
                ++changed_;
            }
            if ((id + round) % 5 == 0) {
                if (DeleteRowObject("LOAD_ITEMS", row) != 1) {
                    return false;
                }
                ++deleted_;
            }
        }
        return true;
    }

    bool ChangeTally(int round) {
        const std::map<std::string, int> counts = {
            {"ROUNDS", round + 1}, {"ADDED", added_}, {"CHANGED", changed_}, {"DELETED", deleted_}};
        std::vector<RowObject *> rows = OwnRows("LOAD_TALLY", false, false);
        if (rows.empty()) {
            fw::test::Texts texts = {{"TALLY_NO", own_}};
            for (const auto &[column, count] : counts) {
                texts[column] = std::to_string(count);
            }
            return Add("LOAD_TALLY", texts, nullptr) != nullptr;
        }
        for (const auto &[column, count] : counts) {
            if (!Set("LOAD_TALLY", rows.front(), column.c_str(), std::to_string(count))) {
                return false;
            }
        }
        return true;
    }

    bool ChangeNotes(int round) {
        std::vector<RowObject *> stored = OwnRows(notes_, false, true);
        for (int i = 0; i < kNotesPerRound; ++i) {
            std::string body = "note " + std::to_string(i) + " of round " + std::to_string(round);
            if (Add(notes_.c_str(), {{"BODY", body}}, "NOTE_SEQ") == nullptr) {
                return false;
            }
        }
        if (stored.size() >= 2) {
            return DeleteRowObject(notes_.c_str(), stored.front()) == 1 &&
                   Set(notes_.c_str(), stored.back(), "BODY",
                       "changed in round " + std::to_string(round));
        }
        return true;
    }

    bool DrawSpares() {
        const std::pair<std::string, const char *> sequences[] = {{"LOAD_ITEMS", "ITEM_ID"},
                                                                  {notes_, "NOTE_ID"}};
        for (const auto &[table, column] : sequences) {
            const ColumnDefn *definition = GetColumnDefnEntry(table.c_str(), column);
            for (int i = 0; i < kSpareDraws; ++i) {
                int32_t number = GenerateID(table.c_str(), definition);
                if (number < 0) {
                    return false;
                }
                fprintf(record_, "draw %s %d\n", definition->generatorName, number);
            }
        }
        return true;
    }

    // Saves every table and takes into stored_ what each save reported.
    void SaveAll() {
        for (const std::string &table : Tables()) {
            RowTexts waiting;
            for (RowObject *row : OwnRows(table, true, false)) {
                waiting[KeyOf(table, row)] = RowText(table, row);
            }
            int saved = SaveTable(table.c_str());
            std::map<std::string, RowObject *> after;
            for (RowObject *row : OwnRows(table, false, false)) {
                after[KeyOf(table, row)] = row;
            }
            int pending = 0;
            for (const auto &[key, text] : waiting) {
                auto row = after.find(key);
                if (row == after.end()) {
                    stored_[table].erase(key);
                } else if (row->second->flags == ROW_FROM_DB) {
                    stored_[table][key] = RowText(table, row->second);
                } else {
                    ++pending;
                }
            }
            fprintf(record_, "save %s %d %d\n", table.c_str(), saved, pending);
        }
        fflush(record_);
    }

    // Reads every table afresh and compares its own rows with stored_.
    void Reload() {
        if (ReloadTableData() != 1) {
            fprintf(record_, "mismatch * the tables could not be reloaded\n");
            return;
        }
        for (const std::string &table : Tables()) {
            if (GetTableDataByName(table.c_str()) == nullptr) {
                fprintf(record_, "mismatch %s not loaded\n", table.c_str());
                continue;
            }
            RowTexts found;
            for (RowObject *row : OwnRows(table, false, false)) {
                found[KeyOf(table, row)] = RowText(table, row);
            }
            const RowTexts &expected = stored_[table];
            for (const auto &[key, text] : expected) {
                auto row = found.find(key);
                if (row == found.end()) {
                    fprintf(record_, "mismatch %s missing %s\n", table.c_str(), text.c_str());
                } else if (row->second != text) {
                    fprintf(record_, "mismatch %s holds %s for %s\n", table.c_str(),
                            row->second.c_str(), text.c_str());
                }
            }
            for (const auto &[key, text] : found) {
                if (expected.count(key) == 0) {
                    fprintf(record_, "mismatch %s unexpected %s\n", table.c_str(), text.c_str());
                }
            }
        }
        fflush(record_);
    }

    std::string root_;
    std::string own_;
    std::string notes_;
    FILE *record_;
    std::map<std::string, RowTexts> stored_;  // what the saves reported, by table
    int added_ = 0;
    int changed_ = 0;
    int deleted_ = 0;
};

}  // namespace

int main(int argc, char **argv) {
    if (argc != 4) {
        fprintf(stderr, "usage: %s ROOT NUMBER ROUNDS\n", argv[0]);
        return 64;
    }
    const std::string root = argv[1];
    int rounds = atoi(argv[3]);
    FILE *record = fopen((root + "/record.txt").c_str(), "w");
    if (record == nullptr) {
        return 4;
    }
    Worker worker(root, atoi(argv[2]), record);
    int status = 0;
    if (chdir((root + "/run").c_str()) != 0 || !worker.Start()) {
        status = 2;
    }
    for (int round = 0; status == 0 && round < rounds; ++round) {
        if (round == rounds / 2 && round > 0 && !worker.Restart()) {
            status = 2;
        } else if (!worker.Round(round)) {
            status = 3;
        }
    }
    if (status == 0) {
        worker.Finish();
    } else {
        DeInitQuillon();
    }
    return fclose(record) == 0 || status != 0 ? status : 4;
}
