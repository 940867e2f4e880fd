/* The 3D functions forwarded to the outside graphics engine, declared from kvd_gfx_functions.def.
 *
 * Each takes its pointer-size words, then its doubles, and answers what the engine's function of
 * the same name answers, or 0 when the engine has none or no engine is installed. The meaning of
 * the arguments and results is the engine's. */
#ifndef KVD_GFX_H
#define KVD_GFX_H

#include "kvd_base.h"

/* ---- calling shapes ----
 * KVD_GFX_PARAMS(w, d): the parameter list of w words (w1 ...) and d doubles (d1 ...), "void"
 * for none; KVD_GFX_ARGS(w, d) the same names as arguments; KVD_GFX_FROM(w, d, W, D) the
 * arguments taken from the arrays W[] and D[]. Each list is a macro of one argument, named by
 * its length and joined to the other with a comma only when both have members. */
#define KVD_GFX_W0(x)
#define KVD_GFX_W1(x) void *w1
#define KVD_GFX_W2(x) KVD_GFX_W1(x), void *w2
#define KVD_GFX_W3(x) KVD_GFX_W2(x), void *w3
#define KVD_GFX_W4(x) KVD_GFX_W3(x), void *w4
#define KVD_GFX_W5(x) KVD_GFX_W4(x), void *w5
#define KVD_GFX_W6(x) KVD_GFX_W5(x), void *w6
#define KVD_GFX_D0(x)
#define KVD_GFX_D1(x) double d1
#define KVD_GFX_D2(x) KVD_GFX_D1(x), double d2
#define KVD_GFX_D3(x) KVD_GFX_D2(x), double d3
#define KVD_GFX_D4(x) KVD_GFX_D3(x), double d4
#define KVD_GFX_D5(x) KVD_GFX_D4(x), double d5
#define KVD_GFX_D6(x) KVD_GFX_D5(x), double d6
#define KVD_GFX_D7(x) KVD_GFX_D6(x), double d7
#define KVD_GFX_D8(x) KVD_GFX_D7(x), double d8
#define KVD_GFX_D9(x) KVD_GFX_D8(x), double d9
#define KVD_GFX_AW0(x)
#define KVD_GFX_AW1(x) w1
#define KVD_GFX_AW2(x) KVD_GFX_AW1(x), w2
#define KVD_GFX_AW3(x) KVD_GFX_AW2(x), w3
#define KVD_GFX_AW4(x) KVD_GFX_AW3(x), w4
#define KVD_GFX_AW5(x) KVD_GFX_AW4(x), w5
#define KVD_GFX_AW6(x) KVD_GFX_AW5(x), w6
#define KVD_GFX_AD0(x)
#define KVD_GFX_AD1(x) d1
#define KVD_GFX_AD2(x) KVD_GFX_AD1(x), d2
#define KVD_GFX_AD3(x) KVD_GFX_AD2(x), d3
#define KVD_GFX_AD4(x) KVD_GFX_AD3(x), d4
#define KVD_GFX_AD5(x) KVD_GFX_AD4(x), d5
#define KVD_GFX_AD6(x) KVD_GFX_AD5(x), d6
#define KVD_GFX_AD7(x) KVD_GFX_AD6(x), d7
#define KVD_GFX_AD8(x) KVD_GFX_AD7(x), d8
#define KVD_GFX_AD9(x) KVD_GFX_AD8(x), d9
#define KVD_GFX_FW0(x)
#define KVD_GFX_FW1(x) x[0]
#define KVD_GFX_FW2(x) KVD_GFX_FW1(x), x[1]
#define KVD_GFX_FW3(x) KVD_GFX_FW2(x), x[2]
#define KVD_GFX_FW4(x) KVD_GFX_FW3(x), x[3]
#define KVD_GFX_FW5(x) KVD_GFX_FW4(x), x[4]
#define KVD_GFX_FW6(x) KVD_GFX_FW5(x), x[5]
#define KVD_GFX_FD0(x)
#define KVD_GFX_FD1(x) x[0]
#define KVD_GFX_FD2(x) KVD_GFX_FD1(x), x[1]
#define KVD_GFX_FD3(x) KVD_GFX_FD2(x), x[2]
#define KVD_GFX_FD4(x) KVD_GFX_FD3(x), x[3]
#define KVD_GFX_FD5(x) KVD_GFX_FD4(x), x[4]
#define KVD_GFX_FD6(x) KVD_GFX_FD5(x), x[5]
#define KVD_GFX_FD7(x) KVD_GFX_FD6(x), x[6]
#define KVD_GFX_FD8(x) KVD_GFX_FD7(x), x[7]
#define KVD_GFX_FD9(x) KVD_GFX_FD8(x), x[8]

#define KVD_GFX_NZ0 0
#define KVD_GFX_NZ1 1
#define KVD_GFX_NZ2 1
#define KVD_GFX_NZ3 1
#define KVD_GFX_NZ4 1
#define KVD_GFX_NZ5 1
#define KVD_GFX_NZ6 1
#define KVD_GFX_NZ7 1
#define KVD_GFX_NZ8 1
#define KVD_GFX_NZ9 1
#define KVD_GFX_JOIN00(none, a, b, x, y) none
#define KVD_GFX_JOIN01(none, a, b, x, y) b(y)
#define KVD_GFX_JOIN10(none, a, b, x, y) a(x)
#define KVD_GFX_JOIN11(none, a, b, x, y) a(x), b(y)
#define KVD_GFX_JOIN_(p, q) KVD_GFX_JOIN##p##q
#define KVD_GFX_JOIN(p, q) KVD_GFX_JOIN_(p, q)
#define KVD_GFX_LIST(w, d, none, a, b, x, y) \
    KVD_GFX_JOIN(KVD_GFX_NZ##w, KVD_GFX_NZ##d)(none, a##w, b##d, x, y)

#define KVD_GFX_PARAMS(w, d) KVD_GFX_LIST(w, d, void, KVD_GFX_W, KVD_GFX_D, , )
#define KVD_GFX_ARGS(w, d) KVD_GFX_LIST(w, d, , KVD_GFX_AW, KVD_GFX_AD, , )
#define KVD_GFX_FROM(w, d, W, D) KVD_GFX_LIST(w, d, , KVD_GFX_FW, KVD_GFX_FD, W, D)

#ifdef __cplusplus
extern "C" {
#endif

#define KVD_GFX(name, w, d) KVD_EXPORT void *name(KVD_GFX_PARAMS(w, d));
#include "kvd_gfx_functions.def"
#undef KVD_GFX

#ifdef __cplusplus
}
#endif

#endif
