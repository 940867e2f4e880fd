// Filter functors over norms of the whole offset (bessel, disk, gaussian, catmullrom) and the
// box. The float32 and 16.16 forms round where the stored weights expect it: each rounding below
// is deliberate.
#include "functor/filter_internal.h"

namespace kvd::functor::filter {

// The 16.16 forms of these members convert every coordinate to float32 on the way.
struct AsFloat32 {
    const int32_t *c;
    float operator[](long i) const { return kvd_functor_fixed_to_float32(c[i]); }
};

// ---- bessel ----

template <> struct Filter<kvd_functor_filter_bessel> {
    using X = kvd_functor_filter_bessel;
    static void recalc(X *x) {
        const double r = x->width / 2;
        x->h = r * r;
    }
    static double calc(double q, double r2) {
        if (!(q < 1)) return 0;
        const double r = std::sqrt(r2);
        if (r == 0) return kPi;
        return 2 * kvd_math_cos(kPi / 2 * std::sqrt(q)) * kvd_math_j1(kPi * r) / r;
    }
    // r2 and q summed in float32, h rounded to float32; the rest in float64.
    template <class C> static double sums32(const X *x, long n, const C &c) {
        const float h = float(x->h);
        float r2 = 0, q = 0;
        for (long i = 0; i < n; i++) {
            const float x2 = c[i] * c[i];
            r2 += x2;
            q += x2 / h;
        }
        return calc(q, r2);
    }
    static double f64(const X *x, long n, const double *c) {
        double r2 = 0, q = 0;
        for (long i = 0; i < n; i++) {
            const double x2 = c[i] * c[i];
            r2 += x2;
            q += x2 / x->h;
        }
        return calc(q, r2);
    }
    static float f32(const X *x, long n, const float *c) { return float(sums32(x, n, c)); }
    static int32_t fixed(const X *x, long n, const int32_t *c) {
        return kvd_functor_float64_to_fixed(sums32(x, n, AsFloat32{c}));
    }
    static double k64(const X *x, double v) { return calc(v * v / x->h, v * v); }
    static float k32(const X *x, float v) { return f32(x, 1, &v); }
    static int32_t kfixed(const X *x, int32_t v) { return kvd_functor_float32_to_fixed(k32(x, kvd_functor_fixed_to_float32(v))); }
};

// ---- box: 1 when every coordinate lies in the closed box ----

template <> struct Filter<kvd_functor_filter_box> {
    using X = kvd_functor_filter_box;
    static void recalc(X *x) {
        x->halfwidth = x->width / 2;
        x->halfwidth_fixed = kvd_functor_float64_to_fixed(x->halfwidth);
    }
    // Without coordinates the kernel at 0.
    template <class F, class Inside> static bool all_inside(long n, const F *c, Inside inside) {
        if (n < 1 || !c) return inside(F(0));
        for (long i = 0; i < n; i++)
            if (!inside(c[i])) return false;
        return true;
    }
    static double f64(const X *x, long n, const double *c) {
        return all_inside(n, c, [x](double v) { return std::fabs(v) <= x->halfwidth; }) ? 1 : 0;
    }
    static float f32(const X *x, long n, const float *c) {
        return all_inside(n, c, [x](float v) { return std::fabs(double(v)) <= x->halfwidth; }) ? 1 : 0;
    }
    static int32_t fixed(const X *x, long n, const int32_t *c) {
        return all_inside(n, c, [x](int32_t v) { return std::abs(int64_t(v)) <= x->halfwidth_fixed; }) ? 65536 : 0;
    }
};

// ---- catmullrom: s = Σ |x / w| and q = Σ x² ----

template <> struct Filter<kvd_functor_filter_catmullrom> {
    using X = kvd_functor_filter_catmullrom;
    static void recalc(X *x) { x->invwidth = 1 / x->width; }
    template <class F> static F poly(F s, F q) {
        if (s >= 2) return 0;
        if (s < 1) return F(3) * s * q - F(5) * q + F(2);
        return -s * q + F(5) * q - F(8) * s + F(4);
    }
    // s accumulates float32 roundings of float64 terms; q and the polynomial are float32.
    template <class C> static float sums32(const X *x, long n, const C &c) {
        if (n < 1) return 2;
        float s = 0, q = 0;
        for (long i = 0; i < n; i++) {
            const float v = c[i];
            s += float(std::fabs(double(v) * x->invwidth));
            q += v * v;
        }
        return poly(s, q);
    }
    static double f64(const X *x, long n, const double *c) {
        if (n < 1) return 2;
        double s = 0, q = 0;
        for (long i = 0; i < n; i++) {
            s += std::fabs(c[i] * x->invwidth);
            q += c[i] * c[i];
        }
        return poly(s, q);
    }
    static float f32(const X *x, long n, const float *c) { return sums32(x, n, c); }
    static int32_t fixed(const X *x, long n, const int32_t *c) {
        return kvd_functor_float32_to_fixed(sums32(x, n, AsFloat32{c}));
    }
    // One variable for both norms.
    template <class F> static F kernel(F v) {
        if (v < 1) return F(3) * v * v * v - F(5) * v * v + F(2);
        if (v < 2) return -v * v * v + F(5) * v * v - F(8) * v + F(4);
        return 0;
    }
    static double k64(const X *x, double v) { return kernel(std::fabs(v * x->invwidth)); }
    static float k32(const X *x, float v) { return kernel(float(std::fabs(double(v) * x->invwidth))); }
    static int32_t kfixed(const X *x, int32_t v) { return kvd_functor_float32_to_fixed(k32(x, kvd_functor_fixed_to_float32(v))); }
};

// ---- disk: 1 strictly inside the ball of radius w / 2 ----

template <> struct Filter<kvd_functor_filter_disk> {
    using X = kvd_functor_filter_disk;
    static void recalc(X *x) {
        const double r = x->width / 2;
        x->invradius2 = 1 / (r * r);
    }
    static double f64(const X *x, long n, const double *c) {
        double q = 0;
        for (long i = 0; i < n; i++) q += c[i] * c[i] * x->invradius2;
        return q < 1 ? 1 : 0;
    }
    static float f32(const X *x, long n, const float *c) {
        const float inv = float(x->invradius2);
        float q = 0;
        for (long i = 0; i < n; i++) q = std::fma(c[i] * c[i], inv, q);
        return q < 1 ? 1 : 0;
    }
    // Integer terms: the 16.16 square times the 16.16 inverse, in 64 bits that wrap rather than
    // overflow for coordinates far outside.
    static int32_t fixed(const X *x, long n, const int32_t *c) {
        const uint64_t inv = uint64_t(int64_t(kvd_functor_float64_to_fixed(x->invradius2)));
        uint64_t q = 0;
        for (long i = 0; i < n; i++) {
            const uint64_t x2 = uint64_t(int64_t(c[i]) * c[i]) >> 16;
            q += (x2 * inv) >> 16;
        }
        return int64_t(q) < 65536 ? 65536 : 0;
    }
    static double k64(const X *x, double v) { return v * v * x->invradius2 < 1 ? 1 : 0; }
    static float k32(const X *x, float v) { return f32(x, 1, &v); }
    static int32_t kfixed(const X *x, int32_t v) { return kvd_functor_float32_to_fixed(k32(x, kvd_functor_fixed_to_float32(v))); }
};

// ---- gaussian: e^(-a d) - floor over d = Σ (2x / w)², never below 0 ----

template <> struct Filter<kvd_functor_filter_gaussian> {
    using X = kvd_functor_filter_gaussian;
    static void recalc(X *x) { x->floor = kvd_math_exp(-x->alpha * (x->width * x->width)); }
    static double weight(const X *x, double d) {
        const double v = kvd_math_exp(-x->alpha * d) - x->floor;
        return v < 0 ? 0 : v;  // NaN passes
    }
    // 2x in float32, divided by w in float64 and rounded before squaring; d summed in float32;
    // the exponential rounded to float32, the floor subtracted in float64, rounded again.
    static float weight32(const X *x, float d) {
        const float e = float(kvd_math_exp(-x->alpha * double(d)));
        const float v = float(double(e) - x->floor);
        return v < 0 ? 0 : v;
    }
    template <class C> static float sums32(const X *x, long n, const C &c) {
        float d = 0;
        for (long i = 0; i < n; i++) {
            const float t = float(double(2.0f * c[i]) / x->width);
            d += t * t;
        }
        return weight32(x, d);
    }
    static double f64(const X *x, long n, const double *c) {
        double d = 0;
        for (long i = 0; i < n; i++) {
            const double t = 2 * c[i] / x->width;
            d += t * t;
        }
        return weight(x, d);
    }
    static float f32(const X *x, long n, const float *c) { return sums32(x, n, c); }
    static int32_t fixed(const X *x, long n, const int32_t *c) {
        return kvd_functor_float32_to_fixed(sums32(x, n, AsFloat32{c}));
    }
    // The scalars take the coordinate itself, not divided by the width.
    static double k64(const X *x, double v) { return weight(x, v * v); }
    static float k32(const X *x, float v) { return weight32(x, v * v); }
    static int32_t kfixed(const X *x, int32_t v) { return kvd_functor_float32_to_fixed(k32(x, kvd_functor_fixed_to_float32(v))); }
};

}  // namespace kvd::functor::filter

