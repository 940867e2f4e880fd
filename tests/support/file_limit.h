// A write that fails part way, as on a full disk: the file-size limit is lowered for the life of
// the object, so that writing past it fails (EFBIG) instead of stopping the process.
#ifndef KVD_TEST_SUPPORT_FILE_LIMIT_H
#define KVD_TEST_SUPPORT_FILE_LIMIT_H

#include <signal.h>
#include <sys/resource.h>

#include <filesystem>
#include <set>
#include <string>

namespace kvdsupport {

class FileSizeLimit {
  public:
    explicit FileSizeLimit(rlim_t bytes) {
        old_signal_ = signal(SIGXFSZ, SIG_IGN);
        getrlimit(RLIMIT_FSIZE, &old_);
        struct rlimit lower = old_;
        lower.rlim_cur = bytes;
        setrlimit(RLIMIT_FSIZE, &lower);
    }
    ~FileSizeLimit() {
        setrlimit(RLIMIT_FSIZE, &old_);
        signal(SIGXFSZ, old_signal_);
    }
    FileSizeLimit(const FileSizeLimit &) = delete;
    FileSizeLimit &operator=(const FileSizeLimit &) = delete;

  private:
    struct rlimit old_;
    void (*old_signal_)(int);
};

// The names in a folder (hidden ones included): a temporary left behind shows here.
inline std::set<std::string> folder_names(const std::string &dir) {
    std::set<std::string> out;
    std::error_code ec;
    for (const auto &e : std::filesystem::directory_iterator(dir, ec)) out.insert(e.path().filename().string());
    return out;
}

}  // namespace kvdsupport

#endif
