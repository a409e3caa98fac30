// data_directory.hpp - the files of a data directory as quillon reads them
// besides the data layer: by line, so that a problem can be shown where it
// stands.
#ifndef FW_QUILLON_DATA_DIRECTORY_HPP
#define FW_QUILLON_DATA_DIRECTORY_HPP

#include <string>
#include <string_view>
#include <vector>

namespace fw::quillon {

inline constexpr char kDictionaryListing[] = "datadictionary.txt";
inline constexpr char kConnParamsFile[] = "connparams.txt";
inline constexpr char kDataSourceMapFile[] = "dsn_table_map.txt";
inline constexpr char kLoadTableList[] = "loadtablelist.txt";
inline constexpr char kDefaultDataList[] = "defaultdata.txt";

// The names of the data directory's files that the data layer reads.
inline constexpr const char *kDataFiles[] = {kDictionaryListing, kConnParamsFile,
                                             kDataSourceMapFile, kLoadTableList, kDefaultDataList};

struct TextLine {
    int number;  // from 1
    std::string text;
};

struct ListedWord {
    int line;
    std::string text;
};

class DataDirectory {
  public:
    explicit DataDirectory(std::string path);

    const std::string &path() const { return path_; }
    // The path of a file of the directory, as it is shown to the user.
    std::string File(std::string_view name) const;
    bool HasFile(std::string_view name) const;

  private:
    std::string path_;
};

// The lines of a file without their line ends (a "\r" before the "\n"
// goes too); empty when it cannot be read.
std::vector<TextLine> ReadTextLines(const std::string &path);

// The words of a line, separated by blanks or tabs.
std::vector<std::string_view> SplitBlanks(std::string_view line);

// The white-space separated words of a listing, with their lines.
std::vector<ListedWord> ReadListedWords(const std::string &path);

// "path:line" for a line of a file, or path alone for line 0.
std::string Where(const std::string &path, int line);

}  // namespace fw::quillon

#endif
