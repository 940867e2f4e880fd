// The transform node's update: the parent link, the parent's update first, a pending direction
// or look-at, the world values, the world matrix and its inverse, the boxes, and the hand-down
// of the world values to the children.
//
// The update runs once per node and frame, so it reaches its interfaces and its children's
// fields directly, with the setters' effects written out, and makes no atoms. Touching a box may
// run patch code that frees nodes: after anything that touched, the node checks it is still
// here before it reads itself again, and walks over children skip entries that went.
#include <cmath>

#include "kvd_attr.h"
#include "kvd_mat.h"
#include "kvd_math.h"
#include "kvd_object.h"
#include "spatial/anim_node_ops.h"
#include "spatial/mat4_simd.h"
#include "spatial/quat_iface_ops.h"
#include "spatial/quat_ops.h"
#include "spatial/vec_ops.h"

using namespace kvd::spatial;

namespace {

// The attributes a hand-down sets on a child, whose set-through-a-box marks it clears after.
void *g_parent_attrs[3];

bool zero(const kvd_vec3 &v) { return v.x == 0.0f && v.y == 0.0f && v.z == 0.0f; }

kvd_vec3 mul(const kvd_vec3 &a, const kvd_vec3 &b) { return {a.x * b.x, a.y * b.y, a.z * b.z}; }

// worldtransform := M(worldquat, worldpos) . diag(worldscale, 1), and its inverse: the library's
// 4 x 4 product and inverse on columns held in registers.
void build_world_matrix(kvd_anim_node *x) {
    using simd::v4;
    const Mat9 r = rotation(x->worldquat);
    const kvd_vec3 p = x->worldpos, s = x->worldscale;
    const simd::Cols m = {{v4{r[0], r[1], r[2], 0}, v4{r[3], r[4], r[5], 0}, v4{r[6], r[7], r[8], 0},
                           v4{p.x, p.y, p.z, 1}}};
    const simd::Cols d = {{v4{s.x, 0, 0, 0}, v4{0, s.y, 0, 0}, v4{0, 0, s.z, 0}, v4{0, 0, 0, 1}}};
    const simd::Cols w = simd::mult(m, d);
    simd::store(&x->worldtransform, w);
    simd::store(&x->invtransform, simd::inverse(w));
}

// Within 0.1 on every axis, in double precision.
bool close_to(const kvd_vec3 &a, const kvd_vec3 &b) {
    return std::fabs(double(a.x) - double(b.x)) <= 0.1 && std::fabs(double(a.y) - double(b.y)) <= 0.1 &&
           std::fabs(double(a.z) - double(b.z)) <= 0.1;
}

// The names the update shows on the node's box, and announces to its target.
zav_symbol *const *box_names() {
    static zav_symbol *const names[] = {_kvd_sym_worldpos, _kvd_sym_worldquat, _kvd_sym_worldscale,
                                        _kvd_sym_position, _kvd_sym_scale,      _kvd_sym_quat,
                                        _kvd_sym_rotate,   _kvd_sym_rotatexyz};
    return names;
}

}  // namespace

