// The expression token: the thing of every node of an expression tree.
#include <cstddef>
#include <cstdio>
#include <vector>

#include "expr/expr_internal.h"
#include "kvd_error.h"
#include "kvd_object.h"
#include "kvd_symbols.h"
#include "runtime/kit_class.h"

using namespace kvd;

// Defines the token object: a type, an atom with the token's text or number, and the objects that
// evaluation hangs on it. kvd_expr_append_token makes each token and puts it in a tree node as its
// thing, so freeing the node frees the token, which in turn frees what it owns. token_class_init
// has to run before the first token is made, as allocation goes through the class handle.
void *_kvd_expr_token_class = nullptr;

namespace {

// Indexed by token type, so the order has to follow the KVD_EXPR_TOKEN_ values. The assertion
// below checks the count only; two swapped names would still compile.
constexpr const char *kTypeNames[] = {"UNKNOWN", "WORD",    "NUMBER", "SPECIAL", "LPAREN",
                                      "RPAREN",  "COMMA",   "SEMI",   "GROUP",   "INOP",
                                      "OP",      "VARIABLE", "CONSTANT", "ATTRIBUTE"};
static_assert(std::size(kTypeNames) == KVD_EXPR_TOKEN_ATTRIBUTE + 1);

void free_owned(void *&o) {
    void *p = o;
    o = nullptr;
    if (p) kvd_object_free(p);
}

}  // namespace

namespace kvd::expr {

const char *type_name(long type) {
    return type >= 0 && type < long(std::size(kTypeNames)) ? kTypeNames[type] : kTypeNames[0];
}

// Measured first, because the length varies widely: 0.5 gives 8 characters, 1e300 gives 308. The
// extra byte is for the terminator, which the resize drops again.
std::string fixed_text(double v) {
    int n = std::snprintf(nullptr, 0, "%f", v);
    if (n <= 0) return {};
    std::string s(size_t(n) + 1, '\0');
    std::snprintf(s.data(), s.size(), "%f", v);
    s.resize(size_t(n));
    return s;
}

kvd_err token_class_init() {
    if (_kvd_expr_token_class) return KVD_ERR_NONE;
    static const kit::Method kMethods[] = {
        {"data", kit::method(kvd_expr_token_data), {A_CANT}},
        {"getdata", kit::method(kvd_expr_token_getdata), {A_CANT}},
    };
    void *c = kit::class_new({"kvd_expr_token", kit::method(kvd_expr_token_new),
                              kit::method(kvd_expr_token_free), long(sizeof(kvd_expr_token))},
                             kMethods);
    if (!c) return KVD_ERR_OUT_OF_MEMORY;
    kit::add_attr(c, kit::offset_attr("type", _kvd_sym_long, 0, offsetof(kvd_expr_token, type)));
    kit::add_attr(c, kit::offset_attr("val", _kvd_sym_atom, 0, offsetof(kvd_expr_token, val)));
    kvd_err e = kvd_class_register(c);
    _kvd_expr_token_class = c;
    return e;
}

}  // namespace kvd::expr

// A null val stores the integer 0. The three owned pointers are not set here, and the free
// releases whichever is not null, so they must start out null.
kvd_expr_token *kvd_expr_token_new(long type, const zav_atom *val) {
    auto *x = static_cast<kvd_expr_token *>(kit::object_alloc(&_kvd_expr_token_class));
    if (!x) return nullptr;
    x->type = type;
    if (val)
        x->val = *val;
    else
        atom_setlong(&x->val, 0);
    return x;
}

void kvd_expr_token_free(kvd_expr_token *x) {
    if (!x) return;
    free_owned(x->data);
    free_owned(x->functorobj);
    free_owned(x->functorinput);
}

// From here on the matrix belongs to the token, whose free releases it.
kvd_err kvd_expr_token_data(kvd_expr_token *x, void *matrix) {
    if (!x) return KVD_ERR_INVALID_PTR;
    x->data = matrix;
    return KVD_ERR_NONE;
}

void *kvd_expr_token_getdata(kvd_expr_token *x) { return x ? x->data : nullptr; }
