// Vector exchange, scaling, scale-and-add and dot products (kvd_op_vector.h): one definition per
// operation for real and complex cells, run element by element in index order. Real vectors
// that are all contiguous, with no output shifted against an input, take the same formula in
// fixed blocks that the compiler vectorises; any other layout keeps to the plain loop.
#include <stdint.h>

#include <initializer_list>

#include "arith/la_kernels.h"
#include "kvd_op_vector.h"

namespace {

using namespace kvd_la;

// Element i at base + i * step bytes.
struct vec {
    char *base;
    // In bytes, so one type serves every cell format; zero rereads one cell and a negative step
    // walks backwards.
    long step;
    KVD_LA_INLINE char *at(long i) const { return base + i * step; }
};

// The descriptor's stride counts scalars, not cells: adjacent complex cells of float need stride
// 2, which becomes 2 * 4 = 8 bytes. The descriptor is dereferenced here, so usable_vecs has to
// pass first.
template <class C> vec vec_of(const kvd_op_vecdesc *d) {
    return {static_cast<char *>(d->data), (long)d->stride * (long)sizeof(typename C::elem)};
}

// An empty count or a missing descriptor or data pointer turns the whole call into a no-op for the
// callers, before a descriptor is read.
bool usable_vecs(long n, std::initializer_list<const kvd_op_vecdesc *> ds) {
    if (n < 1) return false;
    for (const kvd_op_vecdesc *d : ds)
        if (!d || !d->data) return false;
    return true;
}

// Two contiguous runs that share memory without starting at the same element: blocks would read
// elements that the element-by-element order has already overwritten.
template <class C> bool shifted(const vec &a, const vec &b, long n) {
    // The ranges are half open and compared as integers. With 8 floats, len is 32: a start 4 bytes
    // away overlaps and counts as shifted, one 32 bytes away does not. Equal starts are fine,
    // because each element is loaded before its own result is stored.
    const uintptr_t p = (uintptr_t)a.base, q = (uintptr_t)b.base, len = (uintptr_t)(n * C::bytes);
    return p != q && p < q + len && q < p + len;
}

template <class C> bool contiguous(std::initializer_list<vec> vs) {
    // Complex cells stay on the plain loop whatever their stride.
    if (C::width != 1) return false;
    for (const vec &v : vs)
        if (v.step != C::bytes) return false;
    return true;
}

// Turns the run-time flag into a template argument, so the choice is made once per call and not
// once per element.
template <class C, class Op> KVD_LA_INLINE void loop(bool fast, long n, Op &&op) {
    if (fast)
        each_cell<true>(n, op);
    else
        each_cell<false>(n, op);
}

// The factor is read as double even for float32 vectors, and as two doubles, real then imaginary,
// for complex ones. A null pointer means a factor of one.
template <class C> typename C::V alpha_of(const void *alpha) {
    const double *a = static_cast<const double *>(alpha);
    if (!a) return C::one();
    if constexpr (C::width == 1)
        return a[0];
    else
        return cplx{a[0], a[1]};
}

template <class C> struct swap_body {
    static KVD_LA_INLINE void run(long n, vec x, vec y, bool fast) {
        loop<C>(fast, n, [&](long i) KVD_LA_LAMBDA {
            // Both cells are loaded before either is stored; storing sooner would lose one of the
            // values.
            const typename C::V a = C::load(x.at(i)), b = C::load(y.at(i));
            C::store(x.at(i), b);
            C::store(y.at(i), a);
        });
    }
};

template <class C> struct ax_body {
    static KVD_LA_INLINE void run(long n, typename C::V a, vec x, vec y, bool fast) {
        loop<C>(fast, n, [&](long i) KVD_LA_LAMBDA { C::store(y.at(i), C::mul(a, C::load(x.at(i)))); });
    }
};

template <class C> struct axpy_body {
    using T = typename C::elem;
    static KVD_LA_INLINE void run(long n, typename C::V a, vec x, vec y, vec out, bool fast) {
        loop<C>(fast, n, [&](long i) KVD_LA_LAMBDA {
            if constexpr (C::width == 1) {
                C::store(out.at(i), C::madd(a, C::load(x.at(i)), C::load(y.at(i))));
            } else {
                // The product is complete before the output is written, so out may be the same
                // vector as x. Each part is added in double and narrowed once, on the store.
                const cplx p = C::mul(a, C::load(x.at(i)));
                T *o = reinterpret_cast<T *>(out.at(i));
                const T *w = reinterpret_cast<const T *>(y.at(i));
                o[0] = (T)(p.re + (double)w[0]);
                o[1] = (T)(p.im + (double)w[1]);
            }
        });
    }
};

template <class C> struct dotprod_body {
    // Takes no fast flag: the sum builds up strictly in index order, since regrouping
    // floating-point additions can change the rounding. For {1, 2} and {3, 4}, s goes 0, 3, 11.
    static KVD_LA_INLINE typename C::V run(long n, vec x, vec y) {
        typename C::V s = C::zero();
        for (long i = 0; i < n; ++i) s = C::madd(C::load(x.at(i)), C::load(y.at(i)), s);
        return s;
    }
};

template <class C> void swap(long n, const kvd_op_vecdesc *dx, const kvd_op_vecdesc *dy) {
    if (!usable_vecs(n, {dx, dy})) return;
    const vec x = vec_of<C>(dx), y = vec_of<C>(dy);
    // The overlap test assumes packed elements, so contiguous has to come first in the condition.
    run<swap_body<C>>(n, x, y, contiguous<C>({x, y}) && !shifted<C>(x, y, n));
}

template <class C> void ax(long n, const void *alpha, const kvd_op_vecdesc *dx, const kvd_op_vecdesc *dy) {
    if (!usable_vecs(n, {dx, dy})) return;
    const vec x = vec_of<C>(dx), y = vec_of<C>(dy);
    run<ax_body<C>>(n, alpha_of<C>(alpha), x, y, contiguous<C>({x, y}) && !shifted<C>(x, y, n));
}

template <class C>
void axpy(long n, const void *alpha, const kvd_op_vecdesc *dx, const kvd_op_vecdesc *dy,
          const kvd_op_vecdesc *dout) {
    if (!usable_vecs(n, {dx, dy, dout})) return;
    const vec x = vec_of<C>(dx), y = vec_of<C>(dy), out = vec_of<C>(dout);
    // Only out is written, so x and y may overlap each other freely; out is tested against both.
    const bool fast = contiguous<C>({x, y, out}) && !shifted<C>(out, x, n) && !shifted<C>(out, y, n);
    run<axpy_body<C>>(n, alpha_of<C>(alpha), x, y, out, fast);
}

// Results are stored as double for every element type, so a complex result needs room for two.
void put(void *result, double v) { static_cast<double *>(result)[0] = v; }
void put(void *result, cplx v) {
    static_cast<double *>(result)[0] = v.re;
    static_cast<double *>(result)[1] = v.im;
}

template <class C> void dotprod(long n, void *result, const kvd_op_vecdesc *dx, const kvd_op_vecdesc *dy) {
    if (!result) return;
    // Zero is stored first, so an empty or unusable input still leaves a defined result.
    put(result, C::zero());
    if (!usable_vecs(n, {dx, dy})) return;
    put(result, run<dotprod_body<C>>(n, vec_of<C>(dx), vec_of<C>(dy)));
}

}  // namespace

