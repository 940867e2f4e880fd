// Comparison, pass-if and logical kernels. Every formula is a select between two values computed
// without branches, so both loops vectorise and keep the IEEE rules: an ordered comparison with a
// NaN is false, != is true, and +0.0 equals -0.0.
#include <cstdint>
#include <functional>

#include "arith/kernel_util.h"
#include "kvd_op_kernels_cmp.h"

namespace {

// True as each element type writes it; false is 0 (+0.0 for floats).
template <class T> inline constexpr T kTrue = T(1);
template <> inline constexpr uint8_t kTrue<uint8_t> = 255;

// char operands promote to int with their unsigned values, so char orders as unsigned.
template <class Cmp> struct truth {
    template <class T> static T apply(T a, T b) { return Cmp{}(a, b) ? kTrue<T> : T(0); }
};
template <class Cmp> struct pass_if {
    template <class T> static T apply(T a, T b) { return Cmp{}(a, b) ? a : T(0); }
};

// Both truths are evaluated (& rather than &&) so that no branch is left in the loop.
struct logic_and {
    template <class T> static T apply(T a, T b) {
        return ((a != T(0)) & (b != T(0))) ? kTrue<T> : T(0);
    }
};
struct logic_or {
    template <class T> static T apply(T a, T b) {
        return ((a != T(0)) | (b != T(0))) ? kTrue<T> : T(0);
    }
};
struct logic_not {
    template <class T> static T apply(T a) { return a == T(0) ? kTrue<T> : T(0); }
};

using fam_gt = truth<std::greater<>>;
using fam_lt = truth<std::less<>>;
using fam_gte = truth<std::greater_equal<>>;
using fam_lte = truth<std::less_equal<>>;
using fam_eq = truth<std::equal_to<>>;
using fam_neq = truth<std::not_equal_to<>>;
using fam_gtp = pass_if<std::greater<>>;
using fam_ltp = pass_if<std::less<>>;
using fam_gtep = pass_if<std::greater_equal<>>;
using fam_ltep = pass_if<std::less_equal<>>;
using fam_eqp = pass_if<std::equal_to<>>;
using fam_neqp = pass_if<std::not_equal_to<>>;
using fam_and = logic_and;
using fam_or = logic_or;
using fam_not = logic_not;

}  // namespace

#define KVD_CMP_ALTIVEC_(op) KVD_OP_NOTHING(kvd_op_vector_##op##_char_altivec)

KVD_OP_CMP_TRUTH_TABLE(KVD_OP_DEFINE_, )
KVD_OP_CMP_PASS_TABLE(KVD_OP_DEFINE_, )
KVD_OP_LOGIC2_TABLE(KVD_OP_DEFINE_, )
KVD_OP_LOGIC1_TABLE(KVD_OP_DEFINE_, )
KVD_OP_CMP_ALTIVEC_OPS(KVD_CMP_ALTIVEC_)
