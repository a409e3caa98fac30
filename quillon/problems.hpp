// problems.hpp - what quillon found wrong, each with the place it stands:
// a file and line ("data/connparams.txt:3"), a file, or a table and column.
#ifndef FW_QUILLON_PROBLEMS_HPP
#define FW_QUILLON_PROBLEMS_HPP

#include <cstdio>
#include <string>
#include <vector>

namespace fw::quillon {

struct Problem {
    std::string where;
    std::string what;
};

class Problems {
  public:
    void Add(std::string where, std::string what);

    // The ERROR records the data layer wrote while it read file (shown as
    // path), each as a problem of that file; a record that names the line
    // ("connparams.txt line 3 ...", "<path>:3: ...") is placed on it.
    void AddLogged(const std::vector<std::string> &messages, const std::string &fileName,
                   const std::string &path);

    bool empty() const { return list_.empty(); }
    size_t size() const { return list_.size(); }
    const std::vector<Problem> &list() const { return list_; }

    // Writes "<prefix>where: what", a line each, in the order they came.
    void Print(FILE *out, const char *prefix = "") const;

  private:
    std::vector<Problem> list_;
};

}  // namespace fw::quillon

#endif
