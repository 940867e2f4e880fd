// Helpers for the file and text tests: a scratch folder with files, and a receiver class that
// records the messages it gets.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "zav.h"

namespace filetest {

inline zav_symbol *S(const char *t) { return gensym(t); }

// A fresh folder under the test temp dir, removed with the object.
class Scratch {
public:
    Scratch() {
        std::string tmpl = ::testing::TempDir() + "zav_files_XXXXXX";
        std::vector<char> buf(tmpl.begin(), tmpl.end());
        buf.push_back('\0');
        char *d = mkdtemp(buf.data());
        EXPECT_NE(d, nullptr);
        // Canonical, so it compares equal to the host's normalised names.
        dir_ = d ? std::filesystem::canonical(d).string() : "";
    }
    ~Scratch() {
        std::error_code ec;
        std::filesystem::remove_all(dir_, ec);
    }
    std::string path(const std::string &name) const { return dir_ + "/" + name; }
    const std::string &dir() const { return dir_; }
    std::string mkdir(const std::string &name) const {
        std::filesystem::create_directories(path(name));
        return path(name);
    }
    std::string write(const std::string &name, const std::string &bytes) const {
        std::ofstream f(path(name), std::ios::binary);
        f << bytes;
        return path(name);
    }
    std::string read(const std::string &name) const {
        std::ifstream f(path(name), std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
    }
    // The host's id for this folder (or a subfolder).
    short id(const std::string &sub = "") const {
        short p = 0;
        char file[ZAV_MAX_FILENAME_CHARS];
        std::string full = sub.empty() ? dir_ : path(sub);
        EXPECT_EQ(path_frompotentialpathname(full.c_str(), &p, file), 0) << full;
        EXPECT_STREQ(file, "");
        return p;
    }

private:
    std::string dir_;
};

// One message a Receiver got.
struct Got {
    void *to;
    std::string name;
    std::vector<zav_atom> atoms;
};

// Objects of a class whose methods ("foo", "bar", "list" and whatever a test adds) are list
// methods that append to a shared log.
class Receivers {
public:
    Receivers() {
        static int n = 0;
        std::string name = "filetest_receiver_" + std::to_string(++n);
        cls_ = class_new(name.c_str(), nullptr, nullptr, long(sizeof(zav_object)), nullptr, 0);
        for (const char *m : {"foo", "bar", "list"}) add(m);
        log() = {};
    }
    ~Receivers() {
        for (zav_symbol *s : bound_)
            if (s->s_thing && std::find(made_.begin(), made_.end(), s->s_thing) != made_.end())
                s->s_thing = nullptr;
        for (void *o : made_)
            if (object_valid(o)) object_free(o);
    }
    void add(const char *method) {
        class_addmethod(cls_, reinterpret_cast<zav_method>(reinterpret_cast<void (*)()>(&record)),
                        method, A_GIMME, 0);
    }
    // A new receiver bound to the symbol `name`.
    void *bind(const char *name) {
        void *o = object_alloc(cls_);
        made_.push_back(o);
        bound_.push_back(gensym(name));
        gensym(name)->s_thing = o;
        return o;
    }
    static std::vector<Got> &log() {
        static std::vector<Got> l;
        return l;
    }

private:
    static void *record(void *o, zav_symbol *s, long argc, zav_atom *argv) {
        log().push_back(Got{o, s->s_name, std::vector<zav_atom>(argv, argv + argc)});
        return nullptr;
    }
    zav_class *cls_;
    std::vector<void *> made_;
    std::vector<zav_symbol *> bound_;
};

inline bool is_long(const zav_atom &a, int64_t v) { return a.a_type == A_LONG && a.a_w.w_long == v; }
inline bool is_float(const zav_atom &a, double v) {
    return a.a_type == A_FLOAT && a.a_w.w_float == v;
}
inline bool is_sym(const zav_atom &a, const char *t) {
    return a.a_type == A_SYM && a.a_w.w_sym == gensym(t);
}

}  // namespace filetest
