// The two services of other families that the word predicates call: the functor registry, and
// the host's making and freeing of a box, which loads the module that registers a class. Each is
// reached through one function here.
#include <atomic>

#include "expr/expr_internal.h"
#include "kvd_functor.h"

namespace {

std::atomic<kvd_expr_class_loader_hook> g_loader_hook{nullptr};

}  // namespace

namespace kvd::expr {

// Any category: a functor is known by its own name and by its category's.
bool functor_known(zav_symbol *word) { return kvd_functor_lookup(nullptr, word) != nullptr; }

// The host cannot make boxes yet: no class word loads anything.
bool load_class(zav_symbol *word) {
    if (kvd_expr_class_loader_hook h = g_loader_hook.load()) return h(word);
    return false;
}

}  // namespace kvd::expr

void kvd_expr_test_set_class_loader(kvd_expr_class_loader_hook hook) { g_loader_hook.store(hook); }
