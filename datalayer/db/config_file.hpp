// config_file.hpp - reading the data layer's text configuration files
// (connparams.txt, dsn_table_map.txt, the file of ODBC data sources).
// Internal to the data layer.
//
// The files are read line by line, and each line whole, whatever its
// length and whatever bytes it holds: nothing is cut at a fixed width or at
// a NUL byte, so no line can run into the next or shift the words of
// another. Each reader skips a line it cannot use, with an ERROR record that
// names the line's number.
#ifndef FW_DATALAYER_DB_CONFIG_FILE_HPP
#define FW_DATALAYER_DB_CONFIG_FILE_HPP

#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

namespace fw::db {

// Owns an open stream and closes it.
class ConfigFile {
  public:
    ConfigFile() = default;
    explicit ConfigFile(FILE *stream) : stream_(stream) {}
    ~ConfigFile();
    ConfigFile(const ConfigFile &) = delete;
    ConfigFile &operator=(const ConfigFile &) = delete;
    ConfigFile(ConfigFile &&other) noexcept : stream_(other.stream_) { other.stream_ = nullptr; }

    bool IsOpen() const { return stream_ != nullptr; }
    FILE *stream() const { return stream_; }

    // Reads the next line without its line end (a "\r" before the "\n" goes
    // too, for files written on Windows), NUL bytes included. False at the
    // end of the file.
    bool ReadLine(std::string &line);

  private:
    FILE *stream_ = nullptr;
};

// Opens path (backslashes act as separators); when that fails and a library
// root is set, "<root>/data/<fileName>", logged with LogDebug("Opening %s\n").
// The result is not open when neither could be opened. Both throw
// std::bad_alloc when memory runs out.
ConfigFile OpenDataFile(const char *path, const char *fileName);

// Opens path only (backslashes act as separators).
ConfigFile OpenConfigFile(const char *path);

bool IsBlank(char c);

// Whether a line holds a NUL byte, which no value of a configuration file
// may hold: such a line is malformed.
bool HoldsNul(std::string_view line);

// Splits off up to maxWords words separated by blanks or tabs. *rest (when
// given) receives what follows the last word taken, starting with the
// separator after it; empty when the line ended there.
std::vector<std::string_view> SplitWords(std::string_view line, size_t maxWords,
                                         std::string_view *rest = nullptr);

}  // namespace fw::db

#endif
