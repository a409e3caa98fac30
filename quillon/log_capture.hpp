// log_capture.hpp - the data layer's log, kept by quillon in a temporary
// file, so that what the library reports can be shown to the person who
// ran the command.
//
// The data layer tells its callers only whether a call worked; the why
// (the line of connparams.txt that is broken, the driver's message) goes
// into its log. quillon installs the log's stream itself, at the level of
// errors, and reads back the ERROR records each step wrote.
#ifndef FW_QUILLON_LOG_CAPTURE_HPP
#define FW_QUILLON_LOG_CAPTURE_HPP

#include <string>
#include <vector>

namespace fw::quillon {

class LogCapture {
  public:
    LogCapture() = default;
    ~LogCapture();
    LogCapture(const LogCapture &) = delete;
    LogCapture &operator=(const LogCapture &) = delete;

    // Opens the temporary file and makes it the data layer's log (which
    // then owns its stream until CloseLog). false when the file cannot be
    // made or a log is open already.
    bool Install();

    // The messages of the ERROR records written since the last call (or
    // since Install), in order: without the record's stamp, blanks and line
    // ends at either end trimmed, line ends inside turned into blanks.
    std::vector<std::string> TakeErrors();

  private:
    int readDescriptor_ = -1;  // our own view of the log's file
    long long readOffset_ = 0;
};

// Messages joined with "; " for one line of output.
std::string JoinMessages(const std::vector<std::string> &messages);

}  // namespace fw::quillon

#endif
