// The transform node's class, its creation, and the getters and setters of its attributes.
// Setters store values and raise `dirty` (or the own interface's quatdirty); the world values
// change only in the update (anim_update.cpp). Naming and the hierarchy are in anim_names.cpp.
#include <cmath>
#include <cstring>

#include "kvd_interface.h"
#include "kvd_mat.h"
#include "kvd_memory.h"
#include "kvd_object.h"
#include "runtime/kit_class.h"
#include "spatial/anim_node_ops.h"
#include "spatial/console.h"
#include "spatial/quat_iface_ops.h"
#include "spatial/vec_ops.h"

using namespace kvd;
using namespace kvd::spatial;

// Makes the transform node's class and its objects, and holds steps that the motion and naming
// code share. A node owns three quaternion interfaces, its own, its parent's and the world one;
// localquat and parentquat are copies kept beside the first two, so code that changes one side
// must bring the other along. Flag bits record which parent values were given and decide when the
// node returns to local only. Sets of the position, scale and rotation attributes are also
// announced to the object named by `target`. kvd_anim_node_init must have run before
// kvd_anim_node_new can make a node.
void *_kvd_anim_node_class = nullptr;

namespace {

// A missing atom reads as dflt, so a short list needs no check of its own: for `position 1 2` the
// third value is 0.
float value(long argc, const zav_atom *argv, long i, float dflt = 0.0f) {
    return argv && i < argc ? float(atom_getfloat(&argv[i])) : dflt;
}

zav_symbol *sym_of(long argc, const zav_atom *argv) {
    zav_symbol *s = argc > 0 && argv ? atom_getsym(argv) : nullptr;
    return s ? s : _kvd_sym_nothing;
}

// Writes the values into the getter's atoms (the caller's, or a new array of as many atoms).
kvd_err put_floats(long *argc, zav_atom **argv, const float *v, long n) {
    kvd_err e = kit::getter_atoms(argc, argv, n);
    if (e) return e;
    for (long i = 0; i < *argc; i++) atom_setfloat(&(*argv)[i], double(v[i]));
    return KVD_ERR_NONE;
}

kvd_anim_node *node_of(void *o) { return static_cast<kvd_anim_node *>(o); }

// ---- getters ----

kvd_err rotation_get(kvd_anim_node *x, void *attr, long *argc, zav_atom **argv) {
    kvd_quat_interface *q =
        kvd_attr_getname(attr) == _kvd_sym_worldrot ? x->world_quat_iface : x->parent_quat_iface;
    static const float kNone[4] = {0, 0, 0, 1};
    return put_floats(argc, argv, q ? iface_rotate(q) : kNone, 4);
}

kvd_err direction_get(kvd_anim_node *x, void *attr, long *argc, zav_atom **argv) {
    zav_symbol *name = kvd_attr_getname(attr);
    kvd_vec3 v;
    if (name == _kvd_sym_worlddir) {
        v = forward_of(x, x->worldquat);
    } else if (name == _kvd_sym_lookat) {
        // With no point given and locklook off, the node looks at the point one unit ahead of it:
        // from worldpos {1, 2, 3} unturned that is {1, 2, 4}, or {1, 2, 2} when faces_neg_z is
        // set. The getter keeps the result in the field.
        if (!x->lookat_set && !x->locklook) x->lookat = add(x->worldpos, forward_of(x, x->worldquat));
        v = x->lookat;
    } else {
        // A stored direction is given back unchanged only while direction_set is up and lookat_set
        // is not; otherwise it is derived anew from localquat and kept.
        if (!x->direction_set || x->lookat_set) x->direction = forward_of(x, x->localquat);
        v = x->direction;
    }
    return put_floats(argc, argv, load(&v).data(), 3);
}

kvd_err transform_get(kvd_anim_node *x, void *, long *argc, zav_atom **argv) {
    // Built from the node's local position, rotation and scale at each call; the parent and the
    // world values have no share in it.
    const kvd_mat4 m = local_matrix(x->position, x->localquat, x->scale);
    return put_floats(argc, argv, m.e, 16);
}

kvd_err matrixoutput_get(kvd_anim_node *x, void *, long *argc, zav_atom **argv) {
    kvd_err e = kit::getter_atoms(argc, argv, 1);
    if (e) return e;
    if (*argc) atom_setlong(*argv, long(x->flags & KVD_ANODE_LOCAL_ONLY));
    return KVD_ERR_NONE;
}

// ---- setters ----

kvd_err transform_set(kvd_anim_node *x, void *, long argc, zav_atom *argv) {
    // Starts from the identity, so values missing from a short list keep theirs; an empty list
    // resets position, rotation and scale to neutral.
    kvd_mat4 m;
    kvd_mat4_identity(&m);
    for (long i = 0; i < 16 && i < argc && argv; i++) m.e[i] = value(argc, argv, i);
    // On false the node was freed while its box was told of the new rotation, and x must not be
    // written to.
    if (set_from_matrix(x, m)) x->dirty = 1;
    return KVD_ERR_NONE;
}

kvd_err position_set(kvd_anim_node *x, void *, long argc, zav_atom *argv) {
    if (argc <= 0 || !argv) return KVD_ERR_NONE;
    x->position = {value(argc, argv, 0), value(argc, argv, 1), value(argc, argv, 2)};
    x->dirty = 1;
    announce(x, &_kvd_sym_position, 1);
    return KVD_ERR_NONE;
}

kvd_err scale_set(kvd_anim_node *x, void *, long argc, zav_atom *argv) {
    if (argc <= 0 || !argv) return KVD_ERR_NONE;
    const float a = value(argc, argv, 0);
    // One value scales the axes alike, so 2 gives {2, 2, 2}; a longer list is read axis by axis.
    x->scale = argc == 1 ? kvd_vec3{a, a, a} : kvd_vec3{a, value(argc, argv, 1), value(argc, argv, 2)};
    x->dirty = 1;
    announce(x, &_kvd_sym_scale, 1);
    return KVD_ERR_NONE;
}

// `direction`, `lookat` and `up`: three values or more wait for the next update.
kvd_err direction_set(kvd_anim_node *x, void *attr, long argc, zav_atom *argv) {
    if (argc >= 3 && argv) {
        const kvd_vec3 v = {value(argc, argv, 0), value(argc, argv, 1), value(argc, argv, 2)};
        zav_symbol *name = kvd_attr_getname(attr);
        if (name == _kvd_sym_lookat) {
            x->lookat = v;
            x->lookat_set = 1;
        } else if (name == _kvd_sym_up) {
            x->up = v;
        } else {
            x->direction = v;
        }
        // Raised for all three attributes, so direction_get hands back the stored direction until
        // it is lowered, unless lookat_set is up as well.
        x->direction_set = 1;
    }
    x->dirty = 1;
    return KVD_ERR_NONE;
}

// Parent position and scale: given values set their bit and take the node off local only; none
// put the default back, and local only returns when no other parent value is given.
template <unsigned long Bit>
kvd_err parent_vec_set(kvd_anim_node *x, kvd_vec3 *field, kvd_vec3 dflt, long argc, zav_atom *argv) {
    // The two bits other than Bit. Emptying `parentpos` while `parentscale` is given finds the
    // latter's bit here, so local only stays off.
    constexpr unsigned long kOthers =
        (KVD_ANODE_HAS_PARENTPOS | KVD_ANODE_HAS_PARENTQUAT | KVD_ANODE_HAS_PARENTSCALE) & ~Bit;
    if (argc <= 0 || !argv) {
        x->flags &= ~Bit;
        if (!(x->flags & kOthers)) x->flags |= KVD_ANODE_LOCAL_ONLY;
        *field = dflt;
    } else {
        x->flags = (x->flags & ~(unsigned long)KVD_ANODE_LOCAL_ONLY) | Bit;
        // Starts from the stored vector, unlike position_set: a parent position of {1, 2, 3} given
        // just 7 becomes {7, 2, 3}.
        Comps<kvd_vec3> c = load(field);
        for (long i = 0; i < 3 && i < argc; i++) c[size_t(i)] = value(argc, argv, i);
        store(field, c);
    }
    x->dirty = 1;
    return KVD_ERR_NONE;
}

kvd_err parentpos_set(kvd_anim_node *x, void *, long argc, zav_atom *argv) {
    return parent_vec_set<KVD_ANODE_HAS_PARENTPOS>(x, &x->parentpos, {0, 0, 0}, argc, argv);
}

kvd_err parentscale_set(kvd_anim_node *x, void *, long argc, zav_atom *argv) {
    return parent_vec_set<KVD_ANODE_HAS_PARENTSCALE>(x, &x->parentscale, {1, 1, 1}, argc, argv);
}

// `parentquat` takes a quaternion, `parentrot` an angle and axis; both end in parentquat.
kvd_err parentrot_set(kvd_anim_node *x, void *attr, long argc, zav_atom *argv) {
    kvd_quat_interface *q = x->parent_quat_iface;
    if (argc <= 0 || !argv) {
        x->flags &= ~(unsigned long)KVD_ANODE_HAS_PARENTQUAT;
        if (!(x->flags & (KVD_ANODE_HAS_PARENTPOS | KVD_ANODE_HAS_PARENTSCALE)))
            x->flags |= KVD_ANODE_LOCAL_ONLY;
        x->parentquat = {0, 0, 0, 1};
        // Field and interface go back to the identity together, since rotation_get reads the
        // interface and not the field.
        if (q) iface_set_quat(q, x->parentquat);
    } else {
        if (q) {
            // The interface turns either form into a quaternion; the field then copies its result,
            // so the two agree whichever attribute was set.
            if (kvd_attr_getname(attr) == _kvd_sym_parentrot)
                kvd_quat_interface_rotate_set(q, nullptr, argc, argv);
            else
                kvd_quat_interface_quat_set(q, nullptr, argc, argv);
            x->parentquat = q->quat;
        }
        x->flags = (x->flags & ~(unsigned long)KVD_ANODE_LOCAL_ONLY) | KVD_ANODE_HAS_PARENTQUAT;
    }
    x->dirty = 1;
    return KVD_ERR_NONE;
}

kvd_err animmode_set(kvd_anim_node *x, void *, long argc, zav_atom *argv) {
    if (argc <= 0 || !argv) return KVD_ERR_NONE;
    zav_symbol *s = sym_of(argc, argv);
    if (s != _kvd_sym_local && s != _kvd_sym_parent && s != _kvd_sym_world) return KVD_ERR_NONE;
    x->movemode = x->turnmode = x->animmode = s;
    // movemode and turnmode change here without a set of their own attributes, so the box is told
    // of each by hand.
    if (box_of(x)) {
        touch(x, _kvd_sym_movemode);
        touch(x, _kvd_sym_turnmode);
    }
    return KVD_ERR_NONE;
}

kvd_err matrixoutput_set(kvd_anim_node *x, void *, long argc, zav_atom *argv) {
    if (argc <= 0 || !argv) return KVD_ERR_NONE;
    // The same bit that the parent setters raise and lower, so a parent value given later turns it
    // off again.
    if (atom_getlong(argv))
        x->flags |= KVD_ANODE_LOCAL_ONLY;
    else
        x->flags &= ~(unsigned long)KVD_ANODE_LOCAL_ONLY;
    return KVD_ERR_NONE;
}

// ---- set filters ----

kvd_err dirty_filter(void *o, void *, long, zav_atom *) {
    // kvd_anim_node_init hangs this on the inherit attributes and `anchor`, which have no setter
    // here to raise dirty.
    node_of(o)->dirty = 1;
    return KVD_ERR_NONE;
}

kvd_err rotation_filter(void *o, void *, long, zav_atom *) {
    // The three names are views of one rotation, so a set of one changes what the others read.
    zav_symbol *const names[] = {_kvd_sym_quat, _kvd_sym_rotate, _kvd_sym_rotatexyz};
    announce(node_of(o), names, 3);
    return KVD_ERR_NONE;
}

// ---- methods ----

void *m_dirty(kvd_anim_node *x) {
    x->dirty = 1;
    return nullptr;
}

void *m_dirty_parent(kvd_anim_node *x) {
    x->dirty_parent = 1;
    return nullptr;
}

void *m_update(kvd_anim_node *x, long flag) { return ZAV_W_(kvd_anim_node_update(x, flag)); }
void *m_update_node(kvd_anim_node *x, zav_symbol *, long, zav_atom *) {
    return ZAV_W_(kvd_anim_node_update_node(x));
}
void *m_reset(kvd_anim_node *x, zav_symbol *, long, zav_atom *) {
    return ZAV_W_(kvd_anim_node_reset(x));
}
void *m_add_child(kvd_anim_node *x, void *c) { return ZAV_W_(kvd_anim_node_add_child(x, c)); }
void *m_remove_child(kvd_anim_node *x, void *c) { return ZAV_W_(kvd_anim_node_remove_child(x, c)); }
void *m_clone(kvd_anim_node *x, void *o) { return ZAV_W_(kvd_anim_node_clone(x, o)); }
void *m_set_type(kvd_anim_node *x, zav_symbol *s) { return ZAV_W_(kvd_anim_node_set_type(x, s)); }
void *m_focusgained(kvd_anim_node *x, zav_symbol *s) {
    return ZAV_W_(kvd_anim_node_attrui_focusgained(x, s));
}
void *m_focuslost(kvd_anim_node *x, zav_symbol *s) {
    return ZAV_W_(kvd_anim_node_attrui_focuslost(x, s));
}

void *node_new() { return kvd_anim_node_new(); }
void *node_free(kvd_anim_node *x) {
    kvd_anim_node_free(x);
    return nullptr;
}

bool focusable(zav_symbol *s) {
    return s && (s == _kvd_sym_position || s == _kvd_sym_scale || s == _kvd_sym_quat ||
                 s == _kvd_sym_rotate || s == _kvd_sym_rotatexyz);
}

kvd_quat_interface *make_interface(kvd_anim_node *x, long quiet) {
    auto *q = static_cast<kvd_quat_interface *>(kvd_object_new(_kvd_sym_kvd_quat_interface, x));
    if (q) q->quiet = quiet;
    return q;
}

}  // namespace

