// Transform node motion and conversions: relative moves, turns and growth in the node's, its
// parent's or world terms, composing a matrix onto the node, and points and rotations taken
// between the node's frame and the world.
#include <cmath>
#include <cstring>

#include "kvd_mat.h"
#include "spatial/anim_node_ops.h"
#include "spatial/quat_iface_ops.h"
#include "spatial/quat_ops.h"
#include "spatial/vec_ops.h"

using namespace kvd::spatial;

namespace {

struct Values {
    float v[4] = {0, 0, 0, 0};
    long n = 0;
};

Values read(long argc, const zav_atom *argv, long max) {
    Values r;
    if (!argv || argc <= 0) return r;
    r.n = argc < max ? argc : max;
    for (long i = 0; i < r.n; i++) r.v[i] = float(atom_getfloat(&argv[i]));
    return r;
}

kvd_quat inverse(const kvd_quat &q) {
    kvd_quat out;
    kvd_quat_inverse(&out, &q);
    return out;
}

void anode_translate(kvd_anim_node *x, kvd_vec3 d, float factor) {
    x->localquat = x->quat_iface->quat;
    x->parentquat = x->parent_quat_iface->quat;
    if (x->movemode == _kvd_sym_local) {
        d = rotate(x->localquat, d);
    } else if (x->movemode == _kvd_sym_world && !(x->flags & KVD_ANODE_LOCAL_ONLY)) {
        d = rotate(inverse(x->parentquat), d);
        // In world units: a parent scale of 0 on an axis allows no move along it.
        zip(&d, &d, &x->parentscale, [](float c, float s) { return s != 0.0f ? c / s : 0.0f; });
    }
    if (x->lockplane >= 1 && x->lockplane <= 3) {
        Comps<kvd_vec3> c = load(&d);
        c[size_t(x->lockplane - 1)] = 0.0f;
        store(&d, c);
    }
    x->lastpos = x->position;
    x->position = add(x->position, scaled(d, factor));
}

// False when the node went while its box was told of the turn.
bool anode_rotate(kvd_anim_node *x, kvd_vec3 a, float degrees, bool own_axis) {
    const kvd_quat q = x->quat_iface->quat;
    const double h = double(degrees * kDegToRad * 0.5f);
    const float s = float(std::sin(h)), c = float(std::cos(h));
    if (x->tripod) {
        // About the node's own axis, except the switch's axis (y) stays the parent's vertical.
        if (!own_axis) a = rotate(x->localquat, a);
        a = normalized(a);
        x->localquat = hamilton({a.x * s, a.y * s, a.z * s, c}, q);
    } else {
        a = normalized(a);
        const kvd_quat r = normalized(kvd_quat{a.x * s, a.y * s, a.z * s, c});
        if (x->turnmode == _kvd_sym_parent) {
            x->localquat = hamilton(r, q);
        } else if (x->turnmode == _kvd_sym_local) {
            x->localquat = hamilton(q, r);
        } else if (x->turnmode == _kvd_sym_world) {
            const kvd_quat w = x->world_quat_iface->quat;
            x->localquat = hamilton(q, hamilton(hamilton(inverse(w), r), w));
        }
    }
    if (x->localquat.w > 1.0f || x->localquat.w < -1.0f) x->localquat = normalized(x->localquat);
    return set_own_quat(x, x->localquat);
}

// Answers the values through the result atom as a "nobox" atomarray; nothing without one.
kvd_err answer(zav_atom *rv, const float *v, long n) {
    if (!rv) return KVD_ERR_NONE;
    zav_atom av[4];
    for (long i = 0; i < n; i++) atom_setfloat(&av[i], double(v[i]));
    void *arr = object_new(_kvd_sym_nobox, _kvd_sym_atomarray, ZAV_W_(n), av);
    if (!arr) return KVD_ERR_OUT_OF_MEMORY;
    atom_setobj(rv, arr);
    return KVD_ERR_NONE;
}

// Brings the world values up to date; false when the node went while its box was touched.
bool refresh(kvd_anim_node *x) {
    if (!x->dirty) return true;
    const unsigned long mark = touches();
    kvd_anim_node_update_node(x);
    return still_here(x, mark);
}

}  // namespace