namespace {
void *g_class_bessel, *g_class_box, *g_class_catmullrom, *g_class_disk, *g_class_gaussian;
using kvd::functor::filter::Filter;
}  // namespace

extern "C" KVD_EXPORT double kvd_functor_filter_bessel_calc_float64_scalar(double q, double r2) {
    return Filter<kvd_functor_filter_bessel>::calc(q, r2);
}

KVD_FILTER_NEW(bessel, x->width = 6.4766)
KVD_FILTER_NEW(box, x->width = 2)
KVD_FILTER_NEW(catmullrom, x->width = 1)
KVD_FILTER_NEW(disk, x->width = 2)
KVD_FILTER_NEW(gaussian, x->width = 2.5; x->alpha = 1)

KVD_FILTER_FRAME(bessel)
KVD_FILTER_FRAME(box)
KVD_FILTER_FRAME(catmullrom)
KVD_FILTER_FRAME(disk)
KVD_FILTER_FRAME(gaussian)

KVD_FILTER_SCALARS(bessel)
KVD_FILTER_SCALARS(catmullrom)
KVD_FILTER_SCALARS(disk)
KVD_FILTER_SCALARS(gaussian)

KVD_FILTER_SETTER(bessel, width)
KVD_FILTER_SETTER(box, width)
KVD_FILTER_SETTER(catmullrom, width)
KVD_FILTER_SETTER(disk, width)
KVD_FILTER_SETTER(gaussian, width)
KVD_FILTER_SETTER(gaussian, alpha)

KVD_FILTER_INIT(bessel, KVD_FILTER_ATTR(bessel, width))
KVD_FILTER_INIT(box, KVD_FILTER_ATTR(box, width))
KVD_FILTER_INIT(catmullrom, KVD_FILTER_ATTR(catmullrom, width))
KVD_FILTER_INIT(disk, KVD_FILTER_ATTR(disk, width))
KVD_FILTER_INIT(gaussian, KVD_FILTER_ATTR(gaussian, width), KVD_FILTER_ATTR(gaussian, alpha))