// ---- shared steps ----

namespace kvd::spatial {

// Takes a copy of the child pointers, because the work done on a child can take it out of the
// node's array: set_parent_name removes it there, and a walk over the live array would skip the
// next one. Up to kInline children fit in the walk itself, more go to the heap.
void ChildWalk::load(kvd_anim_node *x) {
    touches_ = touches();
    items_ = inline_;
    n_ = x->kids && x->nkids > 0 ? size_t(x->nkids) : 0;
    if (n_ > kInline) {
        heap_.assign(x->kids, x->kids + n_);
        items_ = heap_.data();
    } else {
        for (size_t i = 0; i < n_; i++) inline_[i] = x->kids[i];
    }
}

// An object with nothing around it is its own topmost, so null here means that there is no box to
// tell.
void *box_of(kvd_anim_node *x) {
    void *top = kvd_object_gettopmost(x);
    return top != x ? top : nullptr;
}

// Leaves the node as if no parent value had been given: the bits fall, local only rises, and each
// value takes its neutral default. kvd_anim_node_parent_set calls it when a node leaves a parent,
// so inherited values do not stay behind.
void clear_parent_attrs(kvd_anim_node *x) {
    x->flags = (x->flags & ~(unsigned long)(KVD_ANODE_HAS_PARENTPOS | KVD_ANODE_HAS_PARENTQUAT |
                                            KVD_ANODE_HAS_PARENTSCALE)) |
               KVD_ANODE_LOCAL_ONLY;
    x->parentpos = {0, 0, 0};
    if (x->parent_quat_iface) kvd_quat_interface_reset(x->parent_quat_iface);
    x->parentquat = {0, 0, 0, 1};
    x->parentscale = {1, 1, 1};
    x->dirty = 1;
}

void announce(kvd_anim_node *x, zav_symbol *const *names, size_t n) {
    if (!has_name(x->target)) return;
    // Looked up by name at each call, so the node keeps no pointer to the target that could
    // outlive it.
    void *t = kvd_object_findregistered(x->target);
    if (!t) return;
    if (!kvd_object_attr_get(t, _kvd_sym_anim)) {
        post_error(x, "%s exists but is wrong class", text_of(x->target));
        return;
    }
    for (size_t i = 0; i < n; i++) touch(t, names[i]);
}

bool set_own_quat(kvd_anim_node *x, const kvd_quat &q) {
    // The mark is taken first: setting the interface can touch the node's box, and code run by
    // that may free the node. False tells the caller to leave x alone, as kvd_anim_node_concat and
    // transform_set do.
    const unsigned long mark = touches();
    if (x->quat_iface) iface_set_quat(x->quat_iface, q);
    return still_here(x, mark);
}

kvd_vec3 forward_of(const kvd_anim_node *x, const kvd_quat &q) {
    // Unturned, a node looks along +z; lights and cameras, marked by kvd_anim_node_set_type, along
    // -z.
    const kvd_vec3 axis = {0.0f, 0.0f, x->faces_neg_z ? -1.0f : 1.0f};
    kvd_vec3 out;
    kvd_quat_mult_vec3(&out, &q, &axis);
    return out;
}

kvd_mat4 local_matrix(const kvd_vec3 &p, const kvd_quat &q, const kvd_vec3 &s) {
    kvd_mat4 t, r, sc, tr, out;
    kvd_mat4_identity(&t);
    kvd_mat4_set_translation(&t, &p);
    kvd_mat4_identity(&r);
    kvd_mat4_from_quat(&r, &q);
    kvd_mat4_identity(&sc);
    kvd_mat4_set_scale(&sc, &s);
    // The order means scale first, then rotation, then translation. The point {1, 0, 0} with scale
    // 2, a quarter turn about z and position {5, 0, 0} goes to {2, 0, 0}, {0, 2, 0} and then {5,
    // 2, 0}. kvd_anim_node_localtoworld applies the same order.
    kvd_mat4_mult(&tr, &t, &r);
    kvd_mat4_mult(&out, &tr, &sc);
    return out;
}

// Position, scale and rotation cannot hold shear, so a sheared matrix does not come back the same
// from transform_get. localquat is written before the interface is told, which keeps the two in
// step.
bool set_from_matrix(kvd_anim_node *x, const kvd_mat4 &m) {
    mat4_decompose(&m, &x->position, &x->scale, &x->localquat);
    return set_own_quat(x, x->localquat);
}

}  // namespace kvd::spatial

