// Attribute access by name: typed getters and setters through the host's attribute interface,
// with the message protocol of older objects as fallback; touch, clean, per-object attributes
// and the box of an object.
#include "attr_internal.h"
#include "kvd_error.h"
#include "kvd_memory.h"
#include "kvd_object.h"

#include <cstdio>

using namespace kvd_attr_priv;

namespace {

// Gives two routes to an attribute. This test picks one: the host's typed interface when the
// object has the attribute, else messages, "get" plus the name to read and the bare name to set.
// The templates get_array, set_array_old and set_by_name hold the logic, and many of the public
// functions just pick a value type for them. A set by name also touches the object's box when that
// is a distinct object. The _old forms go straight to the messages. The rest deals with boxes,
// touched flags and attributes added to or deleted from single objects.
bool has_attr(void *o, zav_symbol *name) { return o && name && object_attr_get(o, name); }

// Tells a distinct box that has an attribute of the same name that it changed; a failure is
// not reported.
void touch_box(void *o, zav_symbol *name) {
    void *box = distinct_box_of(o);
    if (box && name && object_attr_get(box, name)) object_attr_touch(box, name);
}

// The values that the message "get<name>" leaves; freed with the registry's size rule.
struct Fetched {
    long n = 0;
    zav_atom *av = nullptr;
    // Starts as an error, so has_values is false until a message has been sent and answered
    // without one.
    kvd_err err = KVD_ERR_GENERIC;
    ~Fetched() {
        // atoms_free needs the count along with the pointer, so n must stay as the message set it.
        // A copy would free the same atoms twice; pass a Fetched by reference.
        if (av) atoms_free(av, n);
    }
    bool has_values() const { return err == KVD_ERR_NONE && av && n > 0; }
};

// false when nothing was sent: no object, no name, or a name too long for the message buffer.
bool fetch_old(void *o, zav_symbol *name, Fetched &f) {
    if (!o || !name) return false;
    char buf[256];
    int k = std::snprintf(buf, sizeof buf, "get%s", name->s_name);
    // A cut name would send some other message, so it is refused. A name of 252 characters still
    // fits the 256 bytes: "get" makes it 255 and the terminator fills the last one.
    if (k < 0 || size_t(k) >= sizeof buf) return false;
    f.err = kvd_err(intptr_t(kvd_object_method(o, gensym(buf), &f.n, &f.av)));
    return true;
}

// The conversions of atoms to the by-name value types.
struct Conv {
    static void from(int64_t &v, const zav_atom *a) { v = atom_getlong(a); }
    // Keeps the low 8 bits without clamping: 300 becomes 44 and -1 becomes 255.
    static void from(uint8_t &v, const zav_atom *a) { v = uint8_t(atom_getlong(a)); }
    static void from(float &v, const zav_atom *a) { v = float(atom_getfloat(a)); }
    static void from(double &v, const zav_atom *a) { v = atom_getfloat(a); }
    static void from(zav_symbol *&v, const zav_atom *a) {
        zav_symbol *s = atom_getsym(a);
        // An atom without a symbol gives the empty symbol, so arrays get no null from this
        // conversion.
        v = s ? s : _kvd_sym_nothing;
    }
    static void to(zav_atom *a, int64_t v) { atom_setlong(a, v); }
    static void to(zav_atom *a, uint8_t v) { atom_setlong(a, v); }
    static void to(zav_atom *a, float v) { atom_setfloat(a, double(v)); }
    static void to(zav_atom *a, double v) { atom_setfloat(a, v); }
    static void to(zav_atom *a, zav_symbol *v) { atom_setsym(a, v); }
};

// Copies at most max values; answers how many there were.
template <class T> long copy_out(long n, const zav_atom *av, long max, T *vals) {
    // With 5 values and a max of 3, three are written and 5 is answered, so a caller must bound
    // its loop by the smaller of the two. A negative max writes nothing.
    long k = n < max ? n : max;
    for (long i = 0; i < k; i++) Conv::from(vals[i], &av[i]);
    return n;
}

template <class T> long get_array_old(void *o, zav_symbol *name, long max, T *vals) {
    if (!o || !name || !vals) return 0;
    Fetched f;
    if (!fetch_old(o, name, f)) return 0;
    // On an error the count that the object set is still answered, but vals is not written.
    if (f.err != KVD_ERR_NONE) return f.n > 0 ? f.n : 0;
    if (!f.av || f.n < 1) return 0;
    return copy_out(f.n, f.av, max, vals);
}

// Through the host's attribute: one read of all values, so that the answer can be the number
// available while no more than max are written.
template <class T> long get_array(void *o, zav_symbol *name, long max, T *vals) {
    if (!has_attr(o, name)) return get_array_old(o, name, max, vals);
    if (!vals) return 0;
    long n = 0;
    zav_atom *av = nullptr;
    // n and av start empty and the host supplies the atoms. They are released with sysmem_freeptr
    // here, where the message route uses atoms_free.
    zav_err e = object_attr_getvalueof(o, name, &n, &av);
    long answer = e == ZAV_ERR_NONE && av && n > 0 ? copy_out(n, av, max, vals) : 0;
    if (av) sysmem_freeptr(av);
    return answer;
}

template <class T> kvd_err set_array_old(void *o, zav_symbol *name, long count, const T *vals) {
    if (!o || !name || !vals) return KVD_ERR_GENERIC;
    zav_atom av[kMaxAtoms];
    // The atoms lie on the stack, so a longer array is cut to kMaxAtoms values rather than
    // refused, and a negative count sends none.
    long n = count < 0 ? 0 : count > kMaxAtoms ? kMaxAtoms : count;
    for (long i = 0; i < n; i++) Conv::to(&av[i], vals[i]);
    // The message is the attribute's own name, with the count and the atoms as its arguments.
    return kvd_err(intptr_t(kvd_object_method(o, name, ZAV_W_(n), av)));
}

template <class T> kvd_err set_old(void *o, zav_symbol *name, T v) { return set_array_old(o, name, 1, &v); }

// A host setter when the object has the attribute, else the message; then the box follows.
template <class T, class HostSet>
kvd_err set_by_name(void *o, zav_symbol *name, long count, const T *vals, HostSet host) {
    // host is a closure so that the typed setter runs only when the attribute exists. Its error is
    // translated, while a message's answer is taken as a kvd_err already. The box is touched
    // afterwards whether or not the set succeeded.
    kvd_err e = has_attr(o, name) ? kvd_err_from_zav_err(host()) : set_array_old(o, name, count, vals);
    touch_box(o, name);
    return e;
}

}  // namespace

