/* The library's one table of element-wise operators: the vector kernels, grouped by the file that
 * defines them, and the operator records built from them. The kernel declarations
 * (kvd_op_kernels.h, kvd_op_kernels_cmp.h), the kernel definitions (arith/kernels_*.cpp), the
 * registry (arith/registry.cpp), the names the operator's "op" attribute offers (arith/op.cpp) and
 * the operator messages of the named-matrix wrapper (matrix/wrapper.cpp) are all made from it.
 *
 * Kernel rows: K(X, word, types, shape, family) stands for the kernels kvd_op_vector_<word>_<type>
 * of the types ALL (char long float32 float64), INT (char long), FLOAT (float32 float64), CHAR or
 * NOCHAR (long float32 float64); shape UNARY reads in1, UNARY_B reads in2, BINARY both, SPLIT is
 * unary with a second formula for contiguous runs; family is the formula's struct in the defining
 * file. X is handed through to K.
 *
 * char is unsigned 8-bit, long signed 32-bit two's complement (sums, products and quotients wrap),
 * float32 and float64 IEEE. */
#ifndef KVD_OP_TABLE_H
#define KVD_OP_TABLE_H

/* Arithmetic. Integer division and remainder by 0 give 0 and the dividend; float division by
 * +-0.0 gives +0.0; char mult is (a * b) >> 8; adds and subs saturate, add and sub wrap; float
 * min and max answer b when either operand is NaN. flippass copies in2; the flip forms swap the
 * operands. */
#define KVD_OP_ARITH_TABLE(K, X)                                                                  \
    K(X, pass, ALL, UNARY, Pass)                                                                  \
    K(X, mult, ALL, BINARY, Mult)                                                                 \
    K(X, div, ALL, BINARY, Div)                                                                   \
    K(X, mod, ALL, BINARY, Mod)                                                                   \
    K(X, add, ALL, BINARY, Add)                                                                   \
    K(X, adds, CHAR, BINARY, AddSat)                                                              \
    K(X, sub, ALL, BINARY, Sub)                                                                   \
    K(X, subs, CHAR, BINARY, SubSat)                                                              \
    K(X, min, ALL, BINARY, Min)                                                                   \
    K(X, max, ALL, BINARY, Max)                                                                   \
    K(X, avg, ALL, BINARY, Avg)                                                                   \
    K(X, abs, NOCHAR, UNARY, Abs)                                                                 \
    K(X, absdiff, ALL, BINARY, AbsDiff)                                                           \
    K(X, fold, FLOAT, BINARY, Fold)                                                               \
    K(X, wrap, FLOAT, BINARY, Wrap)                                                               \
    K(X, flippass, ALL, UNARY_B, Pass)                                                            \
    K(X, flipdiv, ALL, BINARY, FlipDiv)                                                           \
    K(X, flipsub, ALL, BINARY, FlipSub)                                                           \
    K(X, flipmod, ALL, BINARY, FlipMod)

/* Bitwise and shifts. The count is in2's element: a char is widened with zeros, a long with its
 * sign, shifted as 64 bits and cut back. Counts outside 0 .. 63 (char 64 .. 255, long negative or
 * above 63) act as a count of 63: 0, except that a long shifted right gives -1 when it is
 * negative. */
#define KVD_OP_BITWISE_TABLE(K, X)                                                                \
    K(X, bitand, INT, BINARY, BitAnd)                                                             \
    K(X, bitor, INT, BINARY, BitOr)                                                               \
    K(X, bitxor, INT, BINARY, BitXor)                                                             \
    K(X, bitnot, INT, UNARY, BitNot)                                                              \
    K(X, rshift, INT, BINARY, RShift)                                                             \
    K(X, lshift, INT, BINARY, LShift)

/* Two-operand comparisons: truth values (char 255, long 1, float 1.0) ... */
#define KVD_OP_CMP_TRUTH_TABLE(K, X)                                                              \
    K(X, gt, ALL, BINARY, fam_gt)                                                                 \
    K(X, lt, ALL, BINARY, fam_lt)                                                                 \
    K(X, gte, ALL, BINARY, fam_gte)                                                               \
    K(X, lte, ALL, BINARY, fam_lte)                                                               \
    K(X, eq, ALL, BINARY, fam_eq)                                                                 \
    K(X, neq, ALL, BINARY, fam_neq)