// ---- creation ----

kvd_anim_node *kvd_anim_node_new(void) {
    auto *x = static_cast<kvd_anim_node *>(kit::object_alloc(&_kvd_anim_node_class));
    if (!x) return nullptr;
    x->name = kvd_symbol_unique();
    x->anim = x->target = x->model_name = x->focus_attr = _kvd_sym_nothing;
    x->movemode = x->turnmode = x->animmode = _kvd_sym_parent;
    if (!x->name || kvd_object_register(x, x->name) != x) {
        x->name = _kvd_sym_nothing;
        kvd_object_free(x);
        return nullptr;
    }
    // Binding and registration are made as a pair here and in kvd_anim_node_name_set, and
    // kvd_anim_node_free ends both.
    x->name->s_thing = x;
    x->children = linklist_new();
    if (x->children) linklist_flags(static_cast<zav_linklist *>(x->children), ZAV_OBEX_NOT_OWNED);
    // Both start raised, so the first update works out the world values and looks for a parent.
    x->dirty = x->dirty_parent = 1;
    kvd_mat4_identity(&x->worldtransform);
    kvd_mat4_get_inverse(&x->invtransform, &x->worldtransform);
    x->direction = {0, 0, 1};
    x->scale = x->parentscale = x->worldscale = {1, 1, 1};
    x->localquat = x->parentquat = x->worldquat = {0, 0, 0, 1};
    x->up = {0, 1, 0};
    x->inherit_position = x->inherit_rotate = x->inherit_scale = 1;
    x->automatic = 1;
    // The inherited and world rotations change on every update: they derive their angles only
    // when read, and never touch the node's box.
    x->quat_iface = make_interface(x, 0);
    // Each interface is made only if the one before it was, so the test below of world_quat_iface
    // covers all three. When a part is missing, freeing x releases those already made, as
    // kvd_anim_node_free skips null members.
    x->parent_quat_iface = x->quat_iface ? make_interface(x, KVD_QUAT_IFACE_DERIVED) : nullptr;
    x->world_quat_iface = x->parent_quat_iface ? make_interface(x, KVD_QUAT_IFACE_DERIVED) : nullptr;
    if (!x->children || !x->world_quat_iface) {
        // A node without its parts would forward its rotation attributes into nothing.
        kvd_object_free(x);
        return nullptr;
    }
    x->flags |= KVD_ANODE_LOCAL_ONLY;
    return x;
}

