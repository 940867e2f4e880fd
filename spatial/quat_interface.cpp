// The quaternion interface: one rotation kept as a quaternion, an angle and axis and Euler angles.
// Setting one form derives the other two and tells the owner's box about them. An interface that
// derives on read (the rotations a node inherits and computes) stores a quaternion and nothing
// else, so the node's update can set it on every frame for the price of four stores.
#include <cmath>

#include "kvd_mat.h"
#include "kvd_quat.h"
#include "kvd_symbols.h"
#include "runtime/kit_class.h"
#include "spatial/box_touch.h"
#include "spatial/console.h"
#include "spatial/quat_iface_ops.h"
#include "spatial/vec_ops.h"

using namespace kvd;
using namespace kvd::spatial;

// Null until kvd_quat_interface_init has registered the class; it doubles as the mark that this is
// done.
void *_kvd_quat_interface_class = nullptr;

namespace {

// Euler conversions of the six explicit orders, in the letters' order of composition.
struct Order {
    // The address of the symbol variable, not its value: the symbol is read at each comparison, so
    // the table does not depend on it being set when the table is built.
    zav_symbol **sym;
    long (*to_euler)(const kvd_mat3 *, kvd_vec3 *);
    int axes[3];  // 0 x, 1 y, 2 z, left to right
};
const Order kOrders[] = {
    {&_kvd_sym_xyz, kvd_mat3_to_eulerxyz, {0, 1, 2}}, {&_kvd_sym_xzy, kvd_mat3_to_eulerxzy, {0, 2, 1}},
    {&_kvd_sym_yxz, kvd_mat3_to_euleryxz, {1, 0, 2}}, {&_kvd_sym_yzx, kvd_mat3_to_euleryzx, {1, 2, 0}},
    {&_kvd_sym_zxy, kvd_mat3_to_eulerzxy, {2, 0, 1}}, {&_kvd_sym_zyx, kvd_mat3_to_eulerzyx, {2, 1, 0}},
};

// "auto" is not in the table and gives null like an unknown name, so callers must test for it
// first where it is allowed.
const Order *order_of(zav_symbol *s) {
    for (const Order &o : kOrders)
        if (s && s == *o.sym) return &o;
    return nullptr;
}

bool known_order(zav_symbol *s) { return s && (s == _kvd_sym_auto || order_of(s)); }

// The rotation about one axis by a radians, for column vectors (stored column-major).
kvd_mat3 elementary(int axis, float a) {
    // Radians. A quarter turn about z has c = 0 and s = 1, so its first column is (0, 1, 0): x is
    // carried to y.
    const float c = float(std::cos(double(a))), s = float(std::sin(double(a)));
    switch (axis) {
    case 0: return {{1, 0, 0, 0, c, s, 0, -s, c}};
    case 1: return {{c, 0, -s, 0, 1, 0, s, 0, c}};
    default: return {{c, s, 0, -s, c, 0, 0, 0, 1}};
    }
}

void derive_rotate(kvd_quat_interface *x) { rotate_of_quat(x->quat, x->rotate); }

// Works from quat and rotate_order, so both must be in place before the call.
void derive_rotatexyz(kvd_quat_interface *x) {
    kvd_vec3 a;
    // Both branches leave radians in a; the degrees are made once, below.
    if (x->rotate_order == _kvd_sym_auto) {
        kvd_quat_to_xyz(&x->quat, &a);
    } else if (order_of(x->rotate_order)) {
        kvd_quat_interface_to_rotatexyz(x, &a, x->rotate_order);
    } else {
        return;  // no order to derive in: the angles stay as they are
    }
    x->rotatexyz[0] = a.x * kRadToDeg;
    x->rotatexyz[1] = a.y * kRadToDeg;
    x->rotatexyz[2] = a.z * kRadToDeg;
}

// Derives both forms in one go, so reading either brings the other up to date, and further reads
// cost nothing until the next quaternion is stored.
void derive_pending(kvd_quat_interface *x) {
    if (!x->stale) return;
    x->stale = 0;
    derive_rotate(x);
    derive_rotatexyz(x);
}

void touch_owner(kvd_quat_interface *x, zav_symbol *a, zav_symbol *b) {
    // Any bit of quiet silences the owner, whether the interface derives on read or is only
    // hushed.
    if (x->quiet || !x->owner) return;
    touch(x->owner, a);
    touch(x->owner, b);
}

float value(long argc, const zav_atom *argv, long i) {
    // Missing trailing numbers count as 0, so a quat given as three numbers gets w = 0.
    return i < argc ? float(atom_getfloat(&argv[i])) : 0.0f;
}

// ---- class members ----

void *quat_interface_new(void *owner) { return kvd_quat_interface_new(owner); }

void *quat_interface_free(kvd_quat_interface *x) {
    kvd_quat_interface_free(x);
    return nullptr;
}

void *method_reset(kvd_quat_interface *x) { return ZAV_W_(kvd_quat_interface_reset(x)); }

void *method_register(void *x, zav_symbol *name) { return kvd_object_register(x, name); }

// rotate and rotatexyz read what is still to be derived first.
kvd_err derived_get(kvd_quat_interface *x, void *attr, long *argc, zav_atom **argv) {
    // The check has to come first, as derive_pending reads x at once.
    if (!x) return KVD_ERR_INVALID_PTR;
    derive_pending(x);
    return kvd_attr_offset_array_get(x, static_cast<kvd_attr_offset_array *>(attr), argc, argv);
}

kvd_err rotate_order_set(kvd_quat_interface *x, void *, long argc, zav_atom *argv) {
    if (argc <= 0 || !argv) return KVD_ERR_NONE;
    zav_symbol *s = atom_getsym(argv);
    // A bad name is reported through the owner, or the interface when it has none, and the order
    // in force stays.
    if (!known_order(s)) {
        post_error(x->owner ? x->owner : x, "bad rotate_order %s", text_of(s ? s : _kvd_sym_nothing));
        return KVD_ERR_GENERIC;
    }
    derive_pending(x);  // the forms derived so far keep the order they were set in
    // Neither the quaternion nor the stored angles are converted. The new order counts from the
    // next time angles are set or derived.
    x->rotate_order = s;
    return KVD_ERR_NONE;
}

}  // namespace

