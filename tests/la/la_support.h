// Fixture of the linear algebra tests: matrices made from rows of values, their cells read back,
// operators made by class name and run by "matrix_calc", and the product and reduction written
// out as plain loops (with the library fma) to compare the kernels with bit for bit.
#ifndef KVD_TEST_LA_SUPPORT_H
#define KVD_TEST_LA_SUPPORT_H

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <random>
#include <vector>

#include "kvd_attr.h"
#include "kvd_la.h"
#include "kvd_linklist.h"
#include "kvd_matrix.h"
#include "kvd_object.h"
#include "kvd_startup.h"
#include "kvd_symbols.h"
#include "support/matrices.h"

namespace latest {

using cd = std::complex<double>;

inline bool same_bits(double a, double b) { return std::memcmp(&a, &b, sizeof a) == 0; }

// Element (r, c) plane p of the first slice, widened to double.
inline double get(const kvd_matrix_info &in, const char *data, long r, long c, long p = 0) {
    const char *q = data + r * in.dimstride[1] + c * in.dimstride[0];
    if (in.type == _kvd_sym_float32) return reinterpret_cast<const float *>(q)[p];
    return reinterpret_cast<const double *>(q)[p];
}

inline void set(const kvd_matrix_info &in, char *data, long r, long c, long p, double v) {
    char *q = data + r * in.dimstride[1] + c * in.dimstride[0];
    if (in.type == _kvd_sym_float32)
        reinterpret_cast<float *>(q)[p] = (float)v;
    else
        reinterpret_cast<double *>(q)[p] = v;
}

inline double get(kvd_matrix *m, long r, long c, long p = 0) { return get(m->info, m->data, r, c, p); }
inline cd getc(kvd_matrix *m, long r, long c) { return {get(m, r, c, 0), get(m, r, c, 1)}; }

// Rows of a real matrix (planes 1) or of a complex one (planes 2: pairs re, im per cell).
inline std::vector<std::vector<double>> rows_of(kvd_matrix *m) {
    std::vector<std::vector<double>> out(m->info.dim[1]);
    for (long r = 0; r < m->info.dim[1]; r++)
        for (long c = 0; c < m->info.dim[0]; c++)
            for (long p = 0; p < m->info.planecount; p++) out[r].push_back(get(m, r, c, p));
    return out;
}

class LaFixture : public ::testing::Test {
  protected:
    void SetUp() override { initialize(); }
    void TearDown() override {
        for (void *o : made_) kvd_object_free(o);
    }

    kvd_matrix *matrix(zav_symbol *type, long planes, std::initializer_list<long> dims, long flags = 0) {
        kvd_matrix *m = kvdsupport::new_matrix(type, planes, dims, flags);
        EXPECT_NE(m, nullptr);
        made_.push_back(m);
        return m;
    }

    // A real matrix holding the rows.
    kvd_matrix *real(zav_symbol *type, std::initializer_list<std::initializer_list<double>> rows) {
        const long cols = (long)rows.begin()->size();
        kvd_matrix *m = matrix(type, 1, {cols, (long)rows.size()});
        long r = 0;
        for (auto &row : rows) {
            long c = 0;
            for (double v : row) set(m->info, m->data, r, c++, 0, v);
            r++;
        }
        return m;
    }

    kvd_matrix *complex(zav_symbol *type, std::initializer_list<std::initializer_list<cd>> rows) {
        const long cols = (long)rows.begin()->size();
        kvd_matrix *m = matrix(type, 2, {cols, (long)rows.size()});
        long r = 0;
        for (auto &row : rows) {
            long c = 0;
            for (cd v : row) {
                set(m->info, m->data, r, c, 0, v.real());
                set(m->info, m->data, r, c++, 1, v.imag());
            }
            r++;
        }
        return m;
    }

    // Fills every element of the first slice with values from -4 to 4 in steps of 1/64.
    void randomize(kvd_matrix *m, unsigned seed) {
        std::mt19937 gen(seed);
        for (long r = 0; r < m->info.dim[1]; r++)
            for (long c = 0; c < m->info.dim[0]; c++)
                for (long p = 0; p < m->info.planecount; p++)
                    set(m->info, m->data, r, c, p, double(int(gen() % 513) - 256) / 64.0);
    }

    template <class T = void>
    T *op(const char *classname) {
        void *o = kvd_object_new(gensym(classname));
        EXPECT_NE(o, nullptr) << classname;
        made_.push_back(o);
        return static_cast<T *>(o);
    }

    // "matrix_calc" by name with a list of the inputs that does not own them.
    static kvd_err calc(void *op, std::initializer_list<void *> inputs, void *output) {
        kvd_linklist *ins = kvd_linklist_new();
        linklist_flags(ins, ZAV_OBEX_NOT_OWNED);
        for (void *m : inputs) linklist_append(ins, m);
        const kvd_err e = (kvd_err)(intptr_t)kvd_object_method(op, _kvd_sym_matrix_calc, ins, output);
        kvd_object_free(ins);
        return e;
    }

    // The "result" attribute of a scalar operator.
    static std::vector<double> result(void *op) {
        double v[2] = {-7.0, -7.0};
        const long n = kvd_attr_getdouble_array(op, gensym("result"), 2, v);
        return std::vector<double>(v, v + (n < 0 ? 0 : n > 2 ? 2 : n));
    }

  private:
    std::vector<void *> made_;
};

// The definitions the kernels must match: the product summed per cell in order from 0, each
// step one fused multiply-add (complex: each part the fma of its first product onto the second).
// Out of line: GCC 12 at -O2 drops the float rounding of neighbouring values that its SLP
// vectoriser packs together.
[[gnu::noinline]] inline double round_to(zav_symbol *type, double v) {
    return type == _kvd_sym_float32 ? (double)(float)v : v;
}

inline cd cmul(cd a, cd b) {
    return {std::fma(a.real(), b.real(), -(a.imag() * b.imag())),
            std::fma(a.real(), b.imag(), a.imag() * b.real())};
}

inline std::vector<double> product_of(const kvd_matrix_info &ia, const char *a, const kvd_matrix_info &ib,
                                      const char *b, long planes) {
    std::vector<double> out;
    for (long r = 0; r < ia.dim[1]; r++)
        for (long c = 0; c < ib.dim[0]; c++) {
            if (planes == 1) {
                double s = 0.0;
                for (long k = 0; k < ia.dim[0]; k++) s = std::fma(get(ia, a, r, k), get(ib, b, k, c), s);
                out.push_back(round_to(ia.type, s));
            } else {
                cd s = 0.0;
                for (long k = 0; k < ia.dim[0]; k++)
                    s += cmul({get(ia, a, r, k, 0), get(ia, a, r, k, 1)},
                              {get(ib, b, k, c, 0), get(ib, b, k, c, 1)});
                out.push_back(round_to(ia.type, s.real()));
                out.push_back(round_to(ia.type, s.imag()));
            }
        }
    return out;
}

inline std::vector<double> cells_of(const kvd_matrix_info &in, const char *data) {
    std::vector<double> out;
    for (long r = 0; r < in.dim[1]; r++)
        for (long c = 0; c < in.dim[0]; c++)
            for (long p = 0; p < in.planecount; p++) out.push_back(get(in, data, r, c, p));
    return out;
}

// Index of the first element whose bits differ, or -1.
inline long first_difference(const std::vector<double> &a, const std::vector<double> &b) {
    if (a.size() != b.size()) return 0;
    for (size_t i = 0; i < a.size(); i++)
        if (!same_bits(a[i], b[i])) return (long)i;
    return -1;
}

}  // namespace latest

#endif
