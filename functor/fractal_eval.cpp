// The fractals' evaluation: one frame (the set-up point, the octave operations, the partial
// octave, the result factor) and the six octave rules, in float64 and float32; 16.16 goes
// through the class's own float32 evaluator.
#include <algorithm>
#include <cmath>

#include "functor/fractal_internal.h"
#include "kvd_math.h"

namespace {

using namespace kvd::functor;
using namespace kvd::functor::fractal;

// One evaluation: the point, the basis, the octave weights and the turns, in type F.
template <class F, class X> struct Octaves {
    const X *x;
    long n;
    F (*basis)(void *, long, const F *);
    void *object;
    const F *w;
    int32_t wcount;
    F lacunarity;
    const kvd_functor_fractal_rotation_matrix *turns;
    int32_t nturns;
    F p[KVD_FUNCTOR_MAXDIMS];

    F B() const { return basis(object, n, p); }
    void scale() {
        for (long j = 0; j < n; j++) p[j] *= lacunarity;
    }
    // p becomes R p with matrix k, summed over the columns in order, when the set holds it.
    void turn(long k) {
        if (k >= nturns || turns[k].rows != n) return;
        F *const *R = rows_of<F>(turns[k]);
        F q[KVD_FUNCTOR_MAXDIMS];
        for (long r = 0; r < n; r++) {
            F s = F(0);
            for (long c = 0; c < n; c++) s += R[r][c] * p[c];
            q[r] = s;
        }
        for (long r = 0; r < n; r++) p[r] = q[r];
    }
    // w_i; with detail below 1 the rules ask for w_1, which the table does not hold: the value
    // the weight rule gives it.
    F weight(long i) const {
        if (i < wcount) return w[i];
        if (i == 1) {
            const double r = x->roughness.float64;
            return F(kvd_math_pow(x->lacunarity.float64, -(1 - r)));
        }
        return w[wcount - 1];
    }
};

template <class F, class X> F rules(Octaves<F, X> &o, long m, F frac) {
    const X *x = o.x;
    const F level = of<F>(x->level);
    constexpr Rule rule = Traits<X>::rule;
    F A;
    if constexpr (rule == Rule::Mono || rule == Rule::Turbulence) {
        auto value = [](F b) { return rule == Rule::Turbulence ? std::fabs(b) : b; };
        A = F(0);
        for (long i = 0; i < m; i++) {
            const F b = o.B();
            o.scale();
            if (i >= 1) o.turn(i - 1);
            A = A + (value(b) + level) * o.weight(i);
        }
        if (frac != F(0)) A = A + frac * (value(o.B()) + level) * o.weight(m);
    } else if constexpr (rule == Rule::Multi) {
        A = F(1);
        for (long i = 0; i < m; i++) {
            const F b = o.B();
            o.scale();
            if (i >= 1) o.turn(i - 1);
            A = A * (F(1) + (b + level) * o.weight(i));
        }
        if (frac != F(0)) A = A * (F(1) + frac * (o.B() + level) * o.weight(m));
    } else {
        // The partial octave's weight: w_m, or w_1 when there is no whole octave.
        const long k = m ? m : 1;
        if constexpr (rule == Rule::Hetero) {
            A = o.B() + level;  // octave 0 carries no weight
            o.scale();
            for (long i = 1; i < m; i++) {
                const F b = o.B();
                o.scale();
                o.turn(i - 1);
                A = A + A * (b + level) * o.weight(i);
            }
            if (frac != F(0)) A = A + frac * A * (o.B() + level) * o.weight(k);
        } else if constexpr (rule == Rule::Hybrid) {
            const F gain = of<F>(x->gain);
            A = (o.B() + level) * o.weight(0);
            F W = gain * A;
            o.scale();
            // No scale inside the loop: after octave 0 only the turns move the point.
            for (long i = 1; i < m; i++) {
                const F b = o.B();
                o.turn(i - 1);
                W = std::min(W, F(1));
                const F S = (b + level) * o.weight(i);
                A = A + W * S;
                W = W * gain * S;
            }
            if (frac != F(0)) A = A + frac * (o.B() + level) * o.weight(k);
        } else {
            static_assert(rule == Rule::Ridged);
            const F gain = of<F>(x->gain);
            F r = level - std::fabs(o.B());
            F S = r * r;
            A = S;
            F W = F(1);
            for (long i = 1; i < m; i++) {
                o.scale();
                W = W * S * gain;
                W = W < F(0) ? F(0) : std::min(W, F(1));
                const F b = o.B();
                o.turn(i - 1);
                r = level - std::fabs(b);
                S = W * (r * r);
                A = A + S * o.weight(i);
            }
            // The partial octave takes level + b, not the ridge.
            if (frac != F(0)) A = A + frac * (o.B() + level) * o.weight(k);
        }
    }
    return A;
}

template <class F, class X> F evaluate(X *x, long n, const F *c) {
    const kvd_functor_wrapper &b = x->basis_functor;
    const F *w = weights_of<F>(x->weights);
    if (!b.object || !b.interface || !w || x->weights.count < 1) return F(0);
    auto basis = entry_of<F>(b.interface);
    if (!basis) return F(0);
    n = std::min<long>(n, KVD_FUNCTOR_MAXDIMS);
    const F detail = of<F>(x->detail);
    const long m = long(detail);
    const F frac = detail - F(m);
    if (x->rotate == 1 && rotdim_of(x->rotdimcount) != n)
        build_rotations_for(&x->rotations, &x->rotdimcount, int32_t(n), long(x->seed), x->detail.float64);
    // The point is left unset here: every coordinate is written below before it is read.
    Octaves<F, X> o;
    o.x = x;
    o.n = n;
    o.basis = basis;
    o.object = b.object;
    o.w = w;
    o.wcount = x->weights.count;
    o.lacunarity = of<F>(x->lacunarity);
    o.turns = x->rotate == 1 ? matrices_of(x->rotations) : nullptr;
    o.nturns = count_of(o.turns);
    const F *scale = scale_of<F>(x);
    const F *offset = offset_of<F>(x);
    for (long j = 0; j < n; j++) {
        if constexpr (Traits<X>::rule == Rule::Multi) o.p[j] = c[j] * scale[j] + offset[j];
        else o.p[j] = (c[j] + offset[j]) * scale[j];
    }
    return rules(o, m, frac) * of<F>(x->result);
}

// The class's own float32 evaluator on the first 256 coordinates.
template <class X> int32_t evaluate_fixed(X *x, long n, const int32_t *c) {
    float local[KVD_FUNCTOR_MAXCOORDS];
    n = std::min<long>(n, KVD_FUNCTOR_MAXCOORDS);
    for (long i = 0; i < n; i++) local[i] = kvd_functor_fixed_to_float32(c[i]);
    return kvd_functor_float32_to_fixed(evaluate<float>(x, n, local));
}

}  // namespace

#define FRACTAL_EVAL(n)                                                                                        \
    extern "C" KVD_EXPORT double kvd_functor_fractal_##n##_eval_float64(kvd_functor_fractal_##n *x, long count, \
                                                                        const double *c) {                     \
        return evaluate<double>(x, count, c);                                                                  \
    }                                                                                                          \
    extern "C" KVD_EXPORT float kvd_functor_fractal_##n##_eval_float32(kvd_functor_fractal_##n *x, long count,  \
                                                                       const float *c) {                       \
        return evaluate<float>(x, count, c);                                                                   \
    }                                                                                                          \
    extern "C" KVD_EXPORT int32_t kvd_functor_fractal_##n##_eval_fixed(kvd_functor_fractal_##n *x, long count,  \
                                                                       const int32_t *c) {                     \
        return evaluate_fixed(x, count, c);                                                                    \
    }

FRACTAL_EVAL(mono)
FRACTAL_EVAL(multi)
FRACTAL_EVAL(hetero)
FRACTAL_EVAL(multi_hybrid)
FRACTAL_EVAL(multi_ridged)
FRACTAL_EVAL(turbulence)
