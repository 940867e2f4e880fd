// A fresh folder under the test temp dir (canonical, so it compares equal to the host's
// normalised names), removed with the object.
#ifndef KVD_TEST_SUPPORT_SCRATCH_H
#define KVD_TEST_SUPPORT_SCRATCH_H

#include <gtest/gtest.h>
#include <stdlib.h>
#include <zav.h>
#include <zav_file.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <system_error>
#include <vector>

namespace kvdsupport {

class Scratch {
  public:
    // stem names the folder, e.g. "kvd_bin_".
    explicit Scratch(const char *stem) {
        std::string tmpl = ::testing::TempDir() + stem + "XXXXXX";
        std::vector<char> buf(tmpl.begin(), tmpl.end());
        buf.push_back('\0');
        const char *d = mkdtemp(buf.data());
        EXPECT_NE(d, nullptr);
        dir_ = d ? std::filesystem::canonical(d).string() : "";
    }
    ~Scratch() {
        std::error_code ec;
        std::filesystem::remove_all(dir_, ec);
    }
    Scratch(const Scratch &) = delete;
    Scratch &operator=(const Scratch &) = delete;
    std::string path(const std::string &name) const { return dir_ + "/" + name; }
    const std::string &dir() const { return dir_; }
    bool exists(const std::string &name) const { return std::filesystem::exists(path(name)); }
    void put(const std::string &name, const std::string &bytes) const {
        std::ofstream f(path(name), std::ios::binary | std::ios::trunc);
        f << bytes;
    }
    std::string get(const std::string &name) const {
        std::ifstream f(path(name), std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
    }
    // The host's id for the folder.
    short id() const {
        short p = 0;
        char file[ZAV_MAX_FILENAME_CHARS];
        EXPECT_EQ(path_frompotentialpathname(dir_.c_str(), &p, file), 0);
        return p;
    }

  private:
    std::string dir_;
};

}  // namespace kvdsupport

#endif