// ---- message-only forms ----

int64_t kvd_attr_getlong_old(void *o, zav_symbol *name) {
    Fetched f;
    // The first value is read before f goes out of scope and frees it. 0 stands for no object, an
    // error or an empty answer.
    return fetch_old(o, name, f) && f.has_values() ? atom_getlong(f.av) : 0;
}

double kvd_attr_getfloat_old(void *o, zav_symbol *name) {
    Fetched f;
    return fetch_old(o, name, f) && f.has_values() ? atom_getfloat(f.av) : 0.0;
}

zav_symbol *kvd_attr_getsym_old(void *o, zav_symbol *name) {
    Fetched f;
    // Null means that no value was fetched; the empty symbol means that the first atom held no
    // symbol.
    if (!fetch_old(o, name, f) || !f.has_values()) return nullptr;
    zav_symbol *s = atom_getsym(f.av);
    return s ? s : _kvd_sym_nothing;
}

kvd_err kvd_attr_setlong_old(void *o, zav_symbol *name, int64_t v) { return set_old(o, name, v); }
kvd_err kvd_attr_setfloat_old(void *o, zav_symbol *name, double v) { return set_old(o, name, v); }
kvd_err kvd_attr_setsym_old(void *o, zav_symbol *name, zav_symbol *v) { return set_old(o, name, v); }

