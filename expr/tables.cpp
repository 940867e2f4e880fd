// The evaluator's module-wide tables, made once at start-up and shared by every expression
// object: matrix functions by variable word, named constants, infix operators.
#include <cstdio>
#include <iterator>

#include "expr/expr_internal.h"
#include "kvd_error.h"
#include "kvd_object.h"
#include "runtime/kit_class.h"

using namespace kvd;

// Builds three symbol-keyed tables for the expression evaluator, and the two record classes whose
// instances fill two of them. table_classes_init has to run before tables_init, because each
// record is allocated through a class handle that the former sets. tables_init prints the variable
// words from row formats and stores under each a record of the function and its arguments, then
// walks two literal arrays for constants and operators. The constant table holds bare addresses of
// doubles, the other two hold objects.
void *_kvd_expr_mxfn_class = nullptr;
void *_kvd_expr_infixop_class = nullptr;
zav_hashtab *_kvd_expr_mxfn_table = nullptr;
zav_hashtab *_kvd_expr_constant_table = nullptr;
zav_hashtab *_kvd_expr_infix_table = nullptr;

namespace {

constexpr long kIndexes = 32;  // dimensions, inputs and planes a variable word can name

// The variable words made from an index i (and j for a plane), with the function that fills
// their matrix.
struct MxfnRow {
    const char *format;
    kvd_expr_mxfn_fn fn;
    long second;  // a fixed second argument; -1: the plane index j
    long always;
};
// The norm, snorm and cell rows share one function and differ only in second: norm[3], snorm[3]
// and cell[3] all reach kvd_expr_mxfn_norm with first 3 and second 0, 1 or 2. Each format takes
// exactly one long, the index i.
const MxfnRow kPerIndex[] = {
    {"dim[%ld]", kvd_expr_mxfn_dim, 0, 0},
    {"norm[%ld]", kvd_expr_mxfn_norm, 0, 0},
    {"snorm[%ld]", kvd_expr_mxfn_norm, 1, 0},
    {"cell[%ld]", kvd_expr_mxfn_norm, 2, 0},
    {"in[%ld]", kvd_expr_mxfn_input, 0, 1},
};
// Kept apart from kPerIndex because its format takes two numbers. The -1 does not reach a record,
// since build_mxfn_table passes j in its place.
const MxfnRow kPerPlane = {"in[%ld].p[%ld]", kvd_expr_mxfn_input_plane, -1, 1};

struct Constant {
    const char *word;
    double value;
};
// "E" is the value as it has always been written, eleven units in the last place above e;
// stored expressions compute with it.
const Constant kConstants[] = {
    {"PI", 3.141592653589793},        {"TWOPI", 6.283185307179586},    {"HALFPI", 1.5707963267948966},
    {"INVPI", 0.3183098861837907},    {"DEGTORAD", 0.017453292519943295}, {"RADTODEG", 57.29577951308232},
    {"E", 2.71828182845905},          {"LN2", 0.6931471805599453},     {"LN10", 2.302585092994046},
    {"LOG10E", 0.4342944819032518},   {"LOG2E", 1.4426950408889634},   {"SQRT2", 1.4142135623730951},
    {"SQRT1_2", 0.7071067811865476},
};

struct Infix {
    const char *infix;
    const char *prefix;
    long precedence;
};
// Smaller numbers bind tighter, in C's order: ! is 1, * is 2, + is 3, and || comes last with 7.
const Infix kInfixes[] = {
    {"*", "mult", 2}, {"/", "div", 2}, {"%", "mod", 2},  {"+", "add", 3},  {"-", "sub", 3},
    {"&&", "and", 6}, {"||", "or", 7}, {"!", "not", 1},  {">", "gt", 4},   {"<", "lt", 4},
    {">=", "gte", 4}, {"<=", "lte", 4}, {"==", "eq", 5}, {"!=", "neq", 5},
};

// A failed allocation leaves the word out of the table without an error. The key becomes a symbol
// here, so the caller may overwrite its buffer for the next word.
void store_mxfn(const char *key, const MxfnRow &row, long i, long second) {
    if (kvd_expr_mxfn *e = kvd_expr_mxfn_new(row.fn, i, second, 0, row.always))
        hashtab_store(_kvd_expr_mxfn_table, gensym(key), e);
}

// Makes 32 * (5 + 32) = 1184 records: for each i the five words of kPerIndex and 32 plane words.
// The longest key, in[31].p[31], has 12 characters.
void build_mxfn_table() {
    char key[64];
    for (long i = 0; i < kIndexes; i++) {
        for (const MxfnRow &row : kPerIndex) {
            std::snprintf(key, sizeof key, row.format, i);
            store_mxfn(key, row, i, row.second);
        }
        for (long j = 0; j < kIndexes; j++) {
            std::snprintf(key, sizeof key, kPerPlane.format, i, j);
            store_mxfn(key, kPerPlane, i, j);
        }
    }
}

void *mxfn_new_method(kvd_expr_mxfn_fn fn, long first, long second, long third, long always) {
    return kvd_expr_mxfn_new(fn, first, second, third, always);
}
void *infixop_new_method(zav_symbol *infix, zav_symbol *prefix, long precedence) {
    return kvd_expr_infixop_new(infix, prefix, precedence);
}

}  // namespace