namespace kvd::spatial {

void rotate_of_quat(const kvd_quat &q, float *rotate) {
    // The squared length of the vector part; its root scales the axis to unit length. (0, 0,
    // 0.7071, 0.7071) gives 2 acos(0.7071), 90 degrees, about (0, 0, 1).
    const float s = q.x * q.x + q.y * q.y + q.z * q.z;
    if (s > 0.0f) {
        // w is clamped so that a quaternion slightly longer than 1 reads as no turn, not NaN.
        rotate[0] = float(2.0 * std::acos(clamp_unit(double(q.w)))) * kRadToDeg;
        const double r = 1.0 / std::sqrt(double(s));
        rotate[1] = float(double(q.x) * r);
        rotate[2] = float(double(q.y) * r);
        rotate[3] = float(double(q.z) * r);
    } else {
        rotate[0] = 0.0f;
        rotate[1] = 0.0f;
        rotate[2] = 0.0f;
        rotate[3] = 1.0f;
    }
}

void iface_set_quat_now(kvd_quat_interface *x, const kvd_quat &q) {
    // Stored first because both derivations read it. The owner is told last, when all three forms
    // agree.
    x->quat = q;
    x->quatdirty = 1;
    // Nothing is left to derive, so a mark from an earlier deferred set must not survive.
    x->stale = 0;
    derive_rotate(x);
    derive_rotatexyz(x);
    touch_owner(x, _kvd_sym_rotate, _kvd_sym_rotatexyz);
}

void iface_hush(kvd_quat_interface *x, bool on) {
    if (!x) return;
    if (on)
        x->quiet |= KVD_QUAT_IFACE_HUSHED;
    else
        x->quiet &= ~long(KVD_QUAT_IFACE_HUSHED);
}

const float *iface_rotate(kvd_quat_interface *x) {
    // The pointer returned leads into the interface itself: it is good only while x lives, and its
    // numbers change with the next set. x must not be null.
    derive_pending(x);
    return x->rotate;
}

}  // namespace kvd::spatial

kvd_quat_interface *kvd_quat_interface_new(void *owner) {
    auto *x = static_cast<kvd_quat_interface *>(kit::object_alloc(&_kvd_quat_interface_class));
    if (!x) return nullptr;
    x->owner = owner;
    // No turn about z, the same form rotate_of_quat gives for the quaternion below.
    x->rotate[3] = 1.0f;
    x->quat = {0.0f, 0.0f, 0.0f, 1.0f};
    // A new interface has nothing to report; a reset, by contrast, raises the mark.
    x->quatdirty = 0;
    x->rotate_order = _kvd_sym_auto;
    return x;
}

