// Fixtures for the named-matrix wrapper tests: wrappers made by class name from atoms, typed calls
// that unpack the two-atom result list, console capture and a scratch folder.
#ifndef WRAPPER_SUPPORT_H
#define WRAPPER_SUPPORT_H

#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <mutex>
#include <string>
#include <vector>

#include "kvd_matrix.h"
#include "kvd_matrix_wrapper.h"
#include "kvd_object.h"
#include "kvd_startup.h"

namespace wtest {

inline zav_symbol *S(const char *t) { return gensym(t); }
inline zav_atom L(int64_t v) {
    zav_atom a;
    atom_setlong(&a, v);
    return a;
}
inline zav_atom Y(const char *t) {
    zav_atom a;
    atom_setsym(&a, gensym(t));
    return a;
}
inline zav_atom Y(const std::string &t) { return Y(t.c_str()); }
inline zav_atom O(void *o) {
    zav_atom a;
    atom_setobj(&a, o);
    return a;
}

// A wrapper made by name, freed at scope end unless released.
class Wrapper {
  public:
    explicit Wrapper(std::vector<zav_atom> args = {}) {
        w_ = static_cast<kvd_matrix_wrapper *>(
            kvd_object_new(S("kvd_matrix_wrapper"), long(args.size()), args.empty() ? nullptr : args.data()));
    }
    ~Wrapper() { reset(); }
    Wrapper(const Wrapper &) = delete;
    Wrapper &operator=(const Wrapper &) = delete;
    void reset() {
        if (w_) kvd_object_free(w_);
        w_ = nullptr;
    }
    kvd_matrix_wrapper *operator->() const { return w_; }
    kvd_matrix_wrapper *get() const { return w_; }
    kvd_matrix *matrix() const { return static_cast<kvd_matrix *>(kvd_object_method(w_, S("getmatrix"))); }

  private:
    kvd_matrix_wrapper *w_;
};

// The answer of a list method with a result: its status and the result list it left.
struct Reply {
    long method = -99;
    bool list = false;  // a two-atom list came back
    std::string name;
    long status = -99;
};

inline Reply call(void *o, const char *msg, std::vector<zav_atom> args = {}) {
    Reply r;
    zav_atom rv;
    rv.a_type = A_NOTHING;
    r.method = object_method_typed(o, S(msg), long(args.size()), args.empty() ? nullptr : args.data(), &rv);
    if (rv.a_type == A_OBJ && rv.a_w.w_obj) {
        auto *arr = static_cast<zav_atomarray *>(rv.a_w.w_obj);
        long n = 0;
        zav_atom *a = nullptr;
        atomarray_getatoms(arr, &n, &a);
        if (n == 2 && a[0].a_type == A_SYM && a[1].a_type == A_LONG) {
            r.list = true;
            r.name = a[0].a_w.w_sym->s_name;
            r.status = long(a[1].a_w.w_long);
        }
        object_free(arr);
    }
    return r;
}

class Console {
  public:
    Console() { zav_console_set_hook(&Console::hook, this); }
    ~Console() { zav_console_set_hook(nullptr, nullptr); }
    Console(const Console &) = delete;
    Console &operator=(const Console &) = delete;
    std::vector<std::string> lines() {
        std::lock_guard<std::mutex> g(m_);
        return lines_;
    }
    void clear() {
        std::lock_guard<std::mutex> g(m_);
        lines_.clear();
    }

  private:
    static void hook(int, void *, const char *text, void *data) {
        auto *self = static_cast<Console *>(data);
        std::lock_guard<std::mutex> g(self->m_);
        self->lines_.push_back(text ? text : "");
    }
    std::mutex m_;
    std::vector<std::string> lines_;
};

using Lines = std::vector<std::string>;

class Scratch {
  public:
    Scratch() {
        std::string tmpl = ::testing::TempDir() + "kvd_wrapper_XXXXXX";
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
    short id() const {
        short p = 0;
        char file[ZAV_MAX_FILENAME_CHARS];
        EXPECT_EQ(path_frompotentialpathname(dir_.c_str(), &p, file), 0);
        return p;
    }

  private:
    std::string dir_;
};

class WrapperTest : public ::testing::Test {
  protected:
    void SetUp() override {
        initialize();
        zav_dialog_script_clear();
    }
    void TearDown() override { zav_dialog_script_clear(); }
};

}  // namespace wtest

#endif
