// Our box classes, outside the library as a host's would be: a module the patch runner loads
// ("module kvd_boxes.so"); zav_module_init registers them in the name space "box".
#ifndef KVD_BOXES_H
#define KVD_BOXES_H

#include <zav.h>

#include <cstddef>

#include "kvd_zav.h"

namespace kvd_boxes {

template <class F> zav_method M(F f) { return reinterpret_cast<zav_method>(reinterpret_cast<void (*)()>(f)); }

inline zav_symbol *S(const char *t) { return gensym(t); }

// Every box class here: the object header, then the box's record.
struct Box {
    zav_object ob;
    zav_kvd_obex *obex;
};

// Registers the class in "box"; null stays null.
inline zav_class *registered(zav_class *c) {
    if (c) class_register(S("box"), c);
    return c;
}

// A box of class c wrapping a new object of the library class, set up as a matrix-operator box
// with its creation arguments; null when either cannot be made. Old-style classes make their
// boxes with newobject.
void *operator_box(zav_class *c, const char *kvdclass, long argc, zav_atom *argv, bool old_style = false);
// The free function of such boxes: the box's matrices, its record, then the inner object.
void *operator_box_free(void *box);

void op_boxes_init();      // "kvd.op"
void matrix_boxes_init();  // "kvd.matrix"
void test_boxes_init();    // "kvdtest.*": the other ways of wrapping, for patches that test them

}  // namespace kvd_boxes

#endif