kvd_err kvd_anim_node_reset(kvd_anim_node *x) {
    if (!x) return KVD_ERR_INVALID_PTR;
    // A camera, or a node with locklook, steps back two units, so the origin, its new lookat, does
    // not fall on its own position. For a camera at {0, 0, 2} facing -z it lies straight ahead.
    // The name, the parent and the modes stay as they are.
    x->position = {0, 0, (x->locklook || x->type == KVD_ANODE_CAMERA) ? 2.0f : 0.0f};
    if (x->quat_iface) kvd_quat_interface_reset(x->quat_iface);
    x->lookat = {0, 0, 0};
    x->direction = {0, 0, x->faces_neg_z ? -1.0f : 1.0f};
    x->anchor = {0, 0, 0};
    x->scale = {1, 1, 1};
    x->dirty = 1;
    return KVD_ERR_NONE;
}

kvd_err kvd_anim_node_attrui_focusgained(kvd_anim_node *x, zav_symbol *attr) {
    if (!x || !focusable(attr)) return KVD_ERR_NONE;
    // A later focus replaces the earlier one. Hushing the node's own interface keeps its changes
    // from the box while an editor holds the focus.
    x->focus_attr = attr;
    iface_hush(x->quat_iface, true);
    return KVD_ERR_NONE;
}

