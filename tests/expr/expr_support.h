// Fixtures of the expression tests: things that log their messages and frees, an expression
// object with texts set as its "expr" attribute would set them, and a compact text of a tree.
#ifndef EXPR_SUPPORT_H
#define EXPR_SUPPORT_H

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "kvd_expr.h"
#include "kvd_object.h"
#include "kvd_startup.h"
#include "kvd_tree.h"
#include "support/atoms.h"
#include "support/console.h"
#include "support/matrices.h"

namespace etest {

using kvdsupport::ConsoleCapture;
using kvdsupport::Freer;
using kvdsupport::F;
using kvdsupport::L;
using kvdsupport::O;
using kvdsupport::S;
using kvdsupport::Y;

// A thing that writes "poke <id>" into the log when poked and "free <id>" when freed.
struct Thing {
    kvd_object_header ob;
    long id;
};

inline std::vector<std::string> &thing_log() {
    static std::vector<std::string> log;
    return log;
}

inline void thing_free(Thing *t) { thing_log().push_back("free " + std::to_string(t->id)); }
inline void *thing_poke(Thing *t, long extra) {
    thing_log().push_back("poke " + std::to_string(t->id) + (extra ? " " + std::to_string(extra) : ""));
    return nullptr;
}

inline void *thing_class() {
    static void *c = [] {
        initialize();
        void *k = kvd_class_new("etest_thing", nullptr, KVD_METHOD(thing_free), long(sizeof(Thing)), A_CANT, 0);
        kvd_class_addmethod(k, KVD_METHOD(thing_poke), "poke", A_CANT, 0);
        kvd_class_register(k);
        return k;
    }();
    return c;
}

inline Thing *thing(long id) {
    auto *t = static_cast<Thing *>(kvd_object_alloc(thing_class()));
    t->id = id;
    return t;
}

inline bool alive(void *o) { return object_valid(o) != 0; }

// Expression text of a tree: a call as name(args), a number by its shortest exact digits, an
// infix node as its text in brackets, a group as (children), the root as its children joined.
inline std::string render(kvd_tree_node *n) {
    auto *t = static_cast<kvd_expr_token *>(n->thing);
    std::string s;
    if (t) {
        if (t->val.a_type == A_FLOAT) {
            char b[64];
            std::snprintf(b, sizeof b, "%.17g", t->val.a_w.w_float);
            s = b;
        } else if (t->val.a_type == A_SYM) {
            s = t->val.a_w.w_sym->s_name;
        }
        if (t->type == KVD_EXPR_TOKEN_INOP) s = "[" + s + "]";
        if (t->type == KVD_EXPR_TOKEN_GROUP) s = "";
    }
    std::string args;
    for (long i = 0; i < kvd_tree_node_getchildcount(n); i++)
        args += (i ? ", " : "") + render(kvd_tree_node_getchild(n, i));
    if (!t) return args;
    if (t->type == KVD_EXPR_TOKEN_OP || t->type == KVD_EXPR_TOKEN_GROUP) s += "(" + args + ")";
    return s;
}

// An expression object; texts are set through "expr".
class Expr {
  public:
    Expr() {
        initialize();
        x_ = kvd_expr_new();
    }
    ~Expr() {
        if (x_) kvd_object_free(x_);
    }
    Expr(const Expr &) = delete;
    Expr &operator=(const Expr &) = delete;

    kvd_expr *get() const { return x_; }
    kvd_expr *operator->() const { return x_; }
    void set(const std::vector<zav_atom> &atoms) {
        std::vector<zav_atom> a = atoms;
        kvd_expr_expr(x_, nullptr, long(a.size()), a.empty() ? nullptr : a.data());
    }
    void set(const std::string &text) { set(std::vector<zav_atom>{Y(text)}); }
    // The text of tree slot i, or "EMPTY" for an empty slot.
    std::string tree(long i = 0) const { return x_->trees[i] ? render(x_->trees[i]) : "EMPTY"; }

  private:
    kvd_expr *x_ = nullptr;
};

}  // namespace etest

#endif
