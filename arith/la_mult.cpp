// The matrix product kvd_la_mult: P = A B for real and complex matrices.
#include <stdint.h>
#include <string.h>

#include <new>

#include "arith/la_frame.h"
#include "arith/la_kernels.h"
#include "kvd_object.h"
#include "kvd_symbols.h"
#include "runtime/kit_class.h"

void *_kvd_la_mult_class = nullptr;

namespace kvd_la {
namespace {

// Each output cell is s = 0, then s = s + A[r][k] B[k][c] for k in order (the plain loop is the
// definition). The blocked loop keeps that sum per cell while it reuses memory: a panel of NB
// output columns gets its rows of B packed once into doubles (zeros beyond the last column), and
// tiles of MR rows of A run over it, the MR x NB sums held in registers for the whole of k.
template <class C> struct product {
    using V = typename C::V;
    static constexpr int MR = 4;
    static constexpr int NB = C::width == 1 ? 8 : 4;

    static KVD_LA_INLINE void plain(slice a, slice b, slice p, long K) {
        for (long r = 0; r < p.rows; ++r)
            for (long c = 0; c < p.cols; ++c) {
                V s = C::zero();
                for (long k = 0; k < K; ++k) s = C::madd(C::load(a.at(r, k)), C::load(b.at(k, c)), s);
                C::store(p.at(r, c), s);
            }
    }

    template <int R>
    static KVD_LA_INLINE void tile(long K, const char *a, long ars, long acs, const V *bp, slice p,
                                   long r0, long c0, long nb) {
        V acc[R][NB];
        KVD_LA_UNROLL for (int i = 0; i < R; ++i)
            KVD_LA_UNROLL for (int j = 0; j < NB; ++j) acc[i][j] = C::zero();
        for (long k = 0; k < K; ++k) {
            const V *b = bp + k * NB;
            KVD_LA_UNROLL for (int i = 0; i < R; ++i) {
                const V ai = C::load(a + i * ars + k * acs);
                KVD_LA_UNROLL for (int j = 0; j < NB; ++j) acc[i][j] = C::madd(ai, b[j], acc[i][j]);
            }
        }
        // Leaving through a whole local tile lets the compiler keep the sums in vector registers.
        V out[R][NB];
        KVD_LA_UNROLL for (int i = 0; i < R; ++i)
            KVD_LA_UNROLL for (int j = 0; j < NB; ++j) out[i][j] = acc[i][j];
        for (int i = 0; i < R; ++i)
            for (long j = 0; j < nb; ++j) C::store(p.at(r0 + i, c0 + j), out[i][j]);
    }

    static KVD_LA_INLINE void blocked(slice a, slice b, slice p, long K, V *bp) {
        for (long c0 = 0; c0 < p.cols; c0 += NB) {
            const long nb = min_of(NB, p.cols - c0);
            for (long k = 0; k < K; ++k)
                for (long j = 0; j < NB; ++j) bp[k * NB + j] = j < nb ? C::load(b.at(k, c0 + j)) : C::zero();
            long r0 = 0;
            for (; r0 + MR <= p.rows; r0 += MR) tile<MR>(K, a.at(r0, 0), a.rs, a.cs, bp, p, r0, c0, nb);
            for (; r0 < p.rows; ++r0) tile<1>(K, a.at(r0, 0), a.rs, a.cs, bp, p, r0, c0, nb);
        }
    }

    static KVD_LA_INLINE void zero(slice p) {
        for (long r = 0; r < p.rows; ++r) {
            char *row = p.at(r, 0);
            if (p.cs == C::bytes)
                each_cell<true>(p.cols, [&](long c) KVD_LA_LAMBDA { C::store(row + c * C::bytes, C::zero()); });
            else
                each_cell<false>(p.cols, [&](long c) KVD_LA_LAMBDA { C::store(row + c * p.cs, C::zero()); });
        }
    }

    struct plain_body {
        static KVD_LA_INLINE void run(slice a, slice b, slice p, long K) { plain(a, b, p, K); }
    };
    struct blocked_body {
        static KVD_LA_INLINE void run(slice a, slice b, slice p, long K, V *bp) { blocked(a, b, p, K, bp); }
    };
};

// The bytes a slice of rows x cols cells spans.
struct span {
    uintptr_t lo, hi;
};

span span_of(const slice &s, long rows, long cols, long cellbytes) {
    const long dr = (rows - 1) * s.rs, dc = (cols - 1) * s.cs;
    const uintptr_t base = (uintptr_t)s.data;
    return {base + (uintptr_t)((dr < 0 ? dr : 0) + (dc < 0 ? dc : 0)),
            base + (uintptr_t)((dr > 0 ? dr : 0) + (dc > 0 ? dc : 0) + cellbytes)};
}

bool overlap(span x, span y) { return x.lo < y.hi && y.lo < x.hi; }

template <class C>
kvd_err multiply(kvd_matrix_info *info1, char *data1, kvd_matrix_info *info2, char *data2,
                 kvd_matrix_info *infoout, char *dataout) {
    using P = product<C>;
    using V = typename C::V;
    const slice a = slice_of(info1, data1), b = slice_of(info2, data2), p = slice_of(infoout, dataout);
    const long K = a.cols;
    if (p.rows < 1 || p.cols < 1 || !dataout) return KVD_ERR_NONE;
    if (K < 1) {
        P::zero(p);
        return KVD_ERR_NONE;
    }
    if (!data1 || !data2) return KVD_ERR_INVALID_INPUT;
    // Inputs too small for the output would be read past their ends.
    if (a.rows < p.rows || b.rows < K || b.cols < p.cols) return KVD_ERR_MISMATCH_DIM;

    // An output that shares memory with an input would be read after it was written: such a
    // product goes through a temporary of the output's size.
    const span ps = span_of(p, p.rows, p.cols, C::bytes);
    const bool shared = overlap(ps, span_of(a, p.rows, K, C::bytes)) ||
                        overlap(ps, span_of(b, K, p.cols, C::bytes));
    char *temp = nullptr;
    slice target = p;
    if (shared) {
        temp = new (std::nothrow) char[size_t(p.rows * p.cols * C::bytes)];
        if (!temp) return KVD_ERR_OUT_OF_MEMORY;
        target = {temp, p.cols, p.rows, C::bytes, p.cols * C::bytes};
    }

    // The packed panel of B: on the stack for short sums.
    constexpr long kLocal = 64;
    V local[kLocal * P::NB];
    V *bp = nullptr;
    if (target.rows >= P::MR && target.cols >= P::NB / 2) {
        if (K <= kLocal)
            bp = local;
        else if (K <= (long)(INT32_MAX / P::NB))
            bp = new (std::nothrow) V[size_t(K * P::NB)];
    }
    if (bp)
        run<typename P::blocked_body>(a, b, target, K, bp);
    else
        run<typename P::plain_body>(a, b, target, K);
    if (bp != local) delete[] bp;

    if (temp) {
        for (long r = 0; r < p.rows; ++r)
            for (long c = 0; c < p.cols; ++c) memcpy(p.at(r, c), target.at(r, c), size_t(C::bytes));
        delete[] temp;
    }
    return KVD_ERR_NONE;
}

kvd_err multiply_any(long planecount, kvd_matrix_info *info1, char *data1, kvd_matrix_info *info2,
                     char *data2, kvd_matrix_info *infoout, char *dataout) {
    if (!info1 || !info2 || !infoout) return KVD_ERR_INVALID_PTR;
    if (info1->planecount < planecount || info2->planecount < planecount ||
        infoout->planecount < planecount)
        return KVD_ERR_MISMATCH_PLANE;
    kvd_err err = KVD_ERR_NONE;
    with_cells(infoout->type, planecount, [&](auto cells) {
        err = multiply<decltype(cells)>(info1, data1, info2, data2, infoout, dataout);
    });
    return err;
}

void *mult_new_method() { return kvd_la_mult_new(); }

}  // namespace
}  // namespace kvd_la