kvd_err kvd_anim_node_attrui_focuslost(kvd_anim_node *x, zav_symbol *attr) {
    // When focus passes from `position` to `scale` and the new gain arrives first, the late loss
    // of `position` no longer matches and leaves the interface hushed for `scale`.
    if (!x || !focusable(attr) || attr != x->focus_attr) return KVD_ERR_NONE;
    x->focus_attr = _kvd_sym_nothing;
    iface_hush(x->quat_iface, false);
    // The editors missed every change while one of them had focus.
    if (box_of(x))
        for (zav_symbol *s : {_kvd_sym_worldpos, _kvd_sym_worldquat, _kvd_sym_worldscale,
                              _kvd_sym_position, _kvd_sym_scale, _kvd_sym_quat, _kvd_sym_rotate,
                              _kvd_sym_rotatexyz})
            touch(x, s);
    return KVD_ERR_NONE;
}

// ---- the class ----

kvd_err kvd_anim_node_init(void) {
    // _kvd_anim_node_class is set only at the end, so after a failure a later call tries again
    // from the start.
    if (_kvd_anim_node_class) return KVD_ERR_NONE;
    const int kDefer = A_DEFER_LOW;
    // The move, turn and grow messages and their anim_ forms share one handler, which tells them
    // apart by the message's symbol; a new one needs a branch there as well as a row here.
    const kit::Method methods[] = {
        {"update", kit::method(m_update), {A_CANT}},
        {"update_node", kit::method(m_update_node), {kDefer}},
        {"reset", kit::method(m_reset), {kDefer}},
        {"move", kit::method(kvd_anim_node_handle_transform), {kDefer}},
        {"turn", kit::method(kvd_anim_node_handle_transform), {kDefer}},
        {"grow", kit::method(kvd_anim_node_handle_transform), {kDefer}},
        {"anim_reset", kit::method(m_reset), {kDefer}},
        {"anim_move", kit::method(kvd_anim_node_handle_transform), {kDefer}},
        {"anim_turn", kit::method(kvd_anim_node_handle_transform), {kDefer}},
        {"anim_grow", kit::method(kvd_anim_node_handle_transform), {kDefer}},
        {"dirty", kit::method(m_dirty), {A_CANT}},
        {"dirty_parent", kit::method(m_dirty_parent), {A_CANT}},
        {"add_child", kit::method(m_add_child), {A_CANT}},
        {"remove_child", kit::method(m_remove_child), {A_CANT}},
        {"clone", kit::method(m_clone), {A_CANT}},
        {"set_type", kit::method(m_set_type), {A_CANT}},
        {"concat", kit::method(kvd_anim_node_concat), {kDefer}},
        {"worldtolocal", kit::method(kvd_anim_node_worldtolocal), {A_GIMMEBACK}},
        {"localtoworld", kit::method(kvd_anim_node_localtoworld), {A_GIMMEBACK}},
        {"worldtolocal_quat", kit::method(kvd_anim_node_worldtolocal_quat), {A_GIMMEBACK}},
        {"localtoworld_quat", kit::method(kvd_anim_node_localtoworld_quat), {A_GIMMEBACK}},
        {"attrui_focusgained", kit::method(m_focusgained), {A_CANT}},
        {"attrui_focuslost", kit::method(m_focuslost), {A_CANT}},
    };
    static_assert(sizeof methods / sizeof *methods == 23);
    void *c = kit::class_new({"kvd_anim_node", kit::method(node_new), kit::method(node_free),
                              long(sizeof(kvd_anim_node)), {A_CANT}},
                             methods);
    if (!c) return KVD_ERR_GENERIC;

    constexpr long U = KVD_ATTR_SET_USURP_LOW | KVD_ATTR_GET_DEFER_LOW;
    constexpr long R = KVD_ATTR_GET_DEFER_LOW | KVD_ATTR_USER_NO_SET;
    constexpr long H = KVD_ATTR_USER_NO_GET | KVD_ATTR_USER_NO_SET;
    zav_symbol *f32 = _kvd_sym_float32, *sym = _kvd_sym_symbol, *lng = _kvd_sym_long;
    using N = kvd_anim_node;
    auto vec = [&](const char *name, long size, long flags, size_t off, kvd_attr_getter g,
                   kvd_attr_setter s) { return kit::array_attr(name, f32, size, flags, 0, off, g, s); };
    auto one = [&](const char *name, zav_symbol *type, long flags, size_t off,
                   kvd_attr_setter s = nullptr) { return kit::offset_attr(name, type, flags, off, nullptr, s); };
    // For attributes with no field of their own: the getter computes the value, or reads it from
    // an interface or a flag.
    auto own = [&](const char *name, zav_symbol *type, long flags, kvd_attr_getter g,
                   kvd_attr_setter s) { return kit::value_attr(name, type, flags, g, s); };
    const char *modes = "local parent world";
    struct Row {
        void *attr;
        kit::Look look;
    };
    // Some rows share a getter or setter that goes by the attribute's name, so a rename changes
    // which branch they take: rotation_get, for one, treats any name but `worldrot` as the
    // parent's.
    const Row rows[] = {
        {one("target", sym, H, offsetof(N, target), kit::setter(kvd_anim_node_target_set)), {}},
        {one("model_name", sym, H, offsetof(N, model_name)), {}},
        {vec("worldtransform", 16, R, offsetof(N, worldtransform), nullptr, nullptr), {.label = "World Transform"}},
        {vec("invtransform", 16, R, offsetof(N, invtransform), nullptr, nullptr), {.label = "Inverse Transform"}},
        {vec("worldquat", 4, R, offsetof(N, worldquat), nullptr, nullptr), {.label = "World Quat"}},
        {vec("worldpos", 3, R, offsetof(N, worldpos), nullptr, nullptr), {.label = "World Pos"}},
        {own("worldrot", f32, R, kit::getter(rotation_get), nullptr), {.label = "World Rot"}},
        {vec("worldscale", 3, R, offsetof(N, worldscale), nullptr, nullptr), {.label = "World Scale"}},
        {own("worlddir", f32, R, kit::getter(direction_get), nullptr), {.label = "World Dir"}},
        {one("name", sym, U, offsetof(N, name), kit::setter(kvd_anim_node_name_set)), {.label = "Name"}},
        {one("anim", sym, U, offsetof(N, anim), kit::setter(kvd_anim_node_parent_set)), {.label = "Anim"}},
        {own("transform", f32, U, kit::getter(transform_get), kit::setter(transform_set)), {.label = "Transform"}},
        {vec("position", 3, U, offsetof(N, position), nullptr, kit::setter(position_set)), {.label = "Position"}},
        {vec("direction", 3, U, offsetof(N, direction), kit::getter(direction_get), kit::setter(direction_set)),
         {.label = "Direction"}},
        {vec("lookat", 3, U, offsetof(N, lookat), kit::getter(direction_get), kit::setter(direction_set)),
         {.label = "Lookat"}},
        {vec("scale", 3, U, offsetof(N, scale), nullptr, kit::setter(scale_set)), {.label = "Scale"}},
        {vec("parentpos", 3, U, offsetof(N, parentpos), nullptr, kit::setter(parentpos_set)), {.label = "Parent Pos"}},
        {own("parentrot", f32, U, kit::getter(rotation_get), kit::setter(parentrot_set)), {.label = "Parent Rot"}},
        {vec("parentquat", 4, U, offsetof(N, parentquat), nullptr, kit::setter(parentrot_set)),
         {.label = "Parent Quat"}},
        {vec("parentscale", 3, U, offsetof(N, parentscale), nullptr, kit::setter(parentscale_set)),
         {.label = "Parent Scale"}},
        {vec("anchor", 3, U, offsetof(N, anchor), nullptr, nullptr), {.label = "Anchor"}},
        {one("inherit_position", lng, U, offsetof(N, inherit_position)), {.label = "Inherit Position", .style = "onoff"}},
        {one("inherit_rotate", lng, U, offsetof(N, inherit_rotate)), {.label = "Inherit Rotate", .style = "onoff"}},
        {one("inherit_scale", lng, U, offsetof(N, inherit_scale)), {.label = "Inherit Scale", .style = "onoff"}},
        {one("tripod", lng, U, offsetof(N, tripod)), {.label = "Tripod", .style = "onoff"}},
        {one("lockplane", lng, U, offsetof(N, lockplane)),
         {.label = "Lock Plane", .style = "enumindex", .enumvals = "none x-plane y-plane z-plane"}},
        {one("animmode", sym, U, offsetof(N, animmode), kit::setter(animmode_set)),
         {.label = "Anim Mode", .style = "enum", .enumvals = modes}},
        {one("movemode", sym, U, offsetof(N, movemode)), {.label = "Move Mode", .style = "enum", .enumvals = modes}},
        {one("turnmode", sym, U, offsetof(N, turnmode)), {.label = "Turn Mode", .style = "enum", .enumvals = modes}},
        {one("locklook", lng, U, offsetof(N, locklook)), {.label = "Lock Look", .style = "onoff"}},
        {one("automatic", lng, U, offsetof(N, automatic)), {.label = "Automatic", .style = "onoff"}},
        {own("matrixoutput", lng, H, kit::getter(matrixoutput_get), kit::setter(matrixoutput_set)), {}},
        {vec("up", 3, H, offsetof(N, up), nullptr, kit::setter(direction_set)), {}},
    };
    static_assert(sizeof rows / sizeof *rows == 33);
    for (const Row &r : rows) kit::add_attr(c, r.attr, r.look);

    // Attributes of the quaternion interface's class become the node's own, served by the object
    // at quat_iface. That class must be found here, so kvd_quat_interface_init stands before
    // kvd_anim_node_init in kFamilies.
    kvd_class_addinterface(c, kvd_class_findbyname(_kvd_sym_kvd_quat_interface),
                           long(offsetof(N, quat_iface)), 0);
    for (zav_symbol *s : {_kvd_sym_inherit_position, _kvd_sym_inherit_scale, _kvd_sym_inherit_rotate,
                          _kvd_sym_anchor})
        if (void *a = kvd_class_attr_get(c, s)) kvd_attr_addfilterset_proc(a, dirty_filter);
    // These names come from the interface, not from the rows, so the lookup works only after
    // kvd_class_addinterface.
    for (zav_symbol *s : {_kvd_sym_quat, _kvd_sym_rotate, _kvd_sym_rotatexyz})
        if (void *a = kvd_class_attr_get(c, s)) kvd_attr_addfilterset_proc(a, rotation_filter);
    anim_update_init(c);
    kvd_class_register(c);
    _kvd_anim_node_class = c;
    // Comparisons and messages use the rows of the symbol table ("parentpos" ... "nobox"), which
    // start-up interned before any family.
    return KVD_ERR_NONE;
}