kvd_err kvd_anim_node_handle_transform(kvd_anim_node *x, zav_symbol *s, long argc, zav_atom *argv) {
    if (!x) return KVD_ERR_INVALID_PTR;
    const Values v = read(argc, argv, 4);
    if (v.n > 0) {
        const float factor = v.n >= 4 ? v.v[3] : 1.0f;
        if (s == _kvd_sym_move || s == _kvd_sym_anim_move) {
            anode_translate(x, {v.v[0], v.v[1], v.v[2]}, factor);
        } else if (s == _kvd_sym_turn || s == _kvd_sym_anim_turn) {
            const kvd_vec3 axes[3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
            for (long i = 0; i < 3 && i < v.n; i++)
                if (!anode_rotate(x, axes[i], v.v[i] * factor, i == 1 && x->tripod == 1))
                    return KVD_ERR_NONE;
        } else if (s == _kvd_sym_grow || s == _kvd_sym_anim_grow) {
            x->scale = add(x->scale, scaled({v.v[0], v.v[1], v.v[2]}, factor));
        }
    }
    x->dirty = 1;
    return KVD_ERR_NONE;
}

kvd_err kvd_anim_node_concat(kvd_anim_node *x, zav_symbol *, long argc, zav_atom *argv) {
    if (!x) return KVD_ERR_INVALID_PTR;
    if (argc <= 0 || !argv) return KVD_ERR_NONE;
    if (!refresh(x)) return KVD_ERR_NONE;
    kvd_mat4 m;
    kvd_mat4_identity(&m);
    for (long i = 0; i < 16 && i < argc; i++) m.e[i] = float(atom_getfloat(&argv[i]));
    // Onto the local transform: the node keeps its parent, so the world one would count it twice.
    const kvd_mat4 local = local_matrix(x->position, x->localquat, x->scale);
    kvd_mat4 out;
    kvd_mat4_mult(&out, &local, &m);
    if (!set_from_matrix(x, out)) return KVD_ERR_NONE;
    x->dirty = 1;
    kvd_anim_node_update_node(x);
    return KVD_ERR_NONE;
}

// The four conversions: read up to n values, bring the world values up to date, answer what f
// makes of them.
template <long N, class F>
kvd_err convert(kvd_anim_node *x, long argc, zav_atom *argv, zav_atom *rv, F f) {
    if (!x) return KVD_ERR_INVALID_PTR;
    if (!refresh(x)) return KVD_ERR_NONE;
    const Values v = read(argc, argv, N);
    if (v.n == 0) return KVD_ERR_NONE;
    float out[N];
    f(v.v, out);
    return answer(rv, out, N);
}

kvd_err kvd_anim_node_worldtolocal(kvd_anim_node *x, zav_symbol *, long argc, zav_atom *argv,
                                   zav_atom *rv) {
    return convert<3>(x, argc, argv, rv, [x](const float *v, float *out) {
        const kvd_vec3 p = rotate(inverse(x->worldquat), sub({v[0], v[1], v[2]}, x->worldpos));
        out[0] = p.x / x->worldscale.x;
        out[1] = p.y / x->worldscale.y;
        out[2] = p.z / x->worldscale.z;
    });
}

kvd_err kvd_anim_node_localtoworld(kvd_anim_node *x, zav_symbol *, long argc, zav_atom *argv,
                                   zav_atom *rv) {
    return convert<3>(x, argc, argv, rv, [x](const float *v, float *out) {
        const kvd_vec3 s = x->worldscale;
        const kvd_vec3 p = add(x->worldpos, rotate(x->worldquat, {v[0] * s.x, v[1] * s.y, v[2] * s.z}));
        out[0] = p.x;
        out[1] = p.y;
        out[2] = p.z;
    });
}

kvd_err kvd_anim_node_worldtolocal_quat(kvd_anim_node *x, zav_symbol *, long argc, zav_atom *argv,
                                        zav_atom *rv) {
    return convert<4>(x, argc, argv, rv, [x](const float *v, float *out) {
        const kvd_quat q = hamilton(inverse(x->worldquat), {v[0], v[1], v[2], v[3]});
        std::memcpy(out, &q, sizeof q);
    });
}

kvd_err kvd_anim_node_localtoworld_quat(kvd_anim_node *x, zav_symbol *, long argc, zav_atom *argv,
                                        zav_atom *rv) {
    return convert<4>(x, argc, argv, rv, [x](const float *v, float *out) {
        const kvd_quat q = hamilton(x->worldquat, {v[0], v[1], v[2], v[3]});
        std::memcpy(out, &q, sizeof q);
    });
}
