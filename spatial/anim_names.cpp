// Naming and the hierarchy of transform nodes: the name a node is registered and bound under,
// the parent its `anim` names and the link the update makes, the children, the target, the kind
// of node, "clone", and what freeing a node does to the others.
//
// A name's binding counts only when it holds a live node, and the walk up a chain of parents
// stops at a node it has seen: a loop that does not pass this node is no cycle of its own.
#include "kvd_attr.h"
#include "kvd_object.h"
#include "spatial/anim_node_ops.h"
#include "spatial/console.h"

using namespace kvd::spatial;

namespace {

zav_symbol *sym_of(long argc, const zav_atom *argv) {
    zav_symbol *s = argc > 0 && argv ? atom_getsym(argv) : nullptr;
    return s ? s : _kvd_sym_nothing;
}

zav_linklist *list_of(kvd_anim_node *x) { return static_cast<zav_linklist *>(x->children); }

// True when the chain of parents up from p reaches x's name. The walk keeps a mark that moves
// to the current node at every power of two, so a loop above x ends when it meets the mark.
bool closes_cycle(const kvd_anim_node *x, kvd_anim_node *p) {
    kvd_anim_node *cur = p, *mark = p;
    unsigned long steps = 0, power = 1;
    while (cur) {
        zav_symbol *a = cur->anim;
        if (a == x->name) return true;
        if (!has_name(a)) return false;
        cur = bound_node(a);
        if (cur == mark) return false;
        if (++steps == power) {
            mark = cur;
            power *= 2;
            steps = 0;
        }
    }
    return false;
}

void set_parent_name(kvd_anim_node *child, zav_symbol *name) {
    zav_atom a;
    atom_setsym(&a, name);
    kvd_anim_node_parent_set(child, nullptr, 1, &a);
}

}  // namespace

kvd_err anode_attach_parent(kvd_anim_node *x) {
    if (!x) return KVD_ERR_INVALID_PTR;
    void *p = kvd_object_findregistered(x->anim);
    if (!p) {
        post_error(x, "parent anim %s not found", text_of(x->anim));
        return KVD_ERR_GENERIC;
    }
    if (!live_node(p)) {
        post_error(x, "%s exists and is not an kvd.anim.node", text_of(x->anim));
        x->anim = _kvd_sym_nothing;
        return KVD_ERR_NONE;
    }
    if (closes_cycle(x, static_cast<kvd_anim_node *>(p))) {
        post_error(x, "%s is a descendant of %s", text_of(x->anim), text_of(x->name));
        x->anim = _kvd_sym_nothing;
        return KVD_ERR_NONE;
    }
    return kvd_anim_node_add_child(static_cast<kvd_anim_node *>(p), x);
}

kvd_err kvd_anim_node_name_set(kvd_anim_node *x, void *, long argc, zav_atom *argv) {
    if (argc <= 0 || !argv) return KVD_ERR_NONE;
    zav_symbol *s = sym_of(argc, argv);
    if (s == x->name) return KVD_ERR_NONE;
    if (!has_name(s)) {
        post_error(x, "empty name refused");
        return KVD_ERR_GENERIC;
    }
    // A name held by anything else, registered or only bound ("kvd" is the settings object's),
    // stays with it.
    void *holder = kvd_object_findregistered(s);
    if ((holder && holder != x) || (s->s_thing && s->s_thing != x)) {
        kvd_object_error(nullptr, "name %s already in use. anode does not allow multiple bindings",
                         text_of(s));
        return KVD_ERR_GENERIC;
    }
    zav_symbol *old = x->name;
    kvd_object_unregister(x);
    if (kvd_object_register(x, s) != x) {
        if (has_name(old)) kvd_object_register(x, old);
        return KVD_ERR_GENERIC;
    }
    x->name = s;
    s->s_thing = x;
    if (has_name(x->target)) {
        if (void *t = kvd_object_findregistered(x->target)) {
            if (kvd_object_attr_get(t, _kvd_sym_anim)) {
                outside_call();
                kvd_attr_setsym(t, _kvd_sym_anim, s);
            } else {
                post_error(x, "%s exists but is wrong class", text_of(x->target));
            }
        }
    }
    // Each child leaves through the old name, which still finds this node, and joins under the
    // new one at its next update.
    ChildWalk walk(x);
    for (size_t i = 0; i < walk.size(); i++)
        if (kvd_anim_node *c = walk.at(i)) set_parent_name(c, s);
    if (old && old->s_thing == x) old->s_thing = nullptr;
    return KVD_ERR_NONE;
}