/* ... and pass-if forms: a where the comparison holds, else zero. */
#define KVD_OP_CMP_PASS_TABLE(K, X)                                                               \
    K(X, gtp, ALL, BINARY, fam_gtp)                                                               \
    K(X, ltp, ALL, BINARY, fam_ltp)                                                               \
    K(X, gtep, ALL, BINARY, fam_gtep)                                                             \
    K(X, ltep, ALL, BINARY, fam_ltep)                                                             \
    K(X, eqp, ALL, BINARY, fam_eqp)                                                               \
    K(X, neqp, ALL, BINARY, fam_neqp)
/* Logical operations on the truth of each operand (nonzero; for floats != 0.0, so NaN is true). */
#define KVD_OP_LOGIC2_TABLE(K, X)                                                                 \
    K(X, and, ALL, BINARY, fam_and)                                                               \
    K(X, or, ALL, BINARY, fam_or)
#define KVD_OP_LOGIC1_TABLE(K, X) K(X, not, ALL, UNARY, fam_not)

/* Mathematical functions, float32 (computed in double, rounded once) and float64. */
#define KVD_OP_MATH1_TABLE(K, X)                                                                  \
    K(X, sin, FLOAT, UNARY, fam_sin)                                                              \
    K(X, cos, FLOAT, UNARY, fam_cos)                                                              \
    K(X, tan, FLOAT, UNARY, fam_tan)                                                              \
    K(X, asin, FLOAT, UNARY, fam_asin)                                                            \
    K(X, acos, FLOAT, UNARY, fam_acos)                                                            \
    K(X, atan, FLOAT, UNARY, fam_atan)                                                            \
    K(X, sinh, FLOAT, UNARY, fam_sinh)                                                            \
    K(X, cosh, FLOAT, UNARY, fam_cosh)                                                            \
    K(X, tanh, FLOAT, UNARY, fam_tanh)                                                            \
    K(X, asinh, FLOAT, UNARY, fam_asinh)                                                          \
    K(X, acosh, FLOAT, UNARY, fam_acosh)                                                          \
    K(X, atanh, FLOAT, UNARY, fam_atanh)                                                          \
    K(X, exp, FLOAT, UNARY, fam_exp)                                                              \
    K(X, exp2, FLOAT, UNARY, fam_exp2)                                                            \
    K(X, log, FLOAT, UNARY, fam_log)                                                              \
    K(X, log2, FLOAT, UNARY, fam_log2)                                                            \
    K(X, log10, FLOAT, UNARY, fam_log10)
#define KVD_OP_MATH2_TABLE(K, X)                                                                  \
    K(X, atan2, FLOAT, BINARY, fam_atan2)                                                         \
    K(X, hypot, FLOAT, BINARY, fam_hypot)                                                         \
    K(X, pow, FLOAT, BINARY, fam_pow)
/* The ones whose contiguous loop runs on vector instructions. */
#define KVD_OP_MATHV_TABLE(K, X)                                                                  \
    K(X, sqrt, FLOAT, SPLIT, fam_sqrt)                                                            \
    K(X, ceil, FLOAT, SPLIT, fam_ceil)                                                            \
    K(X, floor, FLOAT, SPLIT, fam_floor)                                                          \
    K(X, round, FLOAT, SPLIT, fam_round)                                                          \
    K(X, trunc, FLOAT, SPLIT, fam_trunc)

/* Every kernel row, in the order of the files above. */
#define KVD_OP_KERNEL_TABLE(K, X)                                                                 \
    KVD_OP_ARITH_TABLE(K, X) KVD_OP_BITWISE_TABLE(K, X) KVD_OP_CMP_TRUTH_TABLE(K, X)              \
    KVD_OP_CMP_PASS_TABLE(K, X) KVD_OP_LOGIC2_TABLE(K, X) KVD_OP_LOGIC1_TABLE(K, X)              \
    KVD_OP_MATH1_TABLE(K, X) KVD_OP_MATH2_TABLE(K, X) KVD_OP_MATHV_TABLE(K, X)

