// The two services of other families that the word predicates call: the functor registry, and
// the host's making and freeing of a box, which loads the module that registers a class.
#include "expr/expr_internal.h"
#include "kvd_functor.h"

namespace kvd::expr {

// Any category: a functor is known by its own name and by its category's.
bool functor_known(zav_symbol *word) { return kvd_functor_lookup(nullptr, word) != nullptr; }

// The box of the word's name is made only for what loading its module does, and freed at once.
bool load_class(zav_symbol *word) {
    void *box = newinstance(word, 0, nullptr);
    if (!box) return false;
    freeobject(box);
    return true;
}

}  // namespace kvd::expr
