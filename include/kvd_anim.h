/* Transform-hierarchy nodes.
 *
 * A node holds a local transform (position, rotation, scale, anchor), takes a parent transform
 * from the node its `anim` names, and computes its world transform, the inverse and the world
 * position, rotation and scale in "update". It is registered, and its name symbol bound to it,
 * under `name`. Children are kept in a list of references that the node never frees. Setters
 * only store values and raise `dirty`; the world values change only in the update. */
#ifndef KVD_ANIM_H
#define KVD_ANIM_H

#include "kvd_base.h"
#include "kvd_quat.h"
#include "kvd_vecmath.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Kinds of node (`type`). */
enum {
    KVD_ANODE_PLAIN = 0,
    KVD_ANODE_RENDER = 1, /* a root: never has a parent */
    KVD_ANODE_GROUP = 2,
    KVD_ANODE_CAMERA = 3,
    KVD_ANODE_MODEL = 4 /* takes its parent's world values in "update_node", joins no list */
};

/* Bits of `flags`. */
enum {
    KVD_ANODE_LOCAL_ONLY = 1,    /* the world values equal the local ones */
    KVD_ANODE_REATTACH = 2,      /* make the parent link at the next update */
    KVD_ANODE_HAS_PARENTPOS = 4,
    KVD_ANODE_HAS_PARENTQUAT = 8,
    KVD_ANODE_HAS_PARENTSCALE = 16
};

typedef struct kvd_anim_node {
    kvd_object_header ob;
    kvd_mat4 worldtransform; /* translation(worldpos) . rotation(worldquat) . scale(worldscale) */
    kvd_mat4 invtransform;
    kvd_vec3 position;
    kvd_vec3 direction;
    kvd_vec3 lookat;
    kvd_vec3 scale;
    kvd_quat localquat; /* the own interface's quat as the update last took it */
    kvd_quat_interface *quat_iface; /* quat, rotate, rotatexyz, rotate_order of the node */
    kvd_vec3 parentpos;
    kvd_vec3 parentscale;
    kvd_quat parentquat;
    kvd_quat_interface *parent_quat_iface;
    kvd_vec3 worldpos;
    kvd_vec3 worldscale;
    kvd_quat worldquat;
    kvd_quat_interface *world_quat_iface;
    kvd_vec3 anchor;
    kvd_vec3 lastpos;
    long locklook;
    long lockplane; /* 0 none, 1 x, 2 y, 3 z: moves keep that coordinate */
    long tripod;
    kvd_vec3 up;
    zav_symbol *movemode; /* "local", "parent" or "world" */
    zav_symbol *turnmode;
    zav_symbol *animmode;
    unsigned long flags;
    long inherit_position;
    long inherit_rotate;
    long inherit_scale;
    zav_symbol *name;
    zav_symbol *anim;
    zav_symbol *target;
    zav_symbol *model_name;
    void *children; /* host linked list of child nodes, not owned */
    long dirty;
    long dirty_parent;
    long automatic;
    long type;
    long faces_neg_z;
    long direction_set;
    long lookat_set;
    zav_symbol *focus_attr;
    /* Private. Set while the node's update runs, so that a loop of parents ends. */
    long updating;
    /* Private. Touch count + 1 while the parent's hand-down found the node without a box and
     * the node's own update follows in the same walk: that update needs no second look while
     * nothing has run since. */
    unsigned long boxless_mark;
    /* Private. The children again as an array (kids_inline, or a heap array of kids_cap),
     * kept in step with the list: the update walks it without taking the list's lock. */
    void **kids;
    long nkids;
    long kids_cap;
    void *kids_inline[4];
} kvd_anim_node;

KVD_EXPORT extern void *_kvd_anim_node_class;

/* Registers kvd_anim_node (after kvd_quat_interface); called once at start-up. */
KVD_EXPORT kvd_err kvd_anim_node_init(void);
/* A registered node under a fresh name, or null when any part of it cannot be had. */
KVD_EXPORT kvd_anim_node *kvd_anim_node_new(void);
KVD_EXPORT void kvd_anim_node_free(kvd_anim_node *x);

/* ---- update ("update" with flag 0 or 1, "update_node") ---- */
KVD_EXPORT kvd_err kvd_anim_node_update(kvd_anim_node *x, long flag);
KVD_EXPORT kvd_err kvd_anim_node_update_node(kvd_anim_node *x);

/* ---- messages ---- */
KVD_EXPORT kvd_err kvd_anim_node_reset(kvd_anim_node *x);
/* "move", "turn", "grow" and their "anim_" forms: up to three values and a factor. */
KVD_EXPORT kvd_err kvd_anim_node_handle_transform(kvd_anim_node *x, zav_symbol *s, long argc,
                                                  zav_atom *argv);
KVD_EXPORT kvd_err kvd_anim_node_concat(kvd_anim_node *x, zav_symbol *s, long argc,
                                        zav_atom *argv);
/* Conversions; the result atom receives a "nobox" atomarray of three or four floats. */
KVD_EXPORT kvd_err kvd_anim_node_worldtolocal(kvd_anim_node *x, zav_symbol *s, long argc,
                                              zav_atom *argv, zav_atom *rv);
KVD_EXPORT kvd_err kvd_anim_node_localtoworld(kvd_anim_node *x, zav_symbol *s, long argc,
                                              zav_atom *argv, zav_atom *rv);
KVD_EXPORT kvd_err kvd_anim_node_worldtolocal_quat(kvd_anim_node *x, zav_symbol *s, long argc,
                                                   zav_atom *argv, zav_atom *rv);
KVD_EXPORT kvd_err kvd_anim_node_localtoworld_quat(kvd_anim_node *x, zav_symbol *s, long argc,
                                                   zav_atom *argv, zav_atom *rv);
/* Focus of an attribute editor on "position", "scale", "quat", "rotate" or "rotatexyz": while an
 * editor has focus nothing is touched on any box. */
KVD_EXPORT kvd_err kvd_anim_node_attrui_focusgained(kvd_anim_node *x, zav_symbol *attr);
KVD_EXPORT kvd_err kvd_anim_node_attrui_focuslost(kvd_anim_node *x, zav_symbol *attr);

/* ---- names and hierarchy ---- */
/* Setters of `name`, `anim` and `target` (object, attribute, count, atoms). */
KVD_EXPORT kvd_err kvd_anim_node_name_set(kvd_anim_node *x, void *attr, long argc,
                                          zav_atom *argv);
KVD_EXPORT kvd_err kvd_anim_node_parent_set(kvd_anim_node *x, void *attr, long argc,
                                            zav_atom *argv);
KVD_EXPORT kvd_err kvd_anim_node_target_set(kvd_anim_node *x, void *attr, long argc,
                                            zav_atom *argv);
/* Anything but a live node is ignored. */
KVD_EXPORT kvd_err kvd_anim_node_add_child(kvd_anim_node *x, void *child);
KVD_EXPORT kvd_err kvd_anim_node_remove_child(kvd_anim_node *x, void *child);
/* The kind from the class name of the 3D object that uses the node. */
KVD_EXPORT kvd_err kvd_anim_node_set_type(kvd_anim_node *x, zav_symbol *classname);
/* Copies the kind to another node; a group node hands its children over to it. */
KVD_EXPORT kvd_err kvd_anim_node_clone(kvd_anim_node *x, void *other);

#ifdef __cplusplus
}
#endif

#endif
