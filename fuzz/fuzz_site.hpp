// fuzz_site.hpp - a running data layer for the fuzz targets that read what
// a database holds: the order-keeping example's data directory copied to a
// directory of the process's own (on /dev/shm when there is one, so that
// the database's commits cost no disk), its connection "main" turned to an
// SQLite file there on the native provider, and the data layer started on
// it once. The directory goes when the process exits.
#ifndef FW_FUZZ_FUZZ_SITE_HPP
#define FW_FUZZ_FUZZ_SITE_HPP

#include <fcntl.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>

#include "agent/log.h"
#include "datalayer/db/startup.h"

namespace fw::fuzz {

inline void Check(bool condition) {
    if (!condition) {
        abort();
    }
}

class Site {
  public:
    // Starts the data layer once per process; prepare may add to the data
    // directory (its path given) before the start.
    // With readOnly the data layer is started a second time with the
    // database opened read-only, so that no input can change what the next
    // one finds.
    static const Site &Started(const std::function<void(const std::string &data)> &prepare,
                               bool readOnly = false) {
        static const Site site(prepare, readOnly);
        return site;
    }

    const std::string &root() const { return root_; }
    std::string Data(const std::string &name) const { return root_ + "/data/" + name; }

    // Writes bytes to the file path, replacing it.
    static void Write(const std::string &path, const uint8_t *data, size_t size) {
        FILE *file = fopen(path.c_str(), "wb");
        Check(file != nullptr);
        Check(size == 0 || fwrite(data, 1, size, file) == size);
        Check(fclose(file) == 0);
    }

    // While one lives, the working directory is the site's "run", from
    // which "..\data\" names its data directory; the fuzzer's own
    // (relative corpus paths) is back afterwards.
    class Here {
      public:
        explicit Here(const Site &site) : previous_(open(".", O_RDONLY | O_DIRECTORY)) {
            Check(previous_ >= 0 && chdir((site.root_ + "/run").c_str()) == 0);
        }
        ~Here() {
            Check(fchdir(previous_) == 0);
            close(previous_);
        }
        Here(const Here &) = delete;
        Here &operator=(const Here &) = delete;

      private:
        int previous_;
    };

    static void Append(const std::string &path, const std::string &text) {
        std::ofstream(path, std::ios::app) << text;
    }

  private:
    Site(const std::function<void(const std::string &data)> &prepare, bool readOnly) {
        const char *base = access("/dev/shm", W_OK) == 0 ? "/dev/shm" : "/tmp";
        std::string pattern = std::string(base) + "/fw-fuzz-site.XXXXXX";
        Check(mkdtemp(pattern.data()) != nullptr);
        root_ = pattern;
        std::filesystem::copy(FW_FUZZ_EXAMPLES_DATA, root_ + "/data");
        std::filesystem::create_directories(root_ + "/run");
        std::ofstream(Data("connparams.txt"))
            << "localhost 0 " << root_ << "/fuzz.db NULL NULL 0 main SQLITE SQLITE NO\n";
        if (prepare) {
            prepare(root_ + "/data");
        }
        Here here(*this);
        Check(InitQuillon(root_.c_str()) == 1);
        RedirectLog();
        if (readOnly) {
            DeInitQuillon();
            std::ofstream(Data("connparams.txt"))
                << "localhost 0 fuzz NULL NULL 0 main SQLITE SQLITE YES file:" << root_
                << "/fuzz.db?mode=ro\n";
            Check(InitQuillon(root_.c_str()) == 1);
            RedirectLog();
        }
        static std::string removed;
        removed = root_;
        atexit([] {
            DeInitQuillon();
            std::error_code ignored;
            std::filesystem::remove_all(removed, ignored);
        });
    }

    // The start-up's log is its own file; every record after it is still
    // formatted, but a run of millions of inputs must not fill the file
    // system with them: they go nowhere unless FW_FUZZ_LOG names a file,
    // for finding out what an input did.
    static void RedirectLog() {
        const char *path = getenv("FW_FUZZ_LOG");
        FILE *stream = fopen(path != nullptr ? path : "/dev/null", "a");
        Check(stream != nullptr);
        if (path != nullptr) {
            setvbuf(stream, nullptr, _IONBF, 0);  // whole up to an abort
        }
        FILE *started = gv_logFilePtr;
        Check(SetLogFilePtr(stream) == 1);
        fclose(started);
    }

    std::string root_;
};

}  // namespace fw::fuzz

#endif