/* F(X, word, type) for each type of a row's type set. */
#define KVD_OP_TYPES_ALL(F, X, w) F(X, w, char) F(X, w, long) F(X, w, float32) F(X, w, float64)
#define KVD_OP_TYPES_INT(F, X, w) F(X, w, char) F(X, w, long)
#define KVD_OP_TYPES_FLOAT(F, X, w) F(X, w, float32) F(X, w, float64)
#define KVD_OP_TYPES_CHAR(F, X, w) F(X, w, char)
#define KVD_OP_TYPES_NOCHAR(F, X, w) F(X, w, long) F(X, w, float32) F(X, w, float64)

/* Row expanders: X(kvd_op_vector_<word>_<type>) for every kernel of a row, or X(word) once. */
#define KVD_OP_NAME_(X, w, type) X(kvd_op_vector_##w##_##type)
#define KVD_OP_NAMES_(X, w, types, shape, family) KVD_OP_TYPES_##types(KVD_OP_NAME_, X, w)
#define KVD_OP_WORD_(X, w, types, shape, family) X(w)

/* The operator records, in the order they are registered; a name and its alias are two records
 * with the same kernels, the name registered first.
 *   R(name, alias, operands, char, long, float32, float64, name menu, alias menu, forward)
 * The four kernel columns are kernel words (pass copies the first operand). The "op" attribute
 * offers 66 names: a menu column gives the name's place among them (-1: not offered). forward: the
 * named-matrix wrapper offers a message of the name (1), of the name and the alias (2), or none
 * (0). Names and aliases are string literals, 0 for no alias. */
