// The tokenizer: four patterns, compiled once, cut expression text into tokens and type them.
// Expression text is outside input: its length is bounded, and every pattern carries a limit on
// the matcher's recursion, whose depth grows with the length of a word.
#include <pcre.h>

#include <cstdlib>
#include <cstring>
#include <iterator>
#include <string>

#include "expr/expr_internal.h"
#include "kvd_error.h"
#include "kvd_object.h"
#include "kvd_symbols.h"

namespace {

// Deep enough for a word of about 450 letters in 512 KB of stack; longer words are refused
// instead of overflowing it.
constexpr unsigned long kRecursionLimit = 1000;
// The match vector: 512 integers, of which the matcher uses two thirds for substring offsets.
constexpr int kVectorSize = 512;

struct Pattern {
    const char *name;
    const char *text;
    pcre *re = nullptr;
    pcre_extra *extra = nullptr;
};

// re_token cuts text into tokens; the three others only type a token's text.
Pattern g_patterns[] = {
    {"re_token", R"re((\,)|(\()|(\))|((@?([a-z]|[A-Z])+\w*(\[[0-9]+\])?)(\.([a-z]|[A-Z])+\w*(\[[0-9]+\])*)?)|(([0-9]*\.?[0-9]+)|([0-9]+\.?[0-9]*))|(\*|\/|\+|\-|%|&&|&|\|\||\||>\=|>|<\=|<|\=\=|\=|\!\=|\!))re"},
    {"re_word", R"re(((@?([a-z]|[A-Z])+\w*(\[[0-9]+\])?)(\.([a-z]|[A-Z])+\w*(\[[0-9]+\])?)*))re"},
    {"re_number", R"re((([0-9]*\.?[0-9]+)|([0-9]+\.?[0-9]*)))re"},
    {"re_special", R"re((\*|\/|\+|\-|%|&&|&|\|\||\||>\=|>|<\=|<|\=\=|\=|\!\=|\!))re"},
};
enum { kToken, kWord, kNumber, kSpecial };

// Any match, also one whose substrings did not fit the vector.
bool matches(const Pattern &p, const char *text) {
    if (!p.re) return false;
    int ov[kVectorSize];
    return pcre_exec(p.re, p.extra, text, int(std::strlen(text)), 0, 0, ov, kVectorSize) >= 0;
}

}  // namespace

kvd_err kvd_expr_pcre_init(void) {
    kvd_err result = KVD_ERR_NONE;
    for (Pattern &p : g_patterns) {
        if (p.re) continue;
        const char *err = nullptr;
        int at = 0;
        p.re = pcre_compile(p.text, 0, &err, &at, nullptr);
        if (!p.re) {
            kvd_object_error(nullptr, "kvd.expr: PCRE error compiling %s (%s)", p.name, err ? err : "");
            result = KVD_ERR_GENERIC;
            continue;
        }
        err = nullptr;
        p.extra = pcre_study(p.re, 0, &err);
        if (err) {
            kvd_object_error(nullptr, "kvd.expr: PCRE error studying %s (%s)", p.name, err);
            result = KVD_ERR_GENERIC;
        }
        // The limit needs a record; where studying found nothing to record, one of our own,
        // allocated as the library allocates study data so that one call frees either.
        if (!p.extra) {
            p.extra = static_cast<pcre_extra *>(pcre_malloc(sizeof(pcre_extra)));
            if (!p.extra) continue;
            std::memset(p.extra, 0, sizeof(pcre_extra));
        }
        p.extra->flags |= PCRE_EXTRA_MATCH_LIMIT_RECURSION;
        p.extra->match_limit_recursion = kRecursionLimit;
    }
    return result;
}

void kvd_expr_pcre_dispose(void) {
    for (Pattern &p : g_patterns) {
        if (p.extra) pcre_free_study(p.extra);
        if (p.re) pcre_free(p.re);
        p.extra = nullptr;
        p.re = nullptr;
    }
}