kvd_expr_mxfn *kvd_expr_mxfn_new(kvd_expr_mxfn_fn fn, long first, long second, long third, long always) {
    auto *x = static_cast<kvd_expr_mxfn *>(kit::object_alloc(&_kvd_expr_mxfn_class));
    if (!x) return nullptr;
    x->fn = fn;
    x->first = first;
    x->second = second;
    x->third = third;
    x->always = always;
    return x;
}

// Nothing to release: the record holds a function pointer and plain numbers.
void kvd_expr_mxfn_free(kvd_expr_mxfn *) {}

kvd_expr_infixop *kvd_expr_infixop_new(zav_symbol *infix, zav_symbol *prefix, long precedence) {
    auto *x = static_cast<kvd_expr_infixop *>(kit::object_alloc(&_kvd_expr_infixop_class));
    if (!x) return nullptr;
    x->infix = infix;
    x->prefix = prefix;
    x->precedence = precedence;
    return x;
}

// Both names are interned symbols, which the record does not own.
void kvd_expr_infixop_free(kvd_expr_infixop *) {}

namespace kvd::expr {

kvd_err table_classes_init() {
    if (_kvd_expr_mxfn_class) return KVD_ERR_NONE;
    void *m = kit::class_new({"kvd_expr_mxfn", kit::method(mxfn_new_method), kit::method(kvd_expr_mxfn_free),
                              long(sizeof(kvd_expr_mxfn))});
    void *i = kit::class_new({"kvd_expr_infixop", kit::method(infixop_new_method),
                              kit::method(kvd_expr_infixop_free), long(sizeof(kvd_expr_infixop))});
    if (!m || !i) return KVD_ERR_OUT_OF_MEMORY;
    kvd_err e1 = kvd_class_register(m);
    kvd_err e2 = kvd_class_register(i);
    _kvd_expr_mxfn_class = m;
    _kvd_expr_infixop_class = i;
    // Both registrations are tried, and the first failure is the one reported.
    return e1 ? e1 : e2;
}

kvd_err tables_init() {
    if (_kvd_expr_mxfn_table) return KVD_ERR_NONE;
    _kvd_expr_mxfn_table = hashtab_new(0);
    _kvd_expr_constant_table = hashtab_new(0);
    _kvd_expr_infix_table = hashtab_new(0);
    if (!_kvd_expr_mxfn_table || !_kvd_expr_constant_table || !_kvd_expr_infix_table) return KVD_ERR_OUT_OF_MEMORY;
    build_mxfn_table();
    // The table gets the address of the value inside kConstants, which lives as long as the
    // program. The cast only satisfies the call: a reader must treat the entry as a double to
    // read, not as an object to free or a place to write.
    for (const Constant &c : kConstants)
        hashtab_store_safe(_kvd_expr_constant_table, gensym(c.word), const_cast<double *>(&c.value));
    // Keyed by the written form, so looking up && finds the record whose prefix is "and".
    for (const Infix &r : kInfixes)
        if (kvd_expr_infixop *o = kvd_expr_infixop_new(gensym(r.infix), gensym(r.prefix), r.precedence))
            hashtab_store(_kvd_expr_infix_table, o->infix, o);
    return KVD_ERR_NONE;
}

}  // namespace kvd::expr
