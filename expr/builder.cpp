// The tree builder: classifies the words of the flat token sequence and nests parenthesised
// groups and the argument lists of calls, with the word predicates it decides by.
#include <cstring>
#include <vector>

#include "expr/expr_internal.h"
#include "kvd_error.h"
#include "kvd_object.h"
#include "kvd_op_fn.h"
#include "kvd_symbols.h"

using namespace kvd::expr;

namespace {

// The longest class word that is copied to find its class.
constexpr size_t kMaxClassWord = 255;

const char *text_of(zav_symbol *s) { return s && s->s_name ? s->s_name : ""; }

bool is_operator_word(kvd_expr *x, zav_symbol *word) {
    return kvd_expr_wordisoperator(x, word) || kvd_expr_wordisfunctor(x, word) ||
           kvd_expr_wordisexprop(x, word) || kvd_expr_wordisclass(x, word);
}

// The flat sequence the tokenizer left under the root, taken off it in one piece (so building
// never shifts a list per token); the root gets an empty list.
std::vector<kvd_tree_node *> take_flat(kvd_tree *tree) {
    std::vector<kvd_tree_node *> flat = release_children(tree);
    tree->children = linklist_new();
    return flat;
}

class Builder {
  public:
    Builder(kvd_expr *x, kvd_tree *tree) : x_(x), tree_(tree), flat_(take_flat(tree)) {}

    kvd_err run() {
        kvd_tree_node *parent = tree_;
        long depth = 0;
        for (next_ = 0; next_ < flat_.size();) {
            kvd_tree_node *n = take();
            if (!n) continue;
            kvd_expr_token *t = token_of(n);
            const long type = t ? long(t->type) : long(KVD_EXPR_TOKEN_UNKNOWN);
            switch (type) {
            case KVD_EXPR_TOKEN_WORD: {
                zav_symbol *word = word_of(t);
                if (is_operator_word(x_, word)) {
                    if (next_ >= flat_.size()) return fail(n, "kvd.expr: operator expects parentheses: %s", word);
                    if (type_of(flat_[next_]) != KVD_EXPR_TOKEN_LPAREN)
                        return fail(n, "kvd.expr: operator expects parentheses %s", word);
                    t->type = KVD_EXPR_TOKEN_OP;
                    structural_++;
                    if (!append(parent, n)) return fail(nullptr);
                    if (kvd_tree_node *open = take()) object_free(open);
                    if (++depth > KVD_EXPR_MAXDEPTH) return too_deep();
                    parent = n;
                    break;
                }
                double *value = nullptr;
                if (kvd_expr_wordisconstant(x_, word, &value)) {
                    t->type = KVD_EXPR_TOKEN_NUMBER;
                    atom_setfloat(&t->val, *value);
                } else {
                    t->type = KVD_EXPR_TOKEN_VARIABLE;
                }
                if (!append(parent, n)) return fail(nullptr);
                break;
            }
            case KVD_EXPR_TOKEN_NUMBER:
            case KVD_EXPR_TOKEN_COMMA:
                if (!append(parent, n)) return fail(nullptr);
                break;
            case KVD_EXPR_TOKEN_SPECIAL:
                if (!kvd_expr_specialisinfix(x_, word_of(t)))
                    return fail(n, "kvd.expr: special is not infix: %s", word_of(t));
                t->type = KVD_EXPR_TOKEN_INOP;
                structural_++;
                if (!append(parent, n)) return fail(nullptr);
                break;
            case KVD_EXPR_TOKEN_LPAREN:
                t->type = KVD_EXPR_TOKEN_GROUP;
                atom_setlong(&t->val, 0);
                structural_++;
                if (!append(parent, n)) return fail(nullptr);
                if (++depth > KVD_EXPR_MAXDEPTH) return too_deep();
                parent = n;
                break;
            case KVD_EXPR_TOKEN_RPAREN:
                if (parent == tree_ || !parent->parent) {
                    kvd_object_error(x_, "kvd.expr: unmatched parentheses at depth %ld in %s", depth,
                                     current_text(x_));
                    return fail(n);
                }
                parent = parent->parent;
                object_free(n);
                depth--;
                break;
            default:
                kvd_object_post(x_, "kvd.expr: excountered token %ld, ignoring", type);
                object_free(n);
                break;
            }
        }
        return KVD_ERR_NONE;
    }

    long structural() const { return structural_; }