// The interface holds only numbers, a symbol and a pointer to an owner that it does not own, so
// there is nothing to release.
void kvd_quat_interface_free(kvd_quat_interface *) {}

// Writes the three matching forms directly, so no derivation is needed. rotate_order is kept and
// the owner is not told.
kvd_err kvd_quat_interface_reset(kvd_quat_interface *x) {
    if (!x) return KVD_ERR_INVALID_PTR;
    x->quat = {0.0f, 0.0f, 0.0f, 1.0f};
    x->rotate[0] = x->rotate[1] = x->rotate[2] = 0.0f;
    x->rotate[3] = 1.0f;
    x->rotatexyz[0] = x->rotatexyz[1] = x->rotatexyz[2] = 0.0f;
    x->quatdirty = 1;
    x->stale = 0;
    return KVD_ERR_NONE;
}

kvd_err kvd_quat_interface_quat_set(kvd_quat_interface *x, void *, long argc, zav_atom *argv) {
    // An empty message is no error and changes nothing; the other two setters do the same.
    if (!x || argc <= 0 || !argv) return KVD_ERR_NONE;
    // Goes through the inline setter, so an interface that derives on read only stores here. The
    // numbers are not normalized.
    iface_set_quat(x, {value(argc, argv, 0), value(argc, argv, 1), value(argc, argv, 2),
                       value(argc, argv, 3)});
    return KVD_ERR_NONE;
}

kvd_err kvd_quat_interface_rotate_set(kvd_quat_interface *x, void *, long argc, zav_atom *argv) {
    if (!x || argc <= 0 || !argv) return KVD_ERR_NONE;
    const float a = value(argc, argv, 0);
    kvd_vec3 axis = {1.0f, 0.0f, 0.0f};
    // An angle alone turns about x. Once any axis number is given, the missing ones are 0.
    if (argc > 1) axis = {value(argc, argv, 1), value(argc, argv, 2), value(argc, argv, 3)};
    // Angle and axis are kept as given, so they read back unchanged; only the quaternion uses the
    // normalized axis.
    x->rotate[0] = a;
    x->rotate[1] = axis.x;
    x->rotate[2] = axis.y;
    x->rotate[3] = axis.z;
    normalize(&axis);
    // Half the angle in radians: 90 about x gives h = 0.785 and the quaternion (0.707, 0, 0,
    // 0.707).
    const double h = double(a * kDegToRad * 0.5f);
    const float s = float(std::sin(h));
    x->quat = {axis.x * s, axis.y * s, axis.z * s, float(std::cos(h))};
    // Has to follow the quaternion, which it reads.
    derive_rotatexyz(x);
    x->quatdirty = 1;
    // Drops any derivation still waiting; otherwise the next read would replace the angle and axis
    // just given with derived ones.
    x->stale = 0;
    touch_owner(x, _kvd_sym_quat, _kvd_sym_rotatexyz);
    return KVD_ERR_NONE;
}

kvd_err kvd_quat_interface_rotatexyz_set(kvd_quat_interface *x, void *, long argc,
                                         zav_atom *argv) {
    if (!x || argc <= 0 || !argv) return KVD_ERR_NONE;
    // The degrees stay as given and are not derived back: 270 about y reads as 270, though the
    // quaternion would yield -90.
    for (long i = 0; i < 3; i++) x->rotatexyz[i] = value(argc, argv, i);
    const kvd_vec3 r = {x->rotatexyz[0] * kDegToRad, x->rotatexyz[1] * kDegToRad,
                        x->rotatexyz[2] * kDegToRad};
    // "auto" has its own conversion because order_of does not know it, and
    // kvd_quat_interface_from_rotatexyz would return without setting the quaternion.
    if (x->rotate_order == _kvd_sym_auto)
        kvd_quat_from_xyz(&x->quat, &r);
    else
        kvd_quat_interface_from_rotatexyz(x, &r, x->rotate_order);
    derive_rotate(x);
    x->quatdirty = 1;
    // As in the rotate setter, a derivation still waiting would overwrite the angles just set.
    x->stale = 0;
    touch_owner(x, _kvd_sym_quat, _kvd_sym_rotate);
    return KVD_ERR_NONE;
}