#define KVD_OP_ROWS(R)                                                                            \
    R("pass", 0, 1, pass, pass, pass, pass, 15, -1, 1)                                            \
    R("mult", "*", 2, mult, mult, mult, mult, -1, 0, 1)                                           \
    R("div", "/", 2, div, div, div, div, -1, 1, 1)                                                \
    R("add", "+", 2, adds, add, add, add, -1, 2, 1)                                               \
    R("addmod", "+m", 2, add, add, add, add, -1, 6, 1)                                            \
    R("sub", "-", 2, subs, sub, sub, sub, 3, -1, 1)                                               \
    R("submod", "-m", 2, sub, sub, sub, sub, -1, 7, 1)                                            \
    R("mod", "%", 2, mod, mod, mod, mod, -1, 8, 1)                                                \
    R("min", 0, 2, min, min, min, min, 10, -1, 1)                                                 \
    R("max", 0, 2, max, max, max, max, 11, -1, 1)                                                 \
    R("avg", 0, 2, avg, avg, avg, avg, 12, -1, 1)                                                 \
    R("abs", 0, 1, pass, abs, abs, abs, 13, -1, 0)                                                \
    R("absdiff", 0, 2, absdiff, absdiff, absdiff, absdiff, 14, -1, 1)                             \
    R("flippass", "!pass", 2, flippass, flippass, flippass, flippass, -1, 16, 1)                  \
    R("flipdiv", "!/", 2, flipdiv, flipdiv, flipdiv, flipdiv, -1, 4, 1)                           \
    R("flipsub", "!-", 2, flipsub, flipsub, flipsub, flipsub, -1, 5, 1)                           \
    R("flipmod", "!%", 2, flipmod, flipmod, flipmod, flipmod, -1, 9, 1)                           \
    R("fold", 0, 2, pass, pass, fold, fold, 17, -1, 0)                                            \
    R("wrap", 0, 2, pass, pass, wrap, wrap, 18, -1, 0)                                            \
    R("bitand", "&", 2, bitand, bitand, pass, pass, -1, 19, 1)                                    \
    R("bitor", "|", 2, bitor, bitor, pass, pass, -1, 20, 1)                                       \
    R("bitxor", "^", 2, bitxor, bitxor, pass, pass, -1, 21, 1)                                    \
    R("bitnot", "~", 1, bitnot, bitnot, pass, pass, -1, 22, 1)                                    \
    R("rshift", ">>", 2, rshift, rshift, pass, pass, -1, 23, 1)                                   \
    R("lshift", "<<", 2, lshift, lshift, pass, pass, -1, 24, 1)                                   \
    R("and", "&&", 2, and, and, and, and, -1, 25, 1)                                              \
    R("or", "||", 2, or, or, or, or, -1, 26, 1)                                                   \
    R("not", "!", 1, not, not, not, not, -1, 27, 1)                                               \
    R("gt", ">", 2, gt, gt, gt, gt, -1, 28, 1)                                                    \
    R("lt", "<", 2, lt, lt, lt, lt, -1, 29, 1)                                                    \
    R("gte", ">=", 2, gte, gte, gte, gte, -1, 30, 1)                                              \
    R("lte", "<=", 2, lte, lte, lte, lte, -1, 31, 1)                                              \
    R("eq", "==", 2, eq, eq, eq, eq, -1, 32, 1)                                                   \
    R("neq", "!=", 2, neq, neq, neq, neq, -1, 33, 1)                                              \
    R("gtp", ">p", 2, gtp, gtp, gtp, gtp, -1, 34, 1)                                              \
    R("ltp", "<p", 2, ltp, ltp, ltp, ltp, -1, 35, 1)                                              \
    R("gtep", ">=p", 2, gtep, gtep, gtep, gtep, -1, 36, 1)                                        \
    R("ltep", "<=p", 2, ltep, ltep, ltep, ltep, -1, 37, 1)                                        \
    R("eqp", "==p", 2, eqp, eqp, eqp, eqp, -1, 38, 1)                                             \
    R("neqp", "!=p", 2, neqp, neqp, neqp, neqp, -1, 39, 1)                                        \
    R("sin", 0, 1, pass, pass, sin, sin, 40, -1, 1)                                               \
    R("cos", 0, 1, pass, pass, cos, cos, 41, -1, 1)                                               \
    R("tan", 0, 1, pass, pass, tan, tan, 42, -1, 1)                                               \
    R("asin", 0, 1, pass, pass, asin, asin, 43, -1, 1)                                            \
    R("acos", 0, 1, pass, pass, acos, acos, 44, -1, 1)                                            \
    R("atan", 0, 1, pass, pass, atan, atan, 45, -1, 1)                                            \
    R("atan2", 0, 2, pass, pass, atan2, atan2, 46, -1, 1)                                         \
    R("sinh", 0, 1, pass, pass, sinh, sinh, 47, -1, 1)                                            \
    R("cosh", 0, 1, pass, pass, cosh, cosh, 48, -1, 1)                                            \
    R("tanh", 0, 1, pass, pass, tanh, tanh, 49, -1, 1)                                            \
    R("asinh", 0, 1, pass, pass, asinh, asinh, 50, -1, 1)                                         \
    R("acosh", 0, 1, pass, pass, acosh, acosh, 51, -1, 1)                                         \
    R("atanh", 0, 1, pass, pass, atanh, atanh, 52, -1, 1)                                         \
    R("exp", 0, 1, pass, pass, exp, exp, 53, -1, 1)                                               \
    R("exp2", 0, 1, pass, pass, exp2, exp2, 54, -1, 1)                                            \
    R("ln", "log", 1, pass, pass, log, log, 55, 56, 2)                                            \
    R("log2", 0, 1, pass, pass, log2, log2, 57, -1, 1)                                            \
    R("log10", 0, 1, pass, pass, log10, log10, 58, -1, 1)                                         \
    R("hypot", 0, 2, pass, pass, hypot, hypot, 59, -1, 1)                                         \
    R("pow", 0, 2, pass, pass, pow, pow, 60, -1, 1)                                               \
    R("sqrt", 0, 1, pass, pass, sqrt, sqrt, 61, -1, 1)                                            \
    R("ceil", 0, 1, pass, pass, ceil, ceil, 62, -1, 1)                                            \
    R("floor", 0, 1, pass, pass, floor, floor, 63, -1, 1)                                         \
    R("round", 0, 1, pass, pass, round, round, 64, -1, 1)                                         \
    R("trunc", 0, 1, pass, pass, trunc, trunc, 65, -1, 1)

/* The counts the rows add up to. */
#define KVD_OP_RECORD_COUNT 98
#define KVD_OP_MENU_COUNT 66
#define KVD_OP_FORWARD_COUNT 63

#endif
