// Fixtures of the calculation tests: matrices filled and read plane by plane, a calculation run
// as a box would run it, and the parallel calculator switched on (every matrix of two rows or
// more split) or off for a test's length.
#ifndef EXPR_CALC_SUPPORT_H
#define EXPR_CALC_SUPPORT_H

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "expr_support.h"
#include "functor/functor_guard.h"
#include "kvd_attr.h"
#include "kvd_functor.h"
#include "kvd_linklist.h"
#include "kvd_parallel.h"
#include "kvd_symbols.h"

namespace etest {

using kvdsupport::new_matrix;

// Whether the calculator splits rows over workers, for the length of a scope.
class Parallel {
  public:
    explicit Parallel(bool on) {
        kvd_parallel_enable_set(on);
        kvd_parallel_thresh_set(on ? 1 : 10000);
        kvd_parallel_threads_set(4);
    }
    ~Parallel() {
        kvd_parallel_enable_set(1);
        kvd_parallel_thresh_set(10000);
        kvd_parallel_threads_set(0);
    }
};

// The cell at a linear index (dimension 0 fastest) of a matrix of at most 3 dimensions.
inline char *cell_at(kvd_matrix *m, long index) {
    const kvd_matrix_info &i = m->info;
    char *p = m->data;
    for (long d = 0; d < i.dimcount; d++) {
        p += (index % i.dim[d]) * i.dimstride[d];
        index /= i.dim[d];
    }
    return p;
}

inline long cell_count(kvd_matrix *m) {
    long n = 1;
    for (long d = 0; d < m->info.dimcount; d++) n *= m->info.dim[d];
    return n;
}

// Plane p of every cell as a double (chars as 0..255).
inline std::vector<double> plane(kvd_matrix *m, long p = 0) {
    std::vector<double> v;
    zav_symbol *t = m->info.type;
    for (long i = 0; i < cell_count(m); i++) {
        const char *c = cell_at(m, i);
        if (t == _kvd_sym_char) {
            v.push_back(double(uint8_t(c[p])));
        } else if (t == _kvd_sym_long) {
            int32_t x;
            std::memcpy(&x, c + 4 * p, 4);
            v.push_back(x);
        } else if (t == _kvd_sym_float32) {
            float x;
            std::memcpy(&x, c + 4 * p, 4);
            v.push_back(x);
        } else {
            double x;
            std::memcpy(&x, c + 8 * p, 8);
            v.push_back(x);
        }
    }
    return v;
}

// Every plane of every cell, bytes as they stand (row padding left out).
inline std::vector<uint8_t> cell_bytes(kvd_matrix *m) {
    std::vector<uint8_t> v;
    const long bytes = m->info.dimstride[0];
    for (long i = 0; i < cell_count(m); i++) {
        const char *c = cell_at(m, i);
        v.insert(v.end(), c, c + bytes);
    }
    return v;
}

// Sets plane p of every cell from f(cell index).
inline void fill_plane(kvd_matrix *m, long p, const std::function<double(long)> &f) {
    zav_symbol *t = m->info.type;
    for (long i = 0; i < cell_count(m); i++) {
        char *c = cell_at(m, i);
        const double x = f(i);
        if (t == _kvd_sym_char) {
            c[p] = char(uint8_t(x));
        } else if (t == _kvd_sym_long) {
            const int32_t y = int32_t(x);
            std::memcpy(c + 4 * p, &y, 4);
        } else if (t == _kvd_sym_float32) {
            const float y = float(x);
            std::memcpy(c + 4 * p, &y, 4);
        } else {
            std::memcpy(c + 8 * p, &x, 8);
        }
    }
}

// A list of matrices, as a box hands its inputs over; the list does not own them.
class List {
  public:
    explicit List(std::initializer_list<void *> items = {}) : l_(kvd_linklist_new()) {
        linklist_flags(l_, ZAV_OBEX_NOT_OWNED);
        for (void *m : items) kvd_linklist_append(l_, m);
    }
    ~List() { kvd_linklist_chuck(l_); }
    List(const List &) = delete;
    List &operator=(const List &) = delete;
    kvd_linklist *get() const { return l_; }

  private:
    kvd_linklist *l_;
};

inline kvd_err calculate(Expr &e, void *inputs, void *outputs) {
    return kvd_err(intptr_t(kvd_object_method(e.get(), _kvd_sym_matrix_calc, inputs, outputs)));
}

// The expression's first plane on a fresh 1-D output of `cells` cells.
inline std::vector<double> values_of(const std::string &text, const char *type = "float32", long cells = 5,
                                     const char *precision = nullptr) {
    Expr e;
    if (precision) {
        zav_atom a = Y(precision);
        object_attr_setvalueof(e.get(), gensym("precision"), 1, &a);
    }
    e.set(text);
    kvd_matrix *out = new_matrix(type, 1, {cells});
    kvdsupport::Freer f{out};
    calculate(e, nullptr, out);
    return plane(out);
}

// A functor registered as "etestfn" (and "etest.etestfn"): scale * (c0 - c1 / 4) + count, with
// the number of objects ever made.
struct TestFunctor {
    kvd_object_header ob;
    double scale;
};

inline long &functors_made() {
    static long n = 0;
    return n;
}

inline double test_functor_eval(TestFunctor *x, long count, const double *c) {
    const double a = count > 0 ? c[0] : 0, b = count > 1 ? c[1] : 0;
    return x->scale * (a - b / 4) + double(count);
}

inline kvd_err test_functor_scale(TestFunctor *x, void *, long argc, zav_atom *argv) {
    kvd::functor::SetterHold hold;
    if (!hold) return KVD_ERR_GENERIC;
    if (argc > 0) x->scale = atom_getfloat(argv);
    return KVD_ERR_NONE;
}

inline void *test_functor_class();
inline void *test_functor_new() {
    auto *x = static_cast<TestFunctor *>(kvd_object_alloc(test_functor_class()));
    if (x) {
        x->scale = 1;
        functors_made()++;
    }
    return x;
}

inline void *test_functor_class() {
    static void *c = [] {
        initialize();
        void *k = kvd_class_new("kvd_functor_etest_etestfn", KVD_METHOD(test_functor_new), nullptr,
                                long(sizeof(TestFunctor)), A_CANT, 0);
        kvd_class_addmethod(k, KVD_METHOD(test_functor_eval), "evalfloat64", A_CANT, 0);
        void *a = kvd_attr_offset_new("scale", _kvd_sym_float64, 0, nullptr,
                                      reinterpret_cast<kvd_attr_setter>(reinterpret_cast<void (*)()>(test_functor_scale)),
                                      long(offsetof(TestFunctor, scale)));
        kvd_class_addattr(k, a);
        kvd_functor_setup_class(k, "etest", "etestfn");
        kvd_class_register(k);
        return k;
    }();
    return c;
}

}  // namespace etest

#endif
