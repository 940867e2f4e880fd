// Box classes of the host binding layer for the test programs: a host class whose boxes have a
// box extension record, and whose free function frees it.
#ifndef KVD_TEST_SUPPORT_BOXES_H
#define KVD_TEST_SUPPORT_BOXES_H

#include <kvd_startup.h>
#include <kvd_zav.h>

#include <cstddef>

namespace kvdsupport {

inline void *layer_box_free(void *box) {
    zav_kvd_obex_free(box);
    return nullptr;
}

// The class of T (which begins with the object header and has a field `zav_kvd_obex *obex`),
// made once under `name` in the name space "box".
template <class T> zav_class *layer_box_class(const char *name) {
    static zav_class *c = [name] {
        initialize();
        zav_class *k = class_new(name, nullptr, ZAV_METHOD(layer_box_free), long(sizeof(T)), nullptr, A_CANT, 0);
        zav_kvd_class_obex_setup(k, long(offsetof(T, obex)));
        class_register(gensym("box"), k);
        return k;
    }();
    return c;
}

// The plainest such box.
struct LayerBox {
    zav_object ob;
    zav_kvd_obex *obex;
};

inline void *layer_box_new() { return zav_kvd_object_alloc(layer_box_class<LayerBox>("kvdtest_layerbox"), nullptr); }

}  // namespace kvdsupport

#endif