long kvd_expr_token2type(const char *text) {
    if (!text) return KVD_EXPR_TOKEN_UNKNOWN;
    if (text[0] && !text[1]) {
        if (text[0] == ',') return KVD_EXPR_TOKEN_COMMA;
        if (text[0] == ')') return KVD_EXPR_TOKEN_RPAREN;
        if (text[0] == '(') return KVD_EXPR_TOKEN_LPAREN;
    }
    if (matches(g_patterns[kWord], text)) return KVD_EXPR_TOKEN_WORD;
    if (matches(g_patterns[kNumber], text)) return KVD_EXPR_TOKEN_NUMBER;
    if (matches(g_patterns[kSpecial], text)) return KVD_EXPR_TOKEN_SPECIAL;
    return KVD_EXPR_TOKEN_UNKNOWN;
}

kvd_err kvd_expr_append_token(kvd_expr *x, long index, const char *text) {
    if (!x || !text) return KVD_ERR_INVALID_PTR;
    kvd_tree *tree = index >= 0 && index < KVD_EXPR_MAXEXPRS ? x->trees[index] : nullptr;
    if (!tree) {
        kvd_object_error(x, "kvd.expr: no tree to append token");
        return KVD_ERR_GENERIC;
    }
    const long type = kvd_expr_token2type(text);
    zav_atom val;
    if (type == KVD_EXPR_TOKEN_NUMBER) {
        // Literals are single precision, widened: 0.1 is kept as 0.10000000149011612.
        char *end = nullptr;
        float f = std::strtof(text, &end);
        if (end == text) {
            kvd_object_error(x, "%s: bad number", text);
            f = 0;
        }
        atom_setfloat(&val, double(f));
    } else {
        atom_setsym(&val, gensym(text));
    }
    kvd_expr_token *t = kvd_expr_token_new(type, &val);
    kvd_tree_node *n = t ? kvd_tree_node_new(t) : nullptr;
    if (!n) {
        if (t) kvd_object_free(t);
        return KVD_ERR_OUT_OF_MEMORY;
    }
    return kvd::expr::append_detached(tree, n) ? KVD_ERR_NONE : KVD_ERR_OUT_OF_MEMORY;
}

kvd_err kvd_expr_sym2tok(kvd_expr *x, long index) {
    if (!x) return KVD_ERR_INVALID_PTR;
    if (index < 0 || index >= KVD_EXPR_MAXEXPRS) return KVD_ERR_GENERIC;
    if (x->trees[index]) {
        kvd_object_free(x->trees[index]);
        x->trees[index] = nullptr;
    }
    const char *text = x->expr[index] && x->expr[index]->s_name ? x->expr[index]->s_name : "";
    const size_t length = std::strlen(text);
    if (length > KVD_EXPR_MAXLENGTH) {
        kvd_object_error(x, "kvd.expr: expression too long (%ld characters, at most %d)", long(length),
                         KVD_EXPR_MAXLENGTH);
        return KVD_ERR_GENERIC;
    }
    x->trees[index] = kvd_tree_new();
    if (!x->trees[index]) return KVD_ERR_OUT_OF_MEMORY;
    const Pattern &p = g_patterns[kToken];
    if (!p.re) return KVD_ERR_GENERIC;

    int ov[kVectorSize];
    std::string token;
    for (int at = 0; at < int(length);) {
        int rc = pcre_exec(p.re, p.extra, text, int(length), at, 0, ov, kVectorSize);
        if (rc == PCRE_ERROR_NOMATCH) break;
        if (rc < 0) {
            kvd_object_error(x, "kvd.expr: PCRE error %d", rc);
            break;
        }
        if (rc == 0) kvd_object_error(x, "kvd.expr: maximum substrings reached");
        token.assign(text + ov[0], size_t(ov[1] - ov[0]));
        kvd_expr_append_token(x, index, token.c_str());
        at = ov[1] > at ? ov[1] : at + 1;
    }
    return KVD_ERR_NONE;
}