long kvd_attr_getlong_array_old(void *o, zav_symbol *name, long max, int64_t *vals) {
    return get_array_old(o, name, max, vals);
}
long kvd_attr_getchar_array_old(void *o, zav_symbol *name, long max, uint8_t *vals) {
    return get_array_old(o, name, max, vals);
}
long kvd_attr_getfloat_array_old(void *o, zav_symbol *name, long max, float *vals) {
    return get_array_old(o, name, max, vals);
}
long kvd_attr_getdouble_array_old(void *o, zav_symbol *name, long max, double *vals) {
    return get_array_old(o, name, max, vals);
}
long kvd_attr_getsym_array_old(void *o, zav_symbol *name, long max, zav_symbol **vals) {
    return get_array_old(o, name, max, vals);
}

kvd_err kvd_attr_setlong_array_old(void *o, zav_symbol *name, long count, const int64_t *vals) {
    return set_array_old(o, name, count, vals);
}
kvd_err kvd_attr_setchar_array_old(void *o, zav_symbol *name, long count, const uint8_t *vals) {
    return set_array_old(o, name, count, vals);
}
kvd_err kvd_attr_setfloat_array_old(void *o, zav_symbol *name, long count, const float *vals) {
    return set_array_old(o, name, count, vals);
}
kvd_err kvd_attr_setdouble_array_old(void *o, zav_symbol *name, long count, const double *vals) {
    return set_array_old(o, name, count, vals);
}
kvd_err kvd_attr_setsym_array_old(void *o, zav_symbol *name, long count, zav_symbol *const *vals) {
    return set_array_old(o, name, count, vals);
}

// ---- by name ----

int64_t kvd_attr_getlong(void *o, zav_symbol *name) {
    // has_attr is false for a null object or name, and the message form then answers 0.
    return has_attr(o, name) ? object_attr_getlong(o, name) : kvd_attr_getlong_old(o, name);
}

double kvd_attr_getfloat(void *o, zav_symbol *name) {
    return has_attr(o, name) ? object_attr_getfloat(o, name) : kvd_attr_getfloat_old(o, name);
}

zav_symbol *kvd_attr_getsym(void *o, zav_symbol *name) {
    // The host's answer is returned as it is; the empty symbol is put in on the message route.
    return has_attr(o, name) ? object_attr_getsym(o, name) : kvd_attr_getsym_old(o, name);
}

kvd_err kvd_attr_setlong(void *o, zav_symbol *name, int64_t v) {
    // v goes in twice: by address for the message route and inside the closure for the host's
    // setter.
    return set_by_name(o, name, 1, &v, [&] { return object_attr_setlong(o, name, v); });
}

kvd_err kvd_attr_setfloat(void *o, zav_symbol *name, double v) {
    return set_by_name(o, name, 1, &v, [&] { return object_attr_setfloat(o, name, v); });
}

kvd_err kvd_attr_setsym(void *o, zav_symbol *name, zav_symbol *v) {
    return set_by_name(o, name, 1, &v, [&] { return object_attr_setsym(o, name, v); });
}

long kvd_attr_getlong_array(void *o, zav_symbol *name, long max, int64_t *vals) {
    return get_array(o, name, max, vals);
}
long kvd_attr_getchar_array(void *o, zav_symbol *name, long max, uint8_t *vals) {
    return get_array(o, name, max, vals);
}
long kvd_attr_getfloat_array(void *o, zav_symbol *name, long max, float *vals) {
    return get_array(o, name, max, vals);
}
long kvd_attr_getdouble_array(void *o, zav_symbol *name, long max, double *vals) {
    return get_array(o, name, max, vals);
}
long kvd_attr_getsym_array(void *o, zav_symbol *name, long max, zav_symbol **vals) {
    return get_array(o, name, max, vals);
}

kvd_err kvd_attr_setlong_array(void *o, zav_symbol *name, long count, const int64_t *vals) {
    // The host's setter gets the whole count; the cut to kMaxAtoms belongs to the message route.
    return set_by_name(o, name, count, vals, [&] { return object_attr_setlong_array(o, name, count, vals); });
}
kvd_err kvd_attr_setchar_array(void *o, zav_symbol *name, long count, const uint8_t *vals) {
    return set_by_name(o, name, count, vals, [&] { return object_attr_setchar_array(o, name, count, vals); });
}
kvd_err kvd_attr_setfloat_array(void *o, zav_symbol *name, long count, const float *vals) {
    return set_by_name(o, name, count, vals, [&] { return object_attr_setfloat_array(o, name, count, vals); });
}
kvd_err kvd_attr_setdouble_array(void *o, zav_symbol *name, long count, const double *vals) {
    return set_by_name(o, name, count, vals, [&] { return object_attr_setdouble_array(o, name, count, vals); });
}
kvd_err kvd_attr_setsym_array(void *o, zav_symbol *name, long count, zav_symbol *const *vals) {
    return set_by_name(o, name, count, vals, [&] { return object_attr_setsym_array(o, name, count, vals); });
}