// The swap functions ignore their second argument. The ax functions ignore their fourth and write
// to the fifth, the place where axpy has its output.
#define KVD_LA_VECTOR_FUNCTIONS(type, C)                                                            \
    void kvd_op_vector_swap_##type(long n, void *, const kvd_op_vecdesc *x, const kvd_op_vecdesc *y) { \
        swap<C>(n, x, y);                                                                          \
    }                                                                                              \
    void kvd_op_vector_ax_##type(long n, void *alpha, const kvd_op_vecdesc *x,                     \
                                 const kvd_op_vecdesc *, const kvd_op_vecdesc *y) {                \
        ax<C>(n, alpha, x, y);                                                                     \
    }                                                                                              \
    void kvd_op_vector_axpy_##type(long n, void *alpha, const kvd_op_vecdesc *x,                   \
                                   const kvd_op_vecdesc *y, const kvd_op_vecdesc *out) {           \
        axpy<C>(n, alpha, x, y, out);                                                              \
    }                                                                                              \
    void kvd_op_vector_dotprod_##type(long n, void *result, const kvd_op_vecdesc *x,               \
                                      const kvd_op_vecdesc *y) {                                   \
        dotprod<C>(n, result, x, y);                                                               \
    }

KVD_LA_VECTOR_FUNCTIONS(float32, real<float>)
KVD_LA_VECTOR_FUNCTIONS(float64, real<double>)
KVD_LA_VECTOR_FUNCTIONS(float32_complex, complex<float>)
KVD_LA_VECTOR_FUNCTIONS(float64_complex, complex<double>)