kvd_err kvd_anim_node_parent_set(kvd_anim_node *x, void *, long argc, zav_atom *argv) {
    if (x->type == KVD_ANODE_RENDER) {
        post_error(x, "%s is the root node and cannont be parented", text_of(x->name));
        return KVD_ERR_NONE;
    }
    zav_symbol *s = _kvd_sym_nothing;
    if (argc > 0 && argv) {
        s = sym_of(argc, argv);
        if (s == x->name || s == x->anim) return KVD_ERR_NONE;
    }
    if (has_name(x->anim)) {
        if (kvd_anim_node *p = bound_node(x->anim)) kvd_anim_node_remove_child(p, x);
        clear_parent_attrs(x);
    }
    if (x->type == KVD_ANODE_MODEL) {
        // A model node makes no link later, so a cycle is refused here.
        kvd_anim_node *p = bound_node(s);
        if (p && closes_cycle(x, p)) {
            post_error(x, "%s is a descendant of %s", text_of(s), text_of(x->name));
            x->anim = _kvd_sym_nothing;
            return KVD_ERR_NONE;
        }
        x->anim = s;
        return KVD_ERR_NONE;
    }
    x->anim = s;
    x->dirty_parent = 1;
    x->flags |= KVD_ANODE_REATTACH;
    return KVD_ERR_NONE;
}

kvd_err kvd_anim_node_add_child(kvd_anim_node *x, void *child) {
    if (!x || !live_node(child) || !list_of(x)) return KVD_ERR_NONE;
    if (linklist_objptr2index(list_of(x), child) >= 0) return KVD_ERR_NONE;
    if (!x->kids) {
        x->kids = x->kids_inline;
        x->kids_cap = long(sizeof x->kids_inline / sizeof *x->kids_inline);
    }
    if (x->nkids == x->kids_cap) {
        // Without room in the array the child does not join the list either.
        auto *grown = static_cast<void **>(sysmem_newptr(long(sizeof(void *)) * 2 * x->kids_cap));
        if (!grown) return KVD_ERR_OUT_OF_MEMORY;
        for (long i = 0; i < x->nkids; i++) grown[i] = x->kids[i];
        if (x->kids != x->kids_inline) sysmem_freeptr(x->kids);
        x->kids = grown;
        x->kids_cap *= 2;
    }
    if (linklist_append(list_of(x), child) < 0) return KVD_ERR_NONE;
    x->kids[x->nkids++] = child;
    return KVD_ERR_NONE;
}

kvd_err kvd_anim_node_remove_child(kvd_anim_node *x, void *child) {
    if (!x || !child || !list_of(x)) return KVD_ERR_NONE;
    // The list would free what it deletes; a child only leaves it.
    long i = linklist_objptr2index(list_of(x), child);
    if (i >= 0) linklist_chuckindex(list_of(x), i);
    for (long k = 0; k < x->nkids; k++)
        if (x->kids[k] == child) {
            for (long j = k + 1; j < x->nkids; j++) x->kids[j - 1] = x->kids[j];
            x->nkids--;
            break;
        }
    return KVD_ERR_NONE;
}