// ---- boxes, touch and clean ----

void *kvd_object_gettopmost(void *o) {
    void *box = box_of(o);
    // An object without a box is its own topmost, so the result can serve directly as the target
    // of a set.
    return box ? box : o;
}

kvd_err kvd_attr_user_setvalueof(void *o, zav_symbol *name, long argc, zav_atom *argv) {
    return kvd_err_from_zav_err(object_attr_setvalueof(kvd_object_gettopmost(o), name, argc, argv));
}

kvd_err kvd_attr_user_touch(void *o, zav_symbol *name) {
    void *box = distinct_box_of(o);
    // The same test as in touch_box, but the host's error is passed on. Having nothing to touch is
    // a success.
    if (!box || !name || !object_attr_get(box, name)) return KVD_ERR_NONE;
    return kvd_err_from_zav_err(object_attr_touch(box, name));
}

kvd_err kvd_attr_user_touch_parse(void *o, const char *names) {
    void *box = distinct_box_of(o);
    if (!box) return KVD_ERR_NONE;
    // The names go to the host as one string, without a test here that the box has them.
    return kvd_err_from_zav_err(object_attr_touch_parse(box, names));
}

void kvd_attr_clean(void *o, zav_symbol *name) {
    if (!o || !name) return;
    // An attribute for which library_common gives nothing is skipped; otherwise the one flag is
    // cleared and the others stay.
    if (kvd_attr_common *c = library_common(object_attr_get(o, name))) c->flags &= ~long(KVD_ATTR_TOUCHED);
}

void kvd_attr_cleanall(void *o) {
    long n = 0;
    zav_symbol **names = nullptr;
    if (!o || object_attr_getnames(o, &n, &names) != ZAV_ERR_NONE) return;
    for (long i = 0; i < n; i++) kvd_attr_clean(o, names[i]);
    // Only the array is released; the symbols in it are not owned by it.
    if (names) sysmem_freeptr(names);
}

// ---- per-object attributes ----

kvd_err kvd_object_addattr(void *o, void *attr) {
    // The box hears of the attribute only once it is in place.
    kvd_err e = kvd_err_from_zav_err(object_addattr(o, attr));
    if (e == KVD_ERR_NONE)
        if (void *box = distinct_box_of(o)) object_notify(box, _kvd_sym_attr_added, attr);
    return e;
}

kvd_err kvd_object_deleteattr(void *o, zav_symbol *name) {
    if (void *box = distinct_box_of(o)) {
        // The object's own attribute, the one that is about to go.
        void *table = nullptr;
        // Stays null when the object has no table or no such name in it; the box is notified all
        // the same.
        void *attr = nullptr;
        if (name && object_obex_lookup(o, _kvd_sym_attributes, &table) == ZAV_ERR_NONE && table)
            hashtab_lookup(static_cast<zav_hashtab *>(table), name, &attr);
        // Sent before the deletion, while attr still points at a live attribute, and so it goes
        // out even if the deletion then fails.
        object_notify(box, _kvd_sym_attr_deleted, attr);
    }
    return kvd_err_from_zav_err(object_deleteattr(o, name));
}

kvd_err kvd_class_attr_getnames(void *c, long *count, zav_symbol ***names) {
    if (!c || !count || !names) return KVD_ERR_GENERIC;
    auto *table = static_cast<zav_hashtab *>(class_attr_table(static_cast<zav_class *>(c)));
    if (!table) return KVD_ERR_GENERIC;
    // The keys of the class's attribute table are the names. A host failure is answered as the
    // generic error, not translated.
    return hashtab_getkeys(table, count, names) == ZAV_ERR_NONE ? KVD_ERR_NONE : KVD_ERR_GENERIC;
}