using namespace kvd_la;
namespace kit = kvd::kit;

kvd_la_mult *kvd_la_mult_new(void) {
    return static_cast<kvd_la_mult *>(kit::object_alloc(&_kvd_la_mult_class));
}

void kvd_la_mult_free(kvd_la_mult *) {}

void kvd_la_mult_calculate_2d_real(kvd_la_mult *, kvd_matrix_info *info1, char *data1,
                                   kvd_matrix_info *info2, char *data2, kvd_matrix_info *infoout,
                                   char *dataout) {
    multiply_any(1, info1, data1, info2, data2, infoout, dataout);
}

void kvd_la_mult_calculate_2d_complex(kvd_la_mult *, kvd_matrix_info *info1, char *data1,
                                      kvd_matrix_info *info2, char *data2, kvd_matrix_info *infoout,
                                      char *dataout) {
    multiply_any(2, info1, data1, info2, data2, infoout, dataout);
}

kvd_err kvd_la_mult_matrix_calc(kvd_la_mult *x, void *inputs, void *outputs) {
    void *ma = entry(inputs, 0), *mb = entry(inputs, 1), *mp = entry(outputs, 0);
    if (!x || !ma || !mb || !mp) return KVD_ERR_INVALID_PTR;

    kvd_matrix_info ia = {}, ib = {}, ip = {};
    read_info(ma, &ia);
    read_info(mb, &ib);
    read_info(mp, &ip);
    if (ia.dim[0] == ib.dim[1] && (ip.dim[0] != ib.dim[0] || ip.dim[1] != ia.dim[1])) {
        ip.dim[0] = ib.dim[0];
        ip.dim[1] = ia.dim[1];
        kvd_object_method(mp, _kvd_sym_setinfo, &ip);
    }

    // Infos are read again under the lock: an output that is also an input has resized it.
    kit::LockedMatrix a(ma), b(mb), p(mp);
    kvd_err err = KVD_ERR_NONE;
    if (!a.data() || !b.data())
        err = KVD_ERR_INVALID_INPUT;
    else if (!p.data())
        err = KVD_ERR_INVALID_OUTPUT;
    else if (!float_type(b.info().type) || a.info().type != b.info().type || p.info().type != a.info().type)
        err = KVD_ERR_MISMATCH_TYPE;
    else if (!one_or_two(b.info().planecount) || a.info().planecount != b.info().planecount ||
             p.info().planecount != b.info().planecount)
        err = KVD_ERR_MISMATCH_PLANE;
    else if (a.info().dim[0] != b.info().dim[1] || a.info().dim[1] != p.info().dim[1] ||
             b.info().dim[0] != p.info().dim[0])
        err = KVD_ERR_MISMATCH_DIM;
    else
        err = multiply_any(b.info().planecount, &a.info(), a.data(), &b.info(), b.data(), &p.info(), p.data());
    return err;
}

kvd_err kvd_la_mult_init(void) {
    if (_kvd_la_mult_class) return KVD_ERR_NONE;
    kvd_mop *mop = nullptr;
    void *c = make_class("kvd_la_mult", kit::method(mult_new_method), kit::method(kvd_la_mult_free),
                         (long)sizeof(kvd_la_mult), 2, 1, kit::method(kvd_la_mult_matrix_calc), &mop);
    if (!c) return KVD_ERR_OUT_OF_MEMORY;
    if (mop) {
        if (kvd_mop_io *in2 = kvd_mop_getinput(mop, 2)) {
            restrict_float(in2);
            in2->dimlink = 0;
            kvd_mop_io_ioproc(in2, kvd_mop_ioproc_copy_adapt);
        }
        if (kvd_mop_io *out = kvd_mop_getoutput(mop, 1)) {
            restrict_float(out);
            out->dimlink = 0;
        }
    }
    kvd_err err = kvd_class_register(c);
    _kvd_la_mult_class = c;
    return err;
}
