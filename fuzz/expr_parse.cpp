// Sets arbitrary text as one or two expressions of a kvd_expr. The first byte chooses: bit 0
// "verbose", bit 1 two expressions (cut at the first newline, else in the middle), bit 2 caching
// off; the text ends at the first zero byte. Every slot must then be empty or hold a well-formed
// prefix tree: each node in its parent's list, no comma left, groups only where they had no
// child, and at most 256 operator and group nodes on any path. The expressions are then evaluated
// twice on a 4 x 3 float32 output of two planes with one input, unless the text names a class
// ("kvd."): classes have their own tests, and some of them act on settings.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "kvd_expr.h"
#include "kvd_matrix.h"
#include "kvd_object.h"
#include "kvd_startup.h"
#include "kvd_symbols.h"

namespace {

void quiet(int, void *, const char *, void *) {}

kvd_matrix *frame(float base) {
    kvd_matrix_info in;
    kvd_matrix_info_default(&in);
    in.type = _kvd_sym_float32;
    in.planecount = 2;
    in.dim[0] = 4;
    in.dim[1] = 3;
    kvd_matrix *m = kvd_matrix_new(&in);
    for (long y = 0; m && y < 3; y++)
        for (long i = 0; i < 8; i++) {
            const float v = base + float(y * 8 + i) * 0.25f;
            std::memcpy(m->data + y * m->info.dimstride[1] + i * 4, &v, 4);
        }
    return m;
}

void check(kvd_tree *root) {
    std::vector<std::pair<kvd_tree_node *, long>> todo{{root, 0}};
    while (!todo.empty()) {
        auto [n, level] = todo.back();
        todo.pop_back();
        auto *t = static_cast<kvd_expr_token *>(n->thing);
        const long count = kvd_tree_node_getchildcount(n);
        if (t) {
            if (t->type == KVD_EXPR_TOKEN_COMMA || (t->type == KVD_EXPR_TOKEN_GROUP && count > 0)) std::abort();
            if (t->type == KVD_EXPR_TOKEN_OP || t->type == KVD_EXPR_TOKEN_GROUP) level++;
            if (level > KVD_EXPR_MAXDEPTH) std::abort();
        }
        for (long i = 0; i < count; i++) {
            kvd_tree_node *c = kvd_tree_node_getchild(n, i);
            if (!c || c->parent != n || !c->thing) std::abort();
            todo.push_back({c, level});
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    static const bool started = (initialize(), zav_console_set_hook(quiet, nullptr), true);
    (void)started;
    if (size == 0) return 0;
    const uint8_t flags = data[0];
    std::string text(reinterpret_cast<const char *>(data + 1), size - 1);
    text.resize(std::strlen(text.c_str()));

    std::vector<std::string> parts{text};
    if (flags & 2) {
        size_t cut = text.find('\n');
        if (cut == std::string::npos) cut = text.size() / 2;
        parts = {text.substr(0, cut), text.substr(cut)};
    }
    // The texts go in as symbols that are not interned: one per input would pile up for the
    // whole run. They live until the slots are reset below.
    std::vector<zav_symbol> syms(parts.size());
    std::vector<zav_atom> atoms(parts.size());
    for (size_t i = 0; i < parts.size(); i++) {
        syms[i] = {parts[i].c_str(), nullptr};
        atom_setsym(&atoms[i], &syms[i]);
    }

    kvd_expr *x = kvd_expr_new();
    if (!x) return 0;
    x->verbose = flags & 1;
    x->cache = !(flags & 4);
    kvd_expr_expr(x, nullptr, long(atoms.size()), atoms.data());
    for (long i = 0; i < x->count; i++)
        if (x->trees[i]) check(x->trees[i]);
    if (text.find("kvd.") == std::string::npos) {
        static kvd_matrix *const input = frame(-1.5f);
        static kvd_matrix *const output = frame(0);
        for (int call = 0; call < 2; call++)
            if (kvd_expr_matrix_calc(x, input, output) != KVD_ERR_NONE) std::abort();
    }
    kvd_expr_expr(x, nullptr, 0, nullptr);
    kvd_object_free(x);
    return 0;
}
