// progress.hpp - a line on standard error that tells a person at a
// terminal what a slow step is doing while it runs.
#ifndef FW_QUILLON_PROGRESS_HPP
#define FW_QUILLON_PROGRESS_HPP

#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>

#include "quillon/command_line.hpp"

namespace fw::quillon {

// Shows "quillon: <what>" with the seconds taken, refreshed twice a second,
// from construction until destruction, which erases it again. Nothing at
// all unless standard error is a terminal: a file or a pipe gets no
// progress lines.
class ProgressLine {
  public:
    ProgressLine(const Console &console, std::string what);
    ~ProgressLine();
    ProgressLine(const ProgressLine &) = delete;
    ProgressLine &operator=(const ProgressLine &) = delete;

  private:
    void Show(int seconds);
    void Refresh();

    FILE *err_;
    std::string what_;
    std::mutex mutex_;
    std::condition_variable wake_;
    bool done_ = false;
    std::thread refresher_;
};

}  // namespace fw::quillon

#endif