namespace kvd::spatial {

void anode_update_transform(kvd_anim_node *x) {
    if (x->flags & KVD_ANODE_LOCAL_ONLY) {
        x->worldquat = x->localquat;
        iface_set_quat(x->world_quat_iface, x->worldquat);
        x->worldscale = x->scale;
        x->worldpos = x->position;
        return;
    }
    kvd_quat wq = x->localquat;
    if (x->inherit_rotate && !x->direction_set) {
        wq = hamilton(x->parentquat, x->localquat);
        if (wq.w > 1.0f || wq.w < -1.0f) wq = normalized(wq);
    }
    x->worldquat = wq;
    iface_set_quat(x->world_quat_iface, wq);
    x->worldscale = x->inherit_scale ? mul(x->parentscale, x->scale) : x->scale;
    // The parent's scale applies to the position even when the scale is not inherited.
    x->worldpos = x->inherit_position
                      ? add(x->parentpos, rotate(x->parentquat, mul(x->parentscale, x->position)))
                      : x->position;
    if (!zero(x->anchor)) x->worldpos = add(x->worldpos, rotate(wq, mul(x->anchor, x->parentscale)));
}

Facing anode_do_direction(kvd_anim_node *x, kvd_vec3 d) {
    if (zero(d)) return Facing::Refused;
    if (x->faces_neg_z) d = scaled(d, -1.0f);
    d = normalized(d);
    const kvd_quat q = x->quat_iface->quat;
    if (!x->tripod) {
        const Mat9 m = rotation(q);
        const kvd_vec3 z = {m[6], m[7], m[8]};
        kvd_quat r;
        const kvd_vec3 zd = add(z, d);
        if (dot(zd, zd) < 5e-5f) {
            // d points against the node's axis: a half turn about its own y axis.
            const kvd_vec3 y = normalized(kvd_vec3{m[3], m[4], m[5]});
            r = {y.x, y.y, y.z, -4.371139e-08f};
        } else {
            kvd_quat_shortest_arc(&r, &z, &d);
        }
        x->localquat = hamilton(r, q);
        return set_own_quat(x, x->localquat) ? Facing::Faced : Facing::Gone;
    }
    const bool upright = x->up.x == 0.0f && x->up.y == 1.0f && x->up.z == 0.0f;
    const kvd_vec3 u = upright ? x->up : normalized(x->up);
    const kvd_vec3 ax = normalized(cross(u, d));
    const kvd_vec3 ay = normalized(cross(d, ax));
    kvd_quat candidate;
    kvd_quat_from_axes(&candidate, &ax, &ay, &d);
    if (d.y < 0.0f) d = scaled(d, -1.0f);
    const float theta = kvd_math_fast_acos(dot(u, d));
    if (std::fabs(theta) < 0.1f) {
        // Too close to the up axis to stay upright: keep the last accepted orientation.
        if (x->position.x == x->lastpos.x && x->position.y == x->lastpos.y &&
            x->position.z == x->lastpos.z)
            return set_own_quat(x, x->localquat) ? Facing::Faced : Facing::Gone;
        x->position = x->lastpos;
        x->direction_set = 0;
        anode_update_transform(x);
        return Facing::Refused;
    }
    x->localquat = candidate;
    return set_own_quat(x, x->localquat) ? Facing::Faced : Facing::Gone;
}

bool anode_attr_touch(kvd_anim_node *x) {
    if (has_name(x->focus_attr)) return true;
    const unsigned long mark = touches();
    if (box_now(x))
        for (size_t i = 0; i < 8; i++) {
            touch(x, box_names()[i]);
            if (!still_here(x, mark)) return false;
        }
    announce(x, box_names() + 3, 5);
    return still_here(x, mark);
}

void do_update_children_attrs(kvd_anim_node *x, kvd_anim_node *c, bool updates_next) {
    // The three parent setters' effects: values, the inherited interface, flags and dirty.
    c->parentpos = x->worldpos;
    c->parentquat = x->worldquat;
    c->parentscale = x->worldscale;
    iface_set_quat(c->parent_quat_iface, c->parentquat);
    c->flags = (c->flags & ~(unsigned long)KVD_ANODE_LOCAL_ONLY) | KVD_ANODE_HAS_PARENTPOS |
               KVD_ANODE_HAS_PARENTQUAT | KVD_ANODE_HAS_PARENTSCALE;
    c->dirty = 1;
    if (box_of(c)) {
        touch(c, _kvd_sym_parentpos);
        touch(c, _kvd_sym_parentquat);
        touch(c, _kvd_sym_parentscale);
    } else if (updates_next) {
        c->boxless_mark = touches() + 1;
    }
    // Values the parent set do not count as set by the user.
    for (void *a : g_parent_attrs)
        if (a) static_cast<kvd_attr_offset_array *>(a)->common.flags &= ~long(KVD_ATTR_TOUCHED);
}

void anim_update_init(void *node_class) {
    zav_symbol *names[3] = {_kvd_sym_parentpos, _kvd_sym_parentquat, _kvd_sym_parentscale};
    for (int i = 0; i < 3; i++) g_parent_attrs[i] = kvd_class_attr_get(node_class, names[i]);
}

}  // namespace kvd::spatial

