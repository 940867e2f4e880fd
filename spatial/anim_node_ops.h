// Internals shared by the transform node's files: what "bound" and "live" mean, walks over the
// children, touching the boxes, and the steps the update, the setters and the hierarchy share.
#pragma once

#include <cstddef>
#include <vector>

#include "kvd_anim.h"
#include "kvd_symbols.h"
#include "spatial/box_touch.h"

namespace kvd::spatial {

// A live object of the node class: a name's binding counts as a node only then (the graphics
// status symbols hold functions, "kvd" holds the settings object).
inline bool live_node(void *o) {
    return o && object_valid(o) && object_class(o) == static_cast<zav_class *>(_kvd_anim_node_class);
}
inline kvd_anim_node *bound_node(zav_symbol *name) {
    if (!name || name == _kvd_sym_nothing) return nullptr;
    return live_node(name->s_thing) ? static_cast<kvd_anim_node *>(name->s_thing) : nullptr;
}
inline bool has_name(zav_symbol *s) { return s && s != _kvd_sym_nothing; }

// The children as they were when the walk began (or was loaded again). Entries are checked
// again only after a touch ran patch code, which may have freed or relinked nodes.
class ChildWalk {
  public:
    ChildWalk() = default;
    explicit ChildWalk(kvd_anim_node *x) { load(x); }
    ChildWalk(const ChildWalk &) = delete;
    ChildWalk &operator=(const ChildWalk &) = delete;
    void load(kvd_anim_node *x);
    size_t size() const { return n_; }
    // The i-th child, or null when it is no longer a live node.
    kvd_anim_node *at(size_t i) const {
        void *c = items_[i];
        if (touches() != touches_ && !live_node(c)) return nullptr;
        return static_cast<kvd_anim_node *>(c);
    }

  private:
    static constexpr size_t kInline = 16;
    void *inline_[kInline];
    std::vector<void *> heap_;
    void **items_ = inline_;
    size_t n_ = 0;
    unsigned long touches_ = 0;
};

// A node that may have been freed by patch code since `mark` was taken: true when it is still
// a live node (or when nothing ran meanwhile).
inline bool still_here(kvd_anim_node *x, unsigned long mark) {
    return touches() == mark || live_node(x);
}

// The node's box, when it sits in one that is not the node itself.
void *box_of(kvd_anim_node *x);
// The same, taking the hand-down's answer when that found no box and nothing ran since.
inline void *box_now(kvd_anim_node *x) {
    const bool known = x->boxless_mark == touches() + 1;
    x->boxless_mark = 0;
    return known ? nullptr : box_of(x);
}

// flags without bits 2 to 4 and with bit 0, parent values back to the identity, dirty.
void clear_parent_attrs(kvd_anim_node *x);
// Touches each name on the box of the object registered under `target`; posts "%s exists but
// is wrong class" when that object has no attribute "anim".
void announce(kvd_anim_node *x, zav_symbol *const *names, size_t n);
// The own interface's quat with every effect of its setter. False when the node went while its
// box was touched.
bool set_own_quat(kvd_anim_node *x, const kvd_quat &q);
// The forward axis rotated by q.
kvd_vec3 forward_of(const kvd_anim_node *x, const kvd_quat &q);

// ---- the update's steps (anim_update.cpp) ----
// The world position, rotation and scale from the local and parent values.
void anode_update_transform(kvd_anim_node *x);
// Turns the node to face d. Gone: the node was freed while its box was touched.
enum class Facing { Refused, Faced, Gone };
Facing anode_do_direction(kvd_anim_node *x, kvd_vec3 d);
// Tells the node's box and its target, unless an editor has focus; false when the node went.
bool anode_attr_touch(kvd_anim_node *x);
// Gives child c the node's world values as its parent values; `updates_next`: c's own update
// follows in this walk.
void do_update_children_attrs(kvd_anim_node *x, kvd_anim_node *c, bool updates_next);
// Finds the class attributes the update reaches directly.
void anim_update_init(void *node_class);

// A local transform T(p) . R(q) . S(s), built with the library's 4 x 4 product.
kvd_mat4 local_matrix(const kvd_vec3 &p, const kvd_quat &q, const kvd_vec3 &s);
// Splits m into position, scale and localquat, and sets the own interface's quat to it; false
// as set_own_quat.
bool set_from_matrix(kvd_anim_node *x, const kvd_mat4 &m);

}  // namespace kvd::spatial

extern "C" {
// The update's link step: the parent that `anim` names adds the node to its children after the
// checks. 'EROR' when nothing is registered under the name.
KVD_EXPORT kvd_err anode_attach_parent(kvd_anim_node *x);
}