kvd_err kvd_anim_node_target_set(kvd_anim_node *x, void *, long argc, zav_atom *argv) {
    if (argc <= 0 || !argv) return KVD_ERR_NONE;
    zav_symbol *s = sym_of(argc, argv);
    if (has_name(x->target) && has_name(s)) return KVD_ERR_GENERIC;
    if (s == x->target) return KVD_ERR_NONE;
    if (!has_name(s)) {
        x->target = _kvd_sym_nothing;
        return KVD_ERR_NONE;
    }
    void *t = kvd_object_findregistered(s);
    if (t && kvd_object_attr_get(t, _kvd_sym_anim)) {
        x->target = s;
        return KVD_ERR_NONE;
    }
    if (t) post_error(x, "%s exists but is wrong class", text_of(s));
    return KVD_ERR_GENERIC;
}

kvd_err kvd_anim_node_set_type(kvd_anim_node *x, zav_symbol *classname) {
    if (!x || !classname) return KVD_ERR_NONE;
    if (classname == _kvd_sym_kvd_gl_render) {
        x->type = KVD_ANODE_RENDER;
    } else if (classname == _kvd_sym_kvd_gl_node) {
        x->type = KVD_ANODE_GROUP;
    } else if (classname == _kvd_sym_kvd_gl_model_node) {
        x->type = KVD_ANODE_MODEL;
    } else if (classname == _kvd_sym_kvd_gl_light) {
        x->faces_neg_z = 1;
    } else if (classname == _kvd_sym_kvd_gl_camera) {
        x->type = KVD_ANODE_CAMERA;
        x->animmode = _kvd_sym_local;  // movemode and turnmode stay as they are
        x->faces_neg_z = 1;
    }
    return KVD_ERR_NONE;
}

kvd_err kvd_anim_node_clone(kvd_anim_node *x, void *other) {
    if (!x || !live_node(other)) return KVD_ERR_NONE;
    auto *o = static_cast<kvd_anim_node *>(other);
    if (x->type != KVD_ANODE_CAMERA) o->type = x->type;
    o->faces_neg_z = x->faces_neg_z;
    if (x->type != KVD_ANODE_GROUP) return KVD_ERR_NONE;
    ChildWalk walk(x);
    for (size_t i = 0; i < walk.size(); i++) {
        kvd_anim_node *c = walk.at(i);
        if (!c || !live_node(o)) continue;
        outside_call();
        kvd_attr_setsym(c, _kvd_sym_anim, o->name);
        if (live_node(c)) kvd_anim_node_update(c, 1);
    }
    return KVD_ERR_NONE;
}

void kvd_anim_node_free(kvd_anim_node *x) {
    if (!x) return;
    if (has_name(x->target)) {
        if (void *t = kvd_object_findregistered(x->target)) {
            if (kvd_object_attr_get(t, _kvd_sym_anim)) {
                outside_call();
                kvd_object_method(t, _kvd_sym_anim_resettointernal);
                x->target = _kvd_sym_nothing;
            } else {
                post_error(x, "%s exists but is wrong class", text_of(x->target));
            }
        }
    }
    if (has_name(x->anim)) {
        if (kvd_anim_node *p = bound_node(x->anim)) {
            kvd_anim_node_remove_child(p, x);
            x->anim = _kvd_sym_nothing;
        }
    }
    if (list_of(x)) {
        // Roots and groups let their children go; any other node's children look for a node of
        // its name again at their next update.
        ChildWalk walk(x);
        const bool release = x->type == KVD_ANODE_RENDER || x->type == KVD_ANODE_GROUP;
        for (size_t i = 0; i < walk.size(); i++) {
            kvd_anim_node *c = walk.at(i);
            if (!c) continue;
            if (release)
                set_parent_name(c, _kvd_sym_nothing);
            else
                c->dirty_parent = 1;
        }
        linklist_chuck(list_of(x));
        x->children = nullptr;
    }
    if (x->kids && x->kids != x->kids_inline) sysmem_freeptr(x->kids);
    x->kids = nullptr;
    x->nkids = 0;
    for (kvd_quat_interface **q : {&x->quat_iface, &x->parent_quat_iface, &x->world_quat_iface}) {
        if (*q) kvd_object_free(*q);
        *q = nullptr;
    }
    // The registration ends with the node: a former child's next link must not find it.
    if (x->name && x->name->s_thing == x) x->name->s_thing = nullptr;
    kvd_object_unregister(x);
}