namespace {

// Steps 2 to 7 of the update. False when the node went while patch code ran.
bool update_steps(kvd_anim_node *x, long flag) {
    const unsigned long mark = touches();
    // The parent stage.
    if (flag == 0 || !has_name(x->target)) {
        if ((x->flags & KVD_ANODE_REATTACH) || x->dirty_parent) {
            // No node under the name yet: try again at the next update.
            if (has_name(x->anim) && anode_attach_parent(x) != KVD_ERR_NONE) return true;
            if (!has_name(x->anim) && x->type != KVD_ANODE_MODEL) clear_parent_attrs(x);
            if (kvd_anim_node *p = bound_node(x->anim)) p->dirty = 1;
            x->flags &= ~(unsigned long)KVD_ANODE_REATTACH;
            x->dirty_parent = 0;
        }
        if (flag == 0)
            if (kvd_anim_node *p = bound_node(x->anim)) {
                kvd_anim_node_update(p, 0);
                if (!still_here(x, mark)) return false;
            }
    }

    ChildWalk walk;
    bool walked = false;
    if (x->quat_iface->quatdirty) {
        x->localquat = x->quat_iface->quat;
        x->dirty = 1;
    }
    if (x->dirty) {
        if (x->type != KVD_ANODE_MODEL) {
            anode_update_transform(x);
            if (!x->lookat_set && !x->locklook) {
                if (x->direction_set) {
                    const Facing f = anode_do_direction(x, x->direction);
                    if (f == Facing::Gone) return false;
                    if (f == Facing::Faced) {
                        x->direction_set = 0;
                        anode_update_transform(x);
                    }
                }
            } else if (x->locklook && close_to(x->worldpos, x->lookat)) {
                x->position = x->lastpos;
                x->direction_set = 0;
                anode_update_transform(x);
            } else {
                // lookat is a world point; under an inherited rotation the local rotation faces
                // it in the parent's frame, so that the world rotation that follows faces it.
                kvd_vec3 d = sub(x->lookat, x->worldpos);
                const bool inherited = x->inherit_rotate && !(x->flags & KVD_ANODE_LOCAL_ONLY);
                if (inherited) {
                    kvd_quat inv;
                    kvd_quat_inverse(&inv, &x->parentquat);
                    d = rotate(inv, d);
                }
                const Facing f = anode_do_direction(x, d);
                if (f == Facing::Gone) return false;
                if (f == Facing::Faced) {
                    x->lastpos = x->position;
                    if (inherited) {
                        x->direction_set = 0;
                        anode_update_transform(x);
                    } else {
                        iface_set_quat(x->world_quat_iface, x->localquat);
                        x->worldquat = x->localquat;
                    }
                }
            }
            x->lookat_set = 0;
            x->direction_set = 0;
            build_world_matrix(x);
            if (!anode_attr_touch(x)) return false;
        }
        x->dirty = 0;
        x->quat_iface->quatdirty = 0;
        walk.load(x);
        walked = true;
        for (size_t i = 0; i < walk.size(); i++) {
            if (kvd_anim_node *c = walk.at(i)) do_update_children_attrs(x, c, flag != 0);
            if (!still_here(x, mark)) return false;
        }
    }
    if (flag != 0) {
        // The list may have changed while patch code ran.
        if (!walked || touches() != mark) walk.load(x);
        for (size_t i = 0; i < walk.size(); i++) {
            if (kvd_anim_node *c = walk.at(i)) {
                kvd_anim_node_update(c, 1);
                // What the hand-down found holds for this walk only.
                if (touches() == mark || live_node(c)) c->boxless_mark = 0;
            }
            if (!still_here(x, mark)) return false;
        }
    }
    return true;
}

}  // namespace

kvd_err kvd_anim_node_update(kvd_anim_node *x, long flag) {
    // A node reached again further up the same chain of calls (a loop of parents) stops there.
    if (!x || !x->automatic || x->updating) return KVD_ERR_NONE;
    x->updating = 1;
    if (update_steps(x, flag)) x->updating = 0;
    return KVD_ERR_NONE;
}

kvd_err kvd_anim_node_update_node(kvd_anim_node *x) {
    if (!x) return KVD_ERR_INVALID_PTR;
    if (x->type != KVD_ANODE_MODEL) {
        const long automatic = x->automatic;
        const unsigned long mark = touches();
        x->automatic = 1;
        kvd_anim_node_update(x, x->dirty_parent ? 0 : 1);
        if (still_here(x, mark)) x->automatic = automatic;
        return KVD_ERR_NONE;
    }
    // A model node takes its parent's world values as they are, dirty or not.
    if (kvd_anim_node *p = bound_node(x->anim)) {
        const kvd_vec3 pos = p->worldpos, scale = p->worldscale;
        const kvd_quat quat = p->worldquat;
        x->parentpos = pos;
        x->parentquat = quat;
        x->parentscale = scale;
        iface_set_quat(x->parent_quat_iface, quat);
        x->flags = (x->flags & ~(unsigned long)KVD_ANODE_LOCAL_ONLY) | KVD_ANODE_HAS_PARENTPOS |
                   KVD_ANODE_HAS_PARENTQUAT | KVD_ANODE_HAS_PARENTSCALE;
    }
    x->localquat = x->quat_iface->quat;
    anode_update_transform(x);
    build_world_matrix(x);
    anode_attr_touch(x);  // the last step: nothing of the node is read after it
    return KVD_ERR_NONE;
}
