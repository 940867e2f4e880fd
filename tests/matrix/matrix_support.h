// Fixtures for the matrix and operator-description tests: atoms, console capture, a client that
// records the notifications it hears, and records built from a short shape description.
#ifndef MATRIX_SUPPORT_H
#define MATRIX_SUPPORT_H

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "kvd_matrix.h"
#include "kvd_object.h"
#include "kvd_startup.h"
#include "support/atoms.h"
#include "support/console.h"
#include "support/matrices.h"

namespace matrixtest {

using kvdsupport::L;
using kvdsupport::O;
using kvdsupport::S;
using kvdsupport::Y;

// Console lines while it lives.
using Console = kvdsupport::ConsoleTexts;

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

using kvdsupport::Freer;
using kvdsupport::new_matrix;
using kvdsupport::shape;

class MatrixTest : public ::testing::Test {
  protected:
    void SetUp() override { initialize(); }
};

}  // namespace matrixtest

#endif
