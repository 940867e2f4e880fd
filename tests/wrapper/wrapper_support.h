// Fixtures for the named-matrix wrapper tests: wrappers made by class name from atoms, typed calls
// that unpack the two-atom result list, console capture and a scratch folder.
#ifndef WRAPPER_SUPPORT_H
#define WRAPPER_SUPPORT_H

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "kvd_matrix.h"
#include "kvd_matrix_wrapper.h"
#include "kvd_object.h"
#include "kvd_startup.h"
#include "support/atoms.h"
#include "support/console.h"
#include "support/scratch.h"

namespace wrappertest {

using kvdsupport::L;
using kvdsupport::O;
using kvdsupport::S;
using kvdsupport::Y;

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

using Console = kvdsupport::ConsoleTexts;
using Lines = std::vector<std::string>;

class Scratch : public kvdsupport::Scratch {
  public:
    Scratch() : kvdsupport::Scratch("kvd_wrapper_") {}
};

class WrapperTest : public ::testing::Test {
  protected:
    void SetUp() override {
        initialize();
        zav_dialog_script_clear();
    }
    void TearDown() override { zav_dialog_script_clear(); }
};

}  // namespace wrappertest

#endif