void kvd_quat_interface_to_rotatexyz(kvd_quat_interface *x, kvd_vec3 *angles, zav_symbol *order) {
    const Order *o = order_of(order);
    // With an unknown order, "auto" included, angles is left unwritten, so a caller must check the
    // order beforehand.
    if (!x || !angles || !o) return;
    kvd_mat3 m;
    // Reads quat, which is current even while the other forms wait. The angles come out in
    // radians.
    kvd_mat3_from_quat(&m, &x->quat);
    o->to_euler(&m, angles);
}

void kvd_quat_interface_from_rotatexyz(kvd_quat_interface *x, const kvd_vec3 *angles,
                                       zav_symbol *order) {
    const Order *o = order_of(order);
    if (!x || !angles || !o) return;
    // Indexed by axis, not by place in the order: for zxy the first matrix takes angles->z.
    // Radians.
    const float a[3] = {angles->x, angles->y, angles->z};
    // The last two letters' product is formed first.
    kvd_mat3 m1 = elementary(o->axes[0], a[o->axes[0]]);
    kvd_mat3 m2 = elementary(o->axes[1], a[o->axes[1]]);
    kvd_mat3 m3 = elementary(o->axes[2], a[o->axes[2]]);
    kvd_mat3 tail, m;
    kvd_mat3_mult(&tail, &m2, &m3);
    kvd_mat3_mult(&m, &m1, &tail);
    // Only the quaternion is written; raising quatdirty, deriving the other forms and telling the
    // owner are left to the caller.
    kvd_quat_from_mat3(&x->quat, &m);
}

kvd_err kvd_quat_interface_init(void) {
    // Later calls return at once, so the class is built only once.
    if (_kvd_quat_interface_class) return KVD_ERR_NONE;
    const kit::Method methods[] = {
        {"reset", kit::method(method_reset), {A_CANT}},
        {"register", kit::method(method_register), {A_CANT}},
    };
    void *c = kit::class_new({"kvd_quat_interface", kit::method(quat_interface_new),
                              kit::method(quat_interface_free), long(sizeof(kvd_quat_interface)),
                              {A_CANT}},
                             methods);
    // The class pointer is still null here, so a later call can try again.
    if (!c) return KVD_ERR_GENERIC;
    constexpr long kU = KVD_ATTR_SET_USURP_LOW | KVD_ATTR_GET_DEFER_LOW;
    constexpr long kH = KVD_ATTR_USER_NO_GET | KVD_ATTR_USER_NO_SET;
    kit::add_attr(c,
                  kit::array_attr("quat", _kvd_sym_float32, 4, kU, 0,
                                  offsetof(kvd_quat_interface, quat), nullptr,
                                  kit::setter(kvd_quat_interface_quat_set)),
                  {.label = "Quat"});
    // rotate and rotatexyz need derived_get because they may be waiting to be derived. quat has no
    // getter of its own, since it is current after every set.
    kit::add_attr(c,
                  kit::array_attr("rotate", _kvd_sym_float32, 4, kU, 0,
                                  offsetof(kvd_quat_interface, rotate), kit::getter(derived_get),
                                  kit::setter(kvd_quat_interface_rotate_set)),
                  {.label = "Rotate"});
    kit::add_attr(c,
                  kit::array_attr("rotatexyz", _kvd_sym_float32, 3, kU, 0,
                                  offsetof(kvd_quat_interface, rotatexyz), kit::getter(derived_get),
                                  kit::setter(kvd_quat_interface_rotatexyz_set)),
                  {.label = "Rotate XYZ"});
    kit::add_attr(c,
                  kit::offset_attr("rotate_order", _kvd_sym_symbol, kU,
                                   offsetof(kvd_quat_interface, rotate_order), nullptr,
                                   kit::setter(rotate_order_set)),
                  {.label = "Rotate Order", .style = "enum", .enumvals = "auto xyz xzy yxz yzx zxy zyx"});
    // Hidden from users in both directions: the setters and reset raise it as a mark that the
    // quaternion was written.
    kit::add_attr(c,
                  kit::offset_attr("quatdirty", _kvd_sym_long, kH,
                                   offsetof(kvd_quat_interface, quatdirty)));
    kvd_class_register(c);
    // Set last, so a non-null pointer means that all attributes are in and the class is
    // registered.
    _kvd_quat_interface_class = c;
    return KVD_ERR_NONE;
}