  private:
    // The next entry, detached; null for one that was no node (and is freed).
    kvd_tree_node *take() {
        kvd_tree_node *n = flat_[next_++];
        return claim(n) ? n : nullptr;
    }

    bool append(kvd_tree_node *parent, kvd_tree_node *n) { return append_detached(parent, n); }

    kvd_err too_deep() {
        kvd_object_error(x_, "kvd.expr: expression nested too deeply (more than %d levels): %s",
                         KVD_EXPR_MAXDEPTH, current_text(x_));
        return fail(nullptr);
    }

    kvd_err fail(kvd_tree_node *n, const char *fmt, zav_symbol *word) {
        kvd_object_error(x_, fmt, text_of(word));
        return fail(n);
    }

    // Frees the node in hand, the rest of the flat sequence and the tree; a slot of x that held
    // the tree is emptied.
    kvd_err fail(kvd_tree_node *n) {
        if (n) object_free(n);
        for (; next_ < flat_.size(); next_++)
            if (claim(flat_[next_])) object_free(flat_[next_]);
        for (kvd_tree *&slot : x_->trees)
            if (slot == tree_) slot = nullptr;
        object_free(tree_);
        return KVD_ERR_GENERIC;
    }

    kvd_expr *x_;
    kvd_tree *tree_;
    std::vector<kvd_tree_node *> flat_;
    size_t next_ = 0;
    long structural_ = 0;  // calls, groups and infix nodes: all that can become operator nodes
};

}  // namespace

namespace kvd::expr {

const char *current_text(const kvd_expr *x) {
    if (!x || x->parseindex < 0 || x->parseindex >= KVD_EXPR_MAXEXPRS) return "";
    return text_of(x->expr[x->parseindex]);
}

}  // namespace kvd::expr

long kvd_expr_wordisoperator(kvd_expr *, zav_symbol *word) { return word && kvd_op_fn_lookup(word) ? 1 : 0; }

long kvd_expr_wordisfunctor(kvd_expr *, zav_symbol *word) { return word && functor_known(word) ? 1 : 0; }

void *kvd_expr_wordisexprop(kvd_expr *x, zav_symbol *word) {
    void *entry = nullptr;
    if (!x || !x->extraops || !word || hashtab_lookup(x->extraops, word, &entry) != ZAV_ERR_NONE) return nullptr;
    return entry;
}

// A class word names its class with "_" for each ".": kvd.noise is kvd_noise. A class not yet
// known is loaded by making and freeing the host object of the word.
void *kvd_expr_wordisclass(kvd_expr *, zav_symbol *word) {
    const char *text = text_of(word);
    if (std::strncmp(text, "kvd.", 4) != 0) return nullptr;
    const size_t n = std::strlen(text);
    if (n > kMaxClassWord) return nullptr;
    char name[kMaxClassWord + 1];
    for (size_t i = 0; i <= n; i++) name[i] = text[i] == '.' ? '_' : text[i];
    zav_symbol *cname = gensym(name);
    if (void *c = class_findbyname(_kvd_sym_korvid, cname)) return c;
    if (!load_class(word)) return nullptr;
    return class_findbyname(_kvd_sym_korvid, cname);
}

long kvd_expr_wordisconstant(kvd_expr *x, zav_symbol *word, double **result) {
    if (!word) return 0;
    void *found = nullptr;
    if (!_kvd_expr_constant_table || hashtab_lookup(_kvd_expr_constant_table, word, &found) != ZAV_ERR_NONE) {
        found = nullptr;
        if (x && x->extraconstants && hashtab_lookup(x->extraconstants, word, &found) != ZAV_ERR_NONE)
            found = nullptr;
    }
    if (!found) return 0;
    if (result) *result = static_cast<double *>(found);
    return 1;
}

zav_symbol *kvd_expr_wordisattribute(kvd_expr *, zav_symbol *word) {
    const char *text = text_of(word);
    return text[0] == '@' ? gensym(text + 1) : nullptr;
}

long kvd_expr_specialisinfix(kvd_expr *, zav_symbol *special) {
    return special && kvd_op_fn_lookup(special) ? 1 : 0;
}

kvd_err kvd::expr::build_tree(kvd_expr *x, kvd_tree *tree, long *structural) {
    if (!x || !tree) return KVD_ERR_GENERIC;
    Builder b(x, tree);
    kvd_err e = b.run();
    if (structural) *structural = b.structural();
    return e;
}

kvd_err kvd_expr_buildtree(kvd_expr *x, kvd_tree *tree) { return build_tree(x, tree, nullptr); }
