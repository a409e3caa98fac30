/*
 * The constructor draws the line and, on a terminal only, starts a thread that redraws it every
 * 500 ms while holding mutex_. The destructor sets done_ under the lock, wakes and joins the
 * thread, and then erases the line.
 */
#include "quillon/progress.hpp"

#include <chrono>

namespace fw::quillon {

namespace {

// Back to the start of the line, and the line erased from there.
constexpr char kEraseLine[] = "\r\033[K";

}  // namespace

ProgressLine::ProgressLine(const Console &console, std::string what)
    : err_(console.err), what_(std::move(what)) {
    if (console.errIsTerminal) {
        Show(0);
        refresher_ = std::thread([this] { Refresh(); });
    }
}

ProgressLine::~ProgressLine() {
    // Without a thread nothing was drawn, so there is nothing to stop or erase.
    if (!refresher_.joinable()) {
        return;
    }
    {
        std::lock_guard<std::mutex> lock(mutex_);
        done_ = true;
    }
    wake_.notify_one();
    refresher_.join();
    fputs(kEraseLine, err_);
    fflush(err_);
}

void ProgressLine::Show(int seconds) {
    fprintf(err_, "%squillon: %s ... %d s", kEraseLine, what_.c_str(), seconds);
    fflush(err_);
}

void ProgressLine::Refresh() {
    auto start = std::chrono::steady_clock::now();
    std::unique_lock<std::mutex> lock(mutex_);
    // The predicate form returns false on each timeout while done_ is false, which gives a redraw
    // every half second. A notify with done_ set ends the loop at once.
    while (!wake_.wait_for(lock, std::chrono::milliseconds(500), [this] { return done_; })) {
        auto taken = std::chrono::steady_clock::now() - start;
        Show(static_cast<int>(std::chrono::duration_cast<std::chrono::seconds>(taken).count()));
    }
}

}  // namespace fw::quillon
