/*
 * Turns quillon's command line into one of four commands with its checked arguments, or into help
 * or a usage error. Run looks the command up by its first word in kCommands, which also feeds the
 * overview and each command's help. ParseArguments then splits the remaining words into
 * positionals and the options that command accepts, and checks how many positionals there are.
 * Every command needs its first positional to be an existing directory before its run function
 * gets the Invocation. RunQuillon wraps Run so that an exception becomes an error line and status
 * 1.
 */
#include "quillon/command_line.hpp"

#include <sys/stat.h>

#include <cstring>
#include <new>
#include <string_view>

#include "quillon/commands.hpp"

namespace fw::quillon {

namespace {

struct CommandSpec {
    const char *name;
    const char *synopsis;
    const char *summary;
    const char *details;
    // Bounds on the number of positionals, checked only after every word has been read.
    size_t minPositionals;
    size_t maxPositionals;
    // The only options the command accepts besides help; each takes a value, given as "--format
    // csv" or as "--format=csv".
    std::vector<std::string> valueOptions;
    int (*run)(const Invocation &, const Console &);
};

constexpr char kDirectoryNote[] =
    "DIR is a data directory: the directory that holds datadictionary.txt (and\n"
    "the XML files it names), connparams.txt and dsn_table_map.txt.\n";

constexpr char kExitNote[] =
    "Exit status: 0 when it worked, 1 when something is wrong, 2 for a wrong\n"
    "command line.\n";

// The order here is the order of the overview's command list and of FindCommand's search.
const CommandSpec kCommands[] = {
    {"check",
     "check DIR",
     "validate a data directory and compare it with its databases",
     "Reads datadictionary.txt and the files it names, connparams.txt,\n"
     "dsn_table_map.txt, loadtablelist.txt and defaultdata.txt; connects to every\n"
     "connection; and compares every table of the dictionary with its database\n"
     "(is it there, its number of columns, their names and their kinds of type).\n"
     "Prints each problem on a line of its own, starting with its file and line\n"
     "(\"DIR/connparams.txt:3: ...\") or its table and column (\"table ORDERS,\n"
     "column PAID: ...\"), then a summary. Nothing in the databases is changed.\n"
     "Exit status: 0 only when nothing is wrong; 1 when a problem was found; 2 for\n"
     "a wrong command line.\n",
     1,
     1,
     {},
     RunCheck},
    {"schema",
     "schema DIR [--dialect NAME]",
     "print the CREATE TABLE statements of the data dictionary",
     "Prints the CREATE TABLE statement of every table of the data dictionary,\n"
     "in dictionary order, each ended by \";\" and followed by an empty line: the\n"
     "statements the data layer runs for a table its database lacks.\n"
     "\n"
     "  --dialect NAME   MYSQL, PGSQL, FIREBIRD or SQLITE for every table. Without\n"
     "                   it, each table is written for the database type of its\n"
     "                   connection (connparams.txt and dsn_table_map.txt), as the\n"
     "                   data layer does.\n",
     1,
     1,
     {"--dialect"},
     RunSchema},
    {"select",
     "select DIR TABLE [CRITERIA] [--format table|csv|json]",
     "print the rows of a table that a criteria selects",
     "Loads TABLE from its database and prints the rows the criteria selects\n"
     "(every row without one), for example\n"
     "\n"
     "  quillon select data ORDERS \"PAID = 'false' and ORDER_DATE > '2024-01-01'\"\n"
     "\n"
     "  --format table   an aligned table with the number of rows (the default)\n"
     "  --format csv     a header line, then a line per row; a NULL is an empty\n"
     "                   field, an empty text \"\"\n"
     "  --format json    an array of one object per row; NULL is null\n"
     "\n"
     "While a large table loads, a progress line is shown on standard error when\n"
     "that is a terminal. Nothing in the database is changed.\n",
     2,
     3,
     {"--format"},
     RunSelect},
    {"import",
     "import DIR FILE.xml",
     "store the rows of an XML table-data file",
     "Starts the data layer on DIR as the agent does (creating the tables its\n"
     "databases lack), reads the rows of FILE.xml, stores them, and reports how\n"
     "many rows went into which table. When a row cannot be stored, it says so\n"
     "and the exit status is 1; the rows that were stored stay.\n",
     2,
     2,
     {},
     RunImport},
};

const CommandSpec *FindCommand(std::string_view name) {
    for (const CommandSpec &command : kCommands) {
        if (name == command.name) {
            return &command;
        }
    }
    return nullptr;
}

void PrintOverview(FILE *out) {
    fputs(
        "quillon - looks at a data directory of the data layer and its databases\n"
        "\n"
        "Usage: quillon COMMAND ARGUMENTS...\n"
        "\n"
        "Commands:\n",
        out);
    for (const CommandSpec &command : kCommands) {
        // %-9s pads each name to nine columns so that the summaries line up.
        fprintf(out, "  %-9s%s\n", command.name, command.summary);
    }
    fprintf(out,
            "\n"
            "Run \"quillon COMMAND --help\" for a command's arguments.\n"
            "\n%s\n%s",
            kDirectoryNote, kExitNote);
}

void PrintCommandHelp(const CommandSpec &command, FILE *out) {
    fprintf(out, "Usage: quillon %s\n\n%s\n%s", command.synopsis, command.details, kDirectoryNote);
    // The exit note is added only when the command's details do not already describe the exit
    // status, as check's details do.
    if (strstr(command.details, "Exit status") == nullptr) {
        fprintf(out, "\n%s", kExitNote);
    }
}

int UsageError(const CommandSpec *command, const std::string &message, const Console &console) {
    // Without a command (an unknown command word) only the general prefix and hint are printed,
    // with no synopsis.
    std::string prefix = command != nullptr ? std::string("quillon ") + command->name : "quillon";
    fprintf(console.err, "%s: %s\n", prefix.c_str(), message.c_str());
    if (command != nullptr) {
        fprintf(console.err, "Usage: quillon %s\n", command->synopsis);
    }
    fprintf(console.err, "Run \"%s --help\" for more.\n", prefix.c_str());
    return kExitUsage;
}

bool IsHelpWord(std::string_view word) {
    return word == "--help" || word == "-h";
}

// Parses the words after the command's name; a usage error ends the run.
int ParseArguments(const CommandSpec &command, const std::vector<std::string> &words,
                   const Console &console, Invocation &invocation, bool &helpWanted) {
    bool optionsEnded = false;
    for (size_t i = 0; i < words.size(); ++i) {
        const std::string &word = words[i];
        // A one-character word such as "-" alone, a word not starting with "-", and every word
        // after "--" are positionals.
        if (optionsEnded || word.size() < 2 || word[0] != '-') {
            invocation.positionals.push_back(word);
            continue;
        }
        if (word == "--") {
            optionsEnded = true;
            continue;
        }
        // Help ends parsing at once with success, even after positionals; the words after it are
        // not checked.
        if (IsHelpWord(word)) {
            helpWanted = true;
            return kExitSuccess;
        }
        std::string name = word;
        std::string value;
        size_t equals = word.find('=');
        bool valueGiven = equals != std::string::npos;
        if (valueGiven) {
            name = word.substr(0, equals);
            value = word.substr(equals + 1);
        }
        bool known = false;
        for (const std::string &option : command.valueOptions) {
            known = known || option == name;
        }
        if (!known) {
            return UsageError(&command, "unknown option " + name, console);
        }
        if (!valueGiven) {
            // A value option as the last word has no value to take; otherwise the next word is its
            // value, even when it starts with "-".
            if (i + 1 == words.size()) {
                return UsageError(&command, name + " needs a value", console);
            }
            value = words[++i];
        }
        // A repeated option keeps its last value. For example, "select data ORDERS --format csv"
        // gives positionals data and ORDERS and sets option --format to csv.
        invocation.options[name] = value;
    }
    size_t count = invocation.positionals.size();
    if (count < command.minPositionals) {
        return UsageError(&command, "too few arguments", console);
    }
    if (count > command.maxPositionals) {
        // Names the first word past the limit: with select's maximum of 3, that is the fourth
        // positional.
        return UsageError(
            &command,
            "unexpected argument \"" + invocation.positionals[command.maxPositionals] + "\"",
            console);
    }
    return kExitSuccess;
}

int Run(int argc, char **argv, const Console &console) {
    // With no command word the overview goes to err, as for a usage error, with status 2.
    if (argc < 2) {
        PrintOverview(console.err);
        return kExitUsage;
    }
    std::string_view first = argv[1];
    if (IsHelpWord(first) || first == "help") {
        // "help" with an unknown or missing command name prints the overview instead; both cases
        // end with success.
        const CommandSpec *command = argc > 2 ? FindCommand(argv[2]) : nullptr;
        if (command != nullptr) {
            PrintCommandHelp(*command, console.out);
        } else {
            PrintOverview(console.out);
        }
        return kExitSuccess;
    }
    const CommandSpec *command = FindCommand(first);
    if (command == nullptr) {
        return UsageError(nullptr, "unknown command \"" + std::string(first) + "\"", console);
    }
    std::vector<std::string> words(argv + 2, argv + argc);
    Invocation invocation;
    bool helpWanted = false;
    int status = ParseArguments(*command, words, console, invocation, helpWanted);
    if (helpWanted) {
        PrintCommandHelp(*command, console.out);
        return kExitSuccess;
    }
    if (status != kExitSuccess) {
        return status;
    }
    // Every command works on a data directory, its first argument.
    struct stat directory;
    // positionals[0] exists because every command's minimum is at least 1 and ParseArguments has
    // checked the count.
    const std::string &path = invocation.positionals[0];
    if (stat(path.c_str(), &directory) != 0 || !S_ISDIR(directory.st_mode)) {
        console.Error(path + ": not a directory");
        return kExitFailure;
    }
    return command->run(invocation, console);
}

}  // namespace

void Console::Error(const std::string &message) const {
    fprintf(err, "quillon: %s\n", message.c_str());
}

const std::string *Invocation::Option(const std::string &name) const {
    auto found = options.find(name);
    // The pointer points into options and is null when the option was not given.
    return found != options.end() ? &found->second : nullptr;
}

int RunQuillon(int argc, char **argv, const Console &console) {
    // bad_alloc is caught before std::exception, from which it derives, so running out of memory
    // gets its own message.
    try {
        return Run(argc, argv, console);
    } catch (const std::bad_alloc &) {
        console.Error("out of memory");
    } catch (const std::exception &caught) {
        console.Error(caught.what());
    }
    return kExitFailure;
}

}  // namespace fw::quillon
