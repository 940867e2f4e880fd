// The two services of other families that the word predicates call: the functor registry, and
// the host's making and freeing of a box, which loads the module that registers a class. Each is
// reached through one function here, with a hook that tests use to stand in for it.
#include <atomic>

#include "expr/expr_internal.h"

namespace {

std::atomic<kvd_expr_functor_lookup_hook> g_functor_hook{nullptr};
std::atomic<kvd_expr_class_loader_hook> g_loader_hook{nullptr};

}  // namespace

namespace kvd::expr {

// The functor registry is not part of the library yet: no word names a functor.
bool functor_known(zav_symbol *word) {
    if (kvd_expr_functor_lookup_hook h = g_functor_hook.load()) return h(word);
    return false;
}

// The host cannot make boxes yet: no class word loads anything.
bool load_class(zav_symbol *word) {
    if (kvd_expr_class_loader_hook h = g_loader_hook.load()) return h(word);
    return false;
}

}  // namespace kvd::expr

void kvd_expr_test_set_functor_lookup(kvd_expr_functor_lookup_hook hook) { g_functor_hook.store(hook); }
void kvd_expr_test_set_class_loader(kvd_expr_class_loader_hook hook) { g_loader_hook.store(hook); }
