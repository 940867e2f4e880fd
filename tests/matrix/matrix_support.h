// Fixtures for the matrix and operator-description tests: atoms, console capture, a client that
// records the notifications it hears, and records built from a short shape description.
#ifndef MATRIX_SUPPORT_H
#define MATRIX_SUPPORT_H

#include <gtest/gtest.h>

#include <cstdint>
#include <initializer_list>
#include <mutex>
#include <string>
#include <vector>

#include "kvd_matrix.h"
#include "kvd_object.h"
#include "kvd_startup.h"

namespace mtest {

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
inline zav_atom O(void *o) {
    zav_atom a;
    atom_setobj(&a, o);
    return a;
}

// Console lines while it lives.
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
    // Lines that end with the text.
    long count(const std::string &text) {
        long n = 0;
        for (auto &l : lines())
            n += l.size() >= text.size() && l.compare(l.size() - text.size(), text.size(), text) == 0;
        return n;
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

// A library object that records the messages of the objects it is attached to. on_modified runs
// when "modified" arrives, with the sender.
struct Client {
    kvd_object_header ob;
    std::vector<std::string> *heard;
    void (*on_modified)(void *sender);
};

inline void *client_notify(Client *c, zav_symbol *, zav_symbol *msg, void *sender, void *) {
    if (c->heard && msg) c->heard->push_back(msg->s_name);
    if (c->on_modified && msg == gensym("modified")) c->on_modified(sender);
    return nullptr;
}

inline void *client_class() {
    static void *c = [] {
        initialize();
        void *k = kvd_class_new("mtest_client", nullptr, nullptr, long(sizeof(Client)), A_CANT, 0);
        kvd_class_addmethod(k, KVD_METHOD(client_notify), "notify", A_CANT, 0);
        kvd_class_register(k);
        return k;
    }();
    return c;
}

// Attached to one object for its lifetime.
class Listener {
  public:
    explicit Listener(void *subject) : subject_(subject) {
        client_ = static_cast<Client *>(kvd_object_alloc(client_class()));
        client_->heard = &heard;
        object_attach_byptr(client_, subject_);
    }
    ~Listener() {
        object_detach_byptr(client_, subject_);
        kvd_object_free(client_);
    }
    Listener(const Listener &) = delete;
    Listener &operator=(const Listener &) = delete;
    void on_modified(void (*fn)(void *)) { client_->on_modified = fn; }
    std::vector<std::string> heard;

  private:
    void *subject_;
    Client *client_;
};

// A record of the given type, planes and extents; flags as given.
inline kvd_matrix_info shape(const char *type, long planes, std::initializer_list<long> dims, long flags = 0) {
    kvd_matrix_info in;
    kvd_matrix_info_default(&in);
    in.type = gensym(type);
    in.planecount = planes;
    in.flags = flags;
    in.dimcount = long(dims.size());
    long i = 0;
    for (long d : dims) in.dim[i++] = d;
    return in;
}

inline kvd_matrix *new_matrix(const char *type, long planes, std::initializer_list<long> dims, long flags = 0) {
    kvd_matrix_info in = shape(type, planes, dims, flags);
    return kvd_matrix_new(&in);
}

// Frees a library object at scope end.
struct Freer {
    void *o;
    ~Freer() {
        if (o) kvd_object_free(o);
    }
};

class MatrixTest : public ::testing::Test {
  protected:
    void SetUp() override { initialize(); }
};

}  // namespace mtest

#endif
