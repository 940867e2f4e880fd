// The box <-> inner object link. Until box classes exist, a box keeps its inner object in an
// extension entry of its own; the object keeps its box under "zavwrapper" as everywhere else.
#include "kvd_zav.h"
#include "kvd_error.h"

kvd_err kvd_zav_init(void) { return 0; }

static zav_symbol *inner_key() {
    static zav_symbol *s = gensym("zav_kvd_kvdob");
    return s;
}

void *zav_kvd_obex_kvdob_get(void *box) {
    if (!box) return nullptr;
    void *ob = nullptr;
    if (object_obex_lookup(box, inner_key(), &ob) != ZAV_ERR_NONE) return nullptr;
    return ob;
}

kvd_err zav_kvd_obex_kvdob_set(void *box, void *ob) {
    if (!box) return KVD_ERR_INVALID_PTR;
    zav_err e = object_obex_storeflags(box, inner_key(), ob, ZAV_OBEX_NOT_OWNED);
    if (e == ZAV_ERR_NONE && ob)
        e = object_obex_storeflags(ob, gensym("zavwrapper"), box, ZAV_OBEX_NOT_OWNED);
    return kvd_err_from_zav_err(e);
}
