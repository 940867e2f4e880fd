// The transform node's update, motion and conversions: placeholders that answer 0 until they
// are built.
#include "kvd_anim.h"

kvd_err kvd_anim_node_update(kvd_anim_node *, long) { return KVD_ERR_NONE; }
kvd_err kvd_anim_node_update_node(kvd_anim_node *) { return KVD_ERR_NONE; }
kvd_err kvd_anim_node_handle_transform(kvd_anim_node *, zav_symbol *, long, zav_atom *) {
    return KVD_ERR_NONE;
}
kvd_err kvd_anim_node_concat(kvd_anim_node *, zav_symbol *, long, zav_atom *) { return KVD_ERR_NONE; }
kvd_err kvd_anim_node_worldtolocal(kvd_anim_node *, zav_symbol *, long, zav_atom *, zav_atom *) {
    return KVD_ERR_NONE;
}
kvd_err kvd_anim_node_localtoworld(kvd_anim_node *, zav_symbol *, long, zav_atom *, zav_atom *) {
    return KVD_ERR_NONE;
}
kvd_err kvd_anim_node_worldtolocal_quat(kvd_anim_node *, zav_symbol *, long, zav_atom *, zav_atom *) {
    return KVD_ERR_NONE;
}
kvd_err kvd_anim_node_localtoworld_quat(kvd_anim_node *, zav_symbol *, long, zav_atom *, zav_atom *) {
    return KVD_ERR_NONE;
}
