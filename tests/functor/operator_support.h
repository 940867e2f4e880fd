// Fixtures of the functor-operator tests: a functor that answers one of its coordinates in every
// number type, the matrices and calls the operators take, and the grid model the split results
// are compared with.
#ifndef KVD_TEST_FUNCTOR_OPERATOR_SUPPORT_H
#define KVD_TEST_FUNCTOR_OPERATOR_SUPPORT_H

#include <algorithm>
#include <atomic>
#include <cstring>
#include <thread>
#include <type_traits>
#include <vector>

#include "functor_support.h"
#include "kvd_functor_ops.h"
#include "kvd_matrix.h"
#include "kvd_parallel.h"
#include "support/atoms.h"
#include "support/matrices.h"
#include "support/operators.h"

namespace functortest {

// "fixture.pick": coordinate `index` as it was given, in each number type without conversion,
// or `value` (in the evaluator's type) when the index is outside the count. Notes, per type, the
// first call it got: on which thread, with how many coordinates, and whether all were zero.
struct Pick {
    kvd_object_header ob;
    int64_t index;
    double value;
};

struct FirstCall {
    std::atomic<bool> seen{false};
    std::thread::id thread;
    long count = -1;
    bool zeros = false;
    void reset() { seen = false; }
};
inline FirstCall first_call[3];  // fixed, float32, float64

template <class C> void note_first(FirstCall &f, long count, const C *c) {
    bool expected = false;
    if (!f.seen.compare_exchange_strong(expected, true)) return;
    f.thread = std::this_thread::get_id();
    f.count = count;
    f.zeros = true;
    for (long i = 0; i < count; i++) f.zeros = f.zeros && c[i] == 0;
}

inline int32_t pick_fixed(Pick *x, long count, const int32_t *c) {
    note_first(first_call[0], count, c);
    return x->index >= 0 && x->index < count ? c[x->index] : kvd_functor_float64_to_fixed(x->value);
}
inline float pick_float32(Pick *x, long count, const float *c) {
    note_first(first_call[1], count, c);
    return x->index >= 0 && x->index < count ? c[x->index] : float(x->value);
}
inline double pick_float64(Pick *x, long count, const double *c) {
    note_first(first_call[2], count, c);
    return x->index >= 0 && x->index < count ? c[x->index] : x->value;
}
inline kvd_err pick_set_index(Pick *x, void *, long argc, zav_atom *argv) {
    kvd::functor::SetterHold hold;
    if (!hold) return KVD_ERR_GENERIC;
    if (argc > 0) x->index = atom_getlong(argv);
    return 0;
}

inline void *pick_class() {
    return fixture_class("fixture", "pick", sizeof(Pick), nullptr, nullptr, [](void *c) {
        kvd_class_addmethod(c, as_method(pick_fixed), "evalfixed", A_CANT, 0);
        kvd_class_addmethod(c, as_method(pick_float32), "evalfloat32", A_CANT, 0);
        kvd_class_addmethod(c, as_method(pick_float64), "evalfloat64", A_CANT, 0);
        add_attr(c, "index", _kvd_sym_long, offsetof(Pick, index), as_setter(pick_set_index));
        add_attr(c, "value", _kvd_sym_float64, offsetof(Pick, value), as_setter(probe_set_value));
    });
}

// Cell (x, y, z) plane p in the matrix's own strides.
template <class T> T &at(kvd_matrix *m, long x, long y = 0, long p = 0, long z = 0) {
    const kvd_matrix_info &in = m->info;
    return *reinterpret_cast<T *>(m->data + x * in.dimstride[0] + y * in.dimstride[1] + z * in.dimstride[2] +
                                  p * long(sizeof(T)));
}

inline std::vector<char> bytes(kvd_matrix *m) { return {m->data, m->data + m->info.size}; }
inline void mark(kvd_matrix *m, int byte = 0x5a) { std::memset(m->data, byte, size_t(m->info.size)); }

// Matrices freed at the end of a test, and the operator calls.
class Owned {
  public:
    ~Owned() {
        for (void *o : objects_) kvd_object_free(o);
    }
    kvd_matrix *matrix(const char *type, long planes, std::initializer_list<long> dims, long flags = 0) {
        kvd_matrix *m = kvdsupport::new_matrix(type, planes, dims, flags);
        EXPECT_NE(m, nullptr);
        objects_.push_back(m);
        return m;
    }
    // The generator's input: a matrix without data.
    kvd_matrix *empty() {
        kvd_matrix *m = matrix("float32", 1, {1});
        kvd_matrix_freedata(m);
        return m;
    }
    void *object(const char *classname) {
        void *o = kvd_object_new(gensym(classname));
        EXPECT_NE(o, nullptr) << classname;
        objects_.push_back(o);
        return o;
    }

  private:
    std::vector<void *> objects_;
};

inline kvd_err calc(void *op, void *in, void *out) { return kvdsupport::matrix_calc(op, {in}, {out}); }

template <class... A> kvd_err set(void *o, const char *name, A... atoms) {
    return set_attr(o, name, {atoms...});
}

// The split pinned to n workers for every region of two rows or more.
inline void split_over(long n) {
    kvd_parallel_enable_set(1);
    kvd_parallel_threads_set(n);
    kvd_parallel_thresh_set(1);
}

// `threads` threads calculate while this one runs change(i) for i below n; setup(own) makes a
// thread's matrices and answers its calculation. Every calculation must answer 0.
template <class Setup, class Change> void calculate_while_changing(long threads, long n, Setup setup, Change change) {
    std::atomic<bool> stop{false};
    std::atomic<long> failures{0};
    std::vector<std::thread> running;
    for (long k = 0; k < threads; k++)
        running.emplace_back([&] {
            Owned own;
            auto calculation = setup(own);
            while (!stop)
                if (calculation() != 0) failures++;
        });
    for (long i = 0; i < n; i++) change(i);
    stop = true;
    for (std::thread &t : running) t.join();
    EXPECT_EQ(failures, 0);
}

// ---- the grid model ----

// A coordinate of a walk, in the operators' number types: 16.16 sums wrap, the first coordinate
// of a walk that begins at index r is start + step * r (16.16: in float64, truncated).
template <class F> F model_add(F a, F b) {
    if constexpr (std::is_same_v<F, int32_t>) return int32_t(uint32_t(a) + uint32_t(b));
    else return a + b;
}
template <class F> F model_start(F start, F step, long r) {
    if (r == 0) return start;
    if constexpr (std::is_same_v<F, int32_t>) return kvd_functor_sat_int32(double(start) + double(step) * double(r));
    else return start + step * F(r);
}
// Coordinate k of a walk from `from` (the piece's first index) to k.
template <class F> F model_walk(F start, F step, long from, long k) {
    F c = model_start(start, step, from);
    for (long i = from; i < k; i++) c = model_add(c, step);
    return c;
}
// The first row of the piece that holds row y when `rows` rows go over n workers.
inline long piece_start(long y, long rows, long n) {
    const long per = rows / n;
    if (per == 0) return 0;
    const long piece = std::min(y / per, n - 1);
    return piece * per;
}

}  // namespace functortest

#endif
