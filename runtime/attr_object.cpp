// Attribute objects: the classes kvd_attribute, kvd_attr_offset and kvd_attr_offset_array, their
// private methods, and the default getters and setters.
#include "attr_internal.h"
#include "runtime/kit_class.h"
#include "kvd_error.h"
#include "kvd_memory.h"
#include "kvd_object.h"
#include "kvd_zav.h"

#include <climits>

using namespace kvd_attr_priv;

// Moves values between atom arrays and the storage behind an attribute: an array the attribute
// owns, one field of the owner object, or a run of fields in it with an optional count. The three
// kinds share one common record with name, type, flags, getter, setter and filters. A read runs
// the getter and then the get filter over its output; a write runs the set filter over a copy and
// passes that copy to the setter. An attribute owns its filters, so they are freed and cloned with
// it. kvd_attr_init has to run before the constructors, which allocate from the class pointers
// below.
void *_kvd_attribute_class = nullptr;
void *_kvd_attr_offset_class = nullptr;
void *_kvd_attr_offset_array_class = nullptr;

namespace kvd_attr_priv {

kvd_attr_common *library_common(void *attr) {
    // The object is checked for being alive before it is asked for a method. The marker method,
    // added by kvd_attr_setup_class, is what makes the plain cast in common_of valid.
    if (!attr || !object_valid(attr) || !zgetfn(attr, _kvd_sym_class_kvd_attribute)) return nullptr;
    return common_of(attr);
}

void *box_of(void *o) {
    // The host checks that o is a live object before it reads anything of it.
    if (!o) return nullptr;
    void *box = nullptr;
    if (object_obex_lookup(o, _kvd_sym_zavwrapper, &box) != ZAV_ERR_NONE) return nullptr;
    // A box freed without telling its inner object is no box.
    return box && object_valid(box) ? box : nullptr;
}

zav_atom *atoms_new(long n) {
    // Refuses counts whose size in bytes would overflow a long. With 16-byte atoms and a 64-bit
    // long, the largest count accepted is 2^59 - 1.
    if (n < 1 || n > LONG_MAX / long(sizeof(zav_atom))) return nullptr;
    return static_cast<zav_atom *>(kvd_getbytes(n * long(sizeof(zav_atom))));
}

void atoms_free(zav_atom *a, long n) {
    // The allocator is given the size again, so n must be the count the array was allocated with.
    if (a) kvd_freebytes(a, n * long(sizeof(zav_atom)));
}

// Where the caller wants the values: its own array when it gives one, else a new one of `avail`
// atoms. Answers false (count 0, 'OMEM' in *err) when that allocation fails.
bool prepare_out(long *argc, zav_atom **argv, long avail, long *n, kvd_err *err) {
    *err = KVD_ERR_NONE;
    // The caller's array is used when both count and pointer are set, so a caller that wants a new
    // array must pass one of them as zero. With 5 values available, room for 3 yields 3, and room
    // for 8 yields 5 with *argc lowered to match.
    if (*argc && *argv) {
        *n = *argc < avail ? *argc : avail;
        if (*n < 0) *n = 0;
        *argc = *n;
        return true;
    }
    *n = avail > 0 ? avail : 0;
    *argc = *n;
    // With no values there is no allocation, and *argv keeps what the caller put there.
    if (*n == 0) return true;
    zav_atom *a = atoms_new(*n);
    if (!a) {
        *argc = *n = 0;
        *err = KVD_ERR_OUT_OF_MEMORY;
        return false;
    }
    *argv = a;
    return true;
}

}  // namespace kvd_attr_priv

namespace {

using kvd::kit::getter;
using kvd::kit::setter;
using kvd::kit::method;

// Sends the filter its message; the filter rewrites the atoms in place.
kvd_err run_filter(void *filter, long argc, zav_atom *argv, void *owner, void *attr) {
    // The argument order has to match the "filter" methods of the filter classes: count, atoms,
    // owner, attribute. The error code comes back inside a pointer-sized result and is narrowed
    // again here.
    return kvd_err(intptr_t(kvd_object_method(filter, _kvd_sym_filter, ZAV_W_(argc), argv, owner, attr)));
}

// The getter, then the get filter over what the getter produced.
kvd_err filtered_get(kvd_attr_common *c, void *owner, void *attr, long *argc, zav_atom **argv) {
    if (!c->getter) return KVD_ERR_INVALID_PTR;
    kvd_err e = c->getter(owner, attr, argc, argv);
    // The filter works on the output array, so stored values stay unfiltered when the getter
    // copies them out, as the default getters do. Its result is dropped; the caller sees the
    // getter's error.
    if (c->filterget && *argv && *argc > 0) run_filter(c->filterget, *argc, *argv, owner, attr);
    return e;
}

// A set through the set filter: the filter works on a copy of at most 256 atoms, so the
// caller's atoms never change and no allocation is made.
kvd_err filtered_set(kvd_attr_common *c, void *owner, void *attr, long argc, zav_atom *argv) {
    if (!c->setter) return KVD_ERR_INVALID_PTR;
    zav_atom copy[kMaxAtoms];
    // A null array counts as no atoms, whatever argc says. The filter and the setter are still
    // called then, with a count of 0.
    long n = argv ? argc : 0;
    if (n < 0) n = 0;
    if (n > kMaxAtoms) n = kMaxAtoms;
    if (n) std::memcpy(copy, argv, size_t(n) * sizeof(zav_atom));
    run_filter(c->filterset, n, copy, owner, attr);
    return c->setter(owner, attr, n, copy);
}

kvd_err install_filter(void *attr, void *filter, bool get) {
    kvd_attr_common *c = common_of(attr);
    if (!c) return KVD_ERR_INVALID_PTR;
    // A null filter is accepted and removes the current one. Anything else must be a live object
    // that answers "filter", since run_filter sends that message without checking again. The
    // previous filter is not freed here; that is left to the caller, as install in the filter code
    // does.
    if (filter && (!object_valid(filter) || !zgetfn(filter, _kvd_sym_filter))) return KVD_ERR_GENERIC;
    (get ? c->filterget : c->filterset) = filter;
    return KVD_ERR_NONE;
}

void free_filters(kvd_attr_common *c) {
    if (c->filterget) kvd_object_free(c->filterget);
    if (c->filterset) kvd_object_free(c->filterset);
    // Cleared pointers make a second call harmless.
    c->filterget = c->filterset = nullptr;
}

void init_common(kvd_attr_common *c, const char *name, zav_symbol *type, long flags, kvd_attr_getter g,
                 kvd_attr_setter s, kvd_attr_getter dflt_get, kvd_attr_setter dflt_set) {
    // Null names and types become the empty symbol, so the getters of both can hand out the field
    // without a test.
    c->name = name ? gensym(name) : _kvd_sym_nothing;
    c->type = type ? type : _kvd_sym_nothing;
    c->flags = flags;
    c->getter = g ? g : dflt_get;
    c->setter = s ? s : dflt_set;
    // These must be null before the object can be freed, because free_filters frees whatever they
    // hold.
    c->filterget = c->filterset = nullptr;
    c->reserved = nullptr;
}

// Gives the clone n its own copies of the filters of c. On failure n keeps the copies made so
// far, which its free function releases.
bool clone_filters(const kvd_attr_common *c, kvd_attr_common *n) {
    // After the host's field copy these pointers still name the original's filters. They are
    // cleared before the first clone can fail, or freeing the half-made clone would free filters
    // the original still uses.
    n->filterget = n->filterset = nullptr;
    if (c->filterget && !(n->filterget = object_clone(c->filterget))) return false;
    if (c->filterset && !(n->filterset = object_clone(c->filterset))) return false;
    return true;
}

// The host's field copy, then copies of the filters; null when any copy fails.
void *clone_common(void *attr) {
    // Enough for the two offset classes, which own nothing but their filters; kvd_attribute also
    // has to copy its values and has its own clone function.
    kvd_attr_common *c = common_of(attr);
    if (!c) return nullptr;
    void *n = object_clone(attr);
    if (!n) return nullptr;
    if (!clone_filters(c, common_of(n))) {
        kvd_object_free(n);
        return nullptr;
    }
    return n;
}

}  // namespace

// ---- helpers ----

long kvd_attribute_sizeof(zav_symbol *type) {
    // The width comes from the same type table that loads and saves use, so sizes and element
    // steps agree: 1 byte for a char, 8 for a long. A type outside the table gives 0 and posts an
    // error.
    long w = with_field(type, [](auto tag) { return width_of<typename decltype(tag)::type>(); });
    if (!w) kvd_object_error(nullptr, "kvd.attribute: unknown type");
    return w;
}

long kvd_attr_symcompare(void *attr, zav_symbol *s) {
    if (!attr) return 0;
    // The name is asked for by message, so this does not rely on the common record. Symbols are
    // unique per name, so comparing pointers compares names.
    return kvd_object_method(attr, _kvd_sym_getname) == static_cast<void *>(s) ? 1 : 0;
}

// ---- methods common to the three classes ----

zav_symbol *kvd_attr_getname(void *attr) {
    kvd_attr_common *c = common_of(attr);
    return c ? c->name : _kvd_sym_nothing;
}

zav_symbol *kvd_attr_gettype(void *attr) {
    kvd_attr_common *c = common_of(attr);
    return c ? c->type : _kvd_sym_nothing;
}

zav_method kvd_attr_getmethod(void *attr, zav_symbol *which) {
    kvd_attr_common *c = common_of(attr);
    if (!c) return nullptr;
    // With a filter installed the caller gets the wrapper, so calling the returned function
    // directly still filters. The wrapper refuses to run once the filter is gone, so the answer
    // should be fetched again after filters change.
    if (which == _kvd_sym_get) return c->filterget ? method(kvd_attr_filterget_wrap) : method(c->getter);
    if (which == _kvd_sym_set) return c->filterset ? method(kvd_attr_filterset_wrap) : method(c->setter);
    return nullptr;
}

kvd_err kvd_attr_setmethod(void *attr, zav_symbol *which, zav_method f) {
    kvd_attr_common *c = common_of(attr);
    // A null function leaves the present getter or setter in place, as does a selector other than
    // get or set. Filters are not affected.
    if (!c || !f) return KVD_ERR_NONE;
    if (which == _kvd_sym_get) c->getter = getter(f);
    else if (which == _kvd_sym_set) c->setter = setter(f);
    return KVD_ERR_NONE;
}

long kvd_attr_getmethodtype(void *attr, zav_symbol *which) {
    kvd_attr_common *c = common_of(attr);
    if (!c) return A_GIMME;
    struct Rule {
        long flag;
        long type;
    };
    static constexpr Rule get_rules[] = {{KVD_ATTR_GET_USURP_LOW, A_USURP_LOW},
                                         {KVD_ATTR_GET_USURP, A_USURP},
                                         {KVD_ATTR_GET_DEFER_LOW, A_DEFER_LOW},
                                         {KVD_ATTR_GET_DEFER, A_DEFER}};
    static constexpr Rule set_rules[] = {{KVD_ATTR_SET_USURP_LOW, A_USURP_LOW},
                                         {KVD_ATTR_SET_USURP, A_USURP},
                                         {KVD_ATTR_SET_DEFER_LOW, A_DEFER_LOW},
                                         {KVD_ATTR_SET_DEFER, A_DEFER}};
    const Rule *rules = which == _kvd_sym_get ? get_rules : which == _kvd_sym_set ? set_rules : nullptr;
    if (!rules) return A_GIMME;
    // The first rule that matches wins, so table order is the priority: with both the low usurp
    // and the defer flag set, the answer is A_USURP_LOW.
    for (int i = 0; i < 4; i++)
        if (c->flags & rules[i].flag) return rules[i].type;
    return A_GIMME;
}

long kvd_attr_canget(void *attr) {
    kvd_attr_common *c = common_of(attr);
    // The flags forbid, so an attribute made with flags 0 can be read and written by everyone.
    return c && !(c->flags & KVD_ATTR_NO_GET) ? 1 : 0;
}

long kvd_attr_canset(void *attr) {
    kvd_attr_common *c = common_of(attr);
    return c && !(c->flags & KVD_ATTR_NO_SET) ? 1 : 0;
}

long kvd_attr_usercanget(void *attr) {
    kvd_attr_common *c = common_of(attr);
    // User access has its own flag and is judged apart from canget; a caller that needs both must
    // ask both.
    return c && !(c->flags & KVD_ATTR_USER_NO_GET) ? 1 : 0;
}

long kvd_attr_usercanset(void *attr) {
    kvd_attr_common *c = common_of(attr);
    return c && !(c->flags & KVD_ATTR_USER_NO_SET) ? 1 : 0;
}

kvd_err kvd_attr_filterget(void *attr, void *filter) { return install_filter(attr, filter, true); }

kvd_err kvd_attr_filterset(void *attr, void *filter) { return install_filter(attr, filter, false); }

void *kvd_attr_get_filterset(void *attr) {
    kvd_attr_common *c = common_of(attr);
    return c ? c->filterset : nullptr;
}

kvd_err kvd_attr_get(void *attr, void *owner, long *argc, zav_atom **argv) {
    kvd_attr_common *c = common_of(attr);
    if (!c || !argc || !argv) return KVD_ERR_NONE;
    // The getter's error is not passed on from here, so a caller judges by *argc and *argv;
    // kvd_attr_filterget_wrap does return it. Without a getter both are left as they came in, so
    // they should be initialised first.
    filtered_get(c, owner, attr, argc, argv);
    return KVD_ERR_NONE;
}

kvd_err kvd_attr_set(void *attr, void *owner, long argc, zav_atom *argv) {
    kvd_attr_common *c = common_of(attr);
    if (!c) return KVD_ERR_NONE;
    // The limit of 256 atoms belongs to the filtered path. Without a set filter the setter
    // receives the caller's own array at its full count.
    if (c->filterset) filtered_set(c, owner, attr, argc, argv);
    else if (c->setter) c->setter(owner, attr, argc, argv);
    return KVD_ERR_NONE;
}

kvd_err kvd_attr_filterget_wrap(void *owner, void *attr, long *argc, zav_atom **argv) {
    kvd_attr_common *c = common_of(attr);
    if (!c || !c->filterget || !argc || !argv) return KVD_ERR_INVALID_PTR;
    // Owner comes first and attribute second, the order of a getter and the reverse of
    // kvd_attr_get, because kvd_attr_getmethod hands this out in place of the getter.
    return filtered_get(c, owner, attr, argc, argv);
}

kvd_err kvd_attr_filterset_wrap(void *owner, void *attr, long argc, zav_atom *argv) {
    kvd_attr_common *c = common_of(attr);
    if (!c || !c->filterset) return KVD_ERR_INVALID_PTR;
    // Takes its arguments in setter order, for the same reason as the get wrapper.
    return filtered_set(c, owner, attr, argc, argv);
}

kvd_err kvd_attr_getformat(void *attr, void *owner, long *argc, zav_atom **argv) {
    if (!attr) return KVD_ERR_INVALID_PTR;
    long size = long(intptr_t(kvd_object_method(attr, _kvd_sym_getsize)));
    // An offset array reports its capacity as its size, which may be far more than it holds, so
    // larger sizes are replaced by the count of a real read. The zero count and null pointer make
    // the getter allocate.
    if (size >= 5) {
        // Large arrays show as many fields as they hold values now.
        long n = 0;
        zav_atom *vals = nullptr;
        kvd_attr_get(attr, owner, &n, &vals);
        size = vals ? n : 0;
        atoms_free(vals, n);
    }
    // From 1 to 9 fields: an empty array still shows $1, and 12 values show $1 to $9.
    long n = size < 1 ? 1 : size > 9 ? 9 : size;
    char alloc = 0;
    zav_err e = atom_alloc_array(n, argc, argv, &alloc);
    if (e != ZAV_ERR_NONE) return kvd_err_from_zav_err(e);
    for (long i = 0; i < n; i++) {
        (*argv)[i].a_type = A_DOLLAR;
        (*argv)[i].a_w.w_long = i + 1;
    }
    *argc = n;
    return KVD_ERR_NONE;
}

kvd_err kvd_attr_gettext(void *attr, void *owner, long *textsize, char **text, long maxatoms,
                         long maxchars, long flags) {
    if (!attr || !owner || !textsize || !text) return KVD_ERR_GENERIC;
    zav_symbol *type = static_cast<zav_symbol *>(kvd_object_method(attr, _kvd_sym_gettype));
    zav_symbol *name = static_cast<zav_symbol *>(kvd_object_method(attr, _kvd_sym_getname));
    // A box shows the attributes of the object it wraps: read from that object when this
    // attribute is its own.
    void *from = owner;
    // The inner object is used only when looking up the name there finds this very attribute;
    // another attribute of the same name does not count.
    if (void *inner = zav_kvd_obex_kvdob_get(owner))
        if (object_attr_get(inner, name) == attr) from = inner;
    long n = 0;
    zav_atom *vals = nullptr;
    object_attr_getvalueof(from, name, &n, &vals);
    bool numeric = type == _kvd_sym_long || type == _kvd_sym_char || type == _kvd_sym_float32 || type == _kvd_sym_float64;
    // Object and pointer attributes have no text form here. They, and reads without values, leave
    // *text and *textsize untouched and report no error.
    if (!(numeric || type == _kvd_sym_symbol || type == _kvd_sym_atom) || !vals || n < 1) {
        // The host's read produced this array, so it goes back to the host's allocator and not to
        // atoms_free.
        if (vals) sysmem_freeptr(vals);
        return KVD_ERR_NONE;
    }
    bool cut = false;
    long keep = n;
    // The atom limit applies to numeric types alone, and a limit below 1 means no limit.
    if (numeric && maxatoms >= 1 && n > maxatoms) {
        keep = maxatoms;
        cut = true;
    }
    long tsize = 0;
    char *t = nullptr;
    atom_gettext(keep, vals, &tsize, &t, flags);
    sysmem_freeptr(vals);
    if (!t) return KVD_ERR_NONE;
    long len = long(std::strlen(t));
    if (maxchars >= 1) {
        long bytes = 0;
        // The limit counts characters, while len counts bytes. Asking for the byte offset of the
        // cut keeps a multi-byte character whole: 3 characters of "héllo" are 4 bytes.
        if (charset_utf8_count(t, &bytes) > maxchars) {
            long off = 0;
            charset_utf8_offset(t, maxchars, &off);
            len = off;
            cut = true;
        }
    }
    static const char kMore[] = " ...";
    long bufsize;
    char *buf;
    // The caller's buffer is used when both pointer and size are given. Otherwise a new one is
    // allocated and *textsize receives its full size, terminator included, which is the size
    // needed to free it.
    if (*text && *textsize > 0) {
        buf = *text;
        bufsize = *textsize;
    } else {
        // sizeof kMore is 5 and already counts the terminator: 10 bytes of text need 15 when cut
        // and 11 when not.
        bufsize = len + (cut ? long(sizeof kMore) : 1);
        buf = static_cast<char *>(kvd_getbytes(bufsize));
        if (!buf) {
            sysmem_freeptr(t);
            return KVD_ERR_OUT_OF_MEMORY;
        }
        *text = buf;
        *textsize = bufsize;
    }
    // One byte is kept for the terminator. The allocated buffer fits exactly, so this limit
    // matters for a buffer the caller supplied.
    long used = len < bufsize - 1 ? len : bufsize - 1;
    std::memcpy(buf, t, size_t(used));
    buf[used] = 0;
    if (cut) {
        long more = long(sizeof kMore) - 1;
        // The marker gets what room is left: after 6 bytes of text in an 8-byte buffer, one byte
        // of it fits before the terminator.
        long room = bufsize - 1 - used;
        long m = more < room ? more : room;
        std::memcpy(buf + used, kMore, size_t(m));
        buf[used + m] = 0;
    }
    sysmem_freeptr(t);
    return KVD_ERR_NONE;
}

// ---- kvd_attribute: values in an owned array ----

kvd_attribute *kvd_attribute_new(const char *name, zav_symbol *type, long flags, kvd_attr_getter get,
                                 kvd_attr_setter set) {
    auto *x = static_cast<kvd_attribute *>(kvd_object_alloc(_kvd_attribute_class));
    if (!x) return nullptr;
    // The values live in the attribute itself, so the default getter and setter do not use the
    // owner they are passed.
    init_common(&x->common, name, type, flags, get, set,
                getter(kvd_attribute_method_get),
                setter(kvd_attribute_method_set));
    x->data = nullptr;
    x->count = 0;
    return x;
}

static void attribute_release_values(kvd_attribute *x) {
    if (x->count > 0 || x->data) {
        // The byte size is not stored but worked out from count and type. Both must still be those
        // the array was allocated with, so the type may not change while values are held.
        long w = kvd_attribute_sizeof(x->common.type);
        if (x->data) kvd_freebytes(x->data, x->count * w);
    }
    x->data = nullptr;
    x->count = 0;
}

void kvd_attribute_free(kvd_attribute *x) {
    if (!x) return;
    // Releases what the attribute owns, but not the memory of the object itself.
    free_filters(&x->common);
    attribute_release_values(x);
}

kvd_err kvd_attribute_method_get(void *, kvd_attribute *x, long *argc, zav_atom **argv) {
    if (!x || !argc || !argv) return KVD_ERR_INVALID_PTR;
    long n;
    kvd_err e;
    if (!prepare_out(argc, argv, x->count, &n, &e)) return e;
    // A count without data arises when the type is outside the storage table: the setter then
    // keeps just the number of atoms.
    if (!x->data) {
        load_range<NoElem>(nullptr, n, *argv);  // a type without storage reads as long 0
        return KVD_ERR_NONE;
    }
    with_field(x->common.type, [&](auto tag) {
        load_range<typename decltype(tag)::type>(static_cast<const char *>(x->data), n, *argv);
    });
    return KVD_ERR_NONE;
}

kvd_err kvd_attribute_method_set(void *, kvd_attribute *x, long argc, zav_atom *argv) {
    if (!x) return KVD_ERR_INVALID_PTR;
    // An empty write keeps the present values, unlike kvd_attr_offset_array_set, where it empties
    // the array.
    if (argc <= 0 || !argv) return KVD_ERR_NONE;
    long w = kvd_attribute_sizeof(x->common.type);
    void *data = nullptr;
    // The division test ahead of the allocation keeps argc * w from overflowing.
    if (w > 0) {
        // The new array comes first, so a failed allocation keeps the old values.
        if (argc > LONG_MAX / w) return KVD_ERR_OUT_OF_MEMORY;
        data = kvd_getbytes(argc * w);
        if (!data) return KVD_ERR_OUT_OF_MEMORY;
        with_field(x->common.type,
                  [&](auto tag) { save_range<typename decltype(tag)::type>(static_cast<char *>(data), argc, argv); });
    }
    // This must run before count changes, because the old count gives the size of the array being
    // freed.
    attribute_release_values(x);
    x->data = data;
    x->count = argc;
    return KVD_ERR_NONE;
}

long kvd_attribute_getsize(kvd_attribute *x) { return x ? x->count : 0; }

kvd_attribute *kvd_attribute_clone(kvd_attribute *x) {
    if (!x) return nullptr;
    auto *n = static_cast<kvd_attribute *>(object_clone(x));
    if (!n) return nullptr;
    // The copied data pointer is the original's: clear it before anything can free the clone.
    n->data = nullptr;
    // Until the values are copied, the clone is a valid empty attribute that kvd_attribute_free
    // can take.
    n->count = 0;
    bool ok = clone_filters(&x->common, &n->common);
    long w = x->count > 0 ? kvd_attribute_sizeof(x->common.type) : 0;
    if (ok && w > 0 && x->data) {
        // Values are allocated only after the filters were cloned, so a clone that fails never
        // holds an array while its count is still 0.
        n->data = x->count <= LONG_MAX / w ? kvd_getbytes(x->count * w) : nullptr;
        // The elements are copied as bytes, so object and pointer values in the clone refer to the
        // same targets as the original's.
        if (n->data) std::memcpy(n->data, x->data, size_t(x->count * w));
        else ok = false;
    }
    if (!ok) {
        kvd_object_free(n);
        return nullptr;
    }
    // Set last and also without data, so that a clone of an unknown-type attribute reports the
    // same size.
    n->count = x->count;
    return n;
}

// ---- kvd_attr_offset: one value in a field of the owner ----

kvd_attr_offset *kvd_attr_offset_new(const char *name, zav_symbol *type, long flags, kvd_attr_getter get,
                                     kvd_attr_setter set, long offset) {
    auto *x = static_cast<kvd_attr_offset *>(kvd_object_alloc(_kvd_attr_offset_class));
    if (!x) return nullptr;
    init_common(&x->common, name, type, flags, get, set, getter(kvd_attr_offset_get),
                setter(kvd_attr_offset_set));
    // The offset is in bytes from the start of the owner, and nothing here checks it against the
    // owner's size; it has to come from the owner's real layout.
    x->offset = offset;
    return x;
}

void kvd_attr_offset_free(kvd_attr_offset *x) {
    if (x) free_filters(&x->common);
}

kvd_err kvd_attr_offset_get(void *owner, kvd_attr_offset *x, long *argc, zav_atom **argv) {
    if (!x || !owner || !argc || !argv) return KVD_ERR_INVALID_PTR;
    // One value is all there is, so any non-empty array from the caller will do and its count
    // becomes 1.
    if (!*argc || !*argv) {
        zav_atom *a = atoms_new(1);
        if (!a) {
            *argc = 0;
            return KVD_ERR_OUT_OF_MEMORY;
        }
        *argv = a;
    }
    *argc = 1;
    with_field(x->common.type, [&](auto tag) {
        load_range<typename decltype(tag)::type>(static_cast<const char *>(owner) + x->offset, 1, *argv);
    });
    return KVD_ERR_NONE;
}

kvd_err kvd_attr_offset_set(void *owner, kvd_attr_offset *x, long argc, zav_atom *argv) {
    // An empty write is an error here, whereas kvd_attribute_method_set accepts it and does
    // nothing.
    if (!x || !owner || argc <= 0 || !argv) return KVD_ERR_INVALID_PTR;
    with_field(x->common.type, [&](auto tag) {
        // One field is written from the first atom; further atoms are ignored.
        save_range<typename decltype(tag)::type>(static_cast<char *>(owner) + x->offset, 1, argv);
    });
    return KVD_ERR_NONE;
}

long kvd_attr_offset_getsize(kvd_attr_offset *) { return 1; }

kvd_err kvd_attr_offset_offset(kvd_attr_offset *x, long offset) {
    if (!x) return KVD_ERR_INVALID_PTR;
    // Later reads and writes use the new place; the value in the old field is not moved.
    x->offset = offset;
    return KVD_ERR_NONE;
}

long kvd_attr_offset_getoffset(kvd_attr_offset *x) { return x ? x->offset : 0; }

kvd_attr_offset *kvd_attr_offset_clone(kvd_attr_offset *x) {
    // The offset comes along with the host's field copy, so the clone reads the same field of
    // whichever owner it is given.
    return static_cast<kvd_attr_offset *>(clone_common(x));
}

// ---- kvd_attr_offset_array: an array of values in the owner ----

kvd_attr_offset_array *kvd_attr_offset_array_new(const char *name, zav_symbol *type, long size, long flags,
                                                 kvd_attr_getter get, kvd_attr_setter set, long offsetcount,
                                                 long offset) {
    auto *x = static_cast<kvd_attr_offset_array *>(kvd_object_alloc(_kvd_attr_offset_array_class));
    if (!x) return nullptr;
    init_common(&x->common, name, type, flags, get, set,
                getter(kvd_attr_offset_array_get),
                setter(kvd_attr_offset_array_set));
    // Capacity in elements, not bytes; a negative size becomes 0, which makes reads and writes
    // handle no elements.
    x->size = size > 0 ? size : 0;
    x->offsetcount = offsetcount;
    x->offset = offset;
    return x;
}

void kvd_attr_offset_array_free(kvd_attr_offset_array *x) {
    if (x) free_filters(&x->common);
}

// The owner's count, never outside 0..size.
static long available_count(const void *owner, const kvd_attr_offset_array *x) {
    // An offsetcount of 0 means the owner has no count field, and the array then always counts as
    // full.
    if (!x->offsetcount) return x->size;
    int64_t n;
    std::memcpy(&n, static_cast<const char *>(owner) + x->offsetcount, sizeof n);
    // The count belongs to the owner and may hold anything, so it is clamped before it steers a
    // read: with size 8, 12 becomes 8 and -1 becomes 0.
    return n < 0 ? 0 : n > x->size ? x->size : long(n);
}

kvd_err kvd_attr_offset_array_get(void *owner, kvd_attr_offset_array *x, long *argc, zav_atom **argv) {
    if (!x || !owner || !argc || !argv) return KVD_ERR_INVALID_PTR;
    long n;
    kvd_err e;
    // A count field that says 3 limits the read to 3 even when the caller has room for more.
    if (!prepare_out(argc, argv, available_count(owner, x), &n, &e)) return e;
    if (n < 1) return KVD_ERR_NONE;
    with_field(x->common.type, [&](auto tag) {
        load_range<typename decltype(tag)::type>(static_cast<const char *>(owner) + x->offset, n, *argv);
    });
    return KVD_ERR_NONE;
}

kvd_err kvd_attr_offset_array_set(void *owner, kvd_attr_offset_array *x, long argc, zav_atom *argv) {
    if (!x || !owner) return KVD_ERR_INVALID_PTR;
    long n = argv ? argc : 0;
    if (n < 0) n = 0;
    // Atoms beyond the capacity are dropped without an error, so a write cannot run past the
    // array.
    if (n > x->size) n = x->size;
    char *base = static_cast<char *>(owner) + x->offset;
    with_field(x->common.type, [&](auto tag) {
        using T = typename decltype(tag)::type;
        save_range<T>(base, n, argv);
        // Without a count field, leftovers would still be read as values, so the tail is cleared:
        // writing 2 values to an array of 4 resets elements 2 and 3. Atom elements keep their
        // contents.
        if (!x->offsetcount) clear_range<T>(base, n, x->size);
    });
    // With a count field the tail keeps its old contents, and the new count hides it from reads.
    // The number stored is the clamped one, so it does not exceed the capacity.
    if (x->offsetcount) {
        int64_t c = n;
        std::memcpy(static_cast<char *>(owner) + x->offsetcount, &c, sizeof c);
    }
    return KVD_ERR_NONE;
}

// Gives the capacity, not the owner's present count, because no owner is passed in.
long kvd_attr_offset_array_getsize(kvd_attr_offset_array *x) { return x ? x->size : 0; }

kvd_err kvd_attr_offset_array_size(kvd_attr_offset_array *x, long size) {
    if (!x) return KVD_ERR_INVALID_PTR;
    // Changes the limit alone. The owner's memory must really have room for that many elements,
    // since the setter trusts this number.
    x->size = size > 0 ? size : 0;
    return KVD_ERR_NONE;
}

kvd_err kvd_attr_offset_array_offset(kvd_attr_offset_array *x, long offset) {
    if (!x) return KVD_ERR_INVALID_PTR;
    x->offset = offset;
    return KVD_ERR_NONE;
}

long kvd_attr_offset_array_getoffset(kvd_attr_offset_array *x) { return x ? x->offset : 0; }

kvd_err kvd_attr_offset_array_offsetcount(kvd_attr_offset_array *x, long offsetcount) {
    if (!x) return KVD_ERR_INVALID_PTR;
    // Passing 0 turns the count field off: reads then return the full capacity and writes clear
    // the tail.
    x->offsetcount = offsetcount;
    return KVD_ERR_NONE;
}

long kvd_attr_offset_array_getoffsetcount(kvd_attr_offset_array *x) { return x ? x->offsetcount : 0; }

kvd_attr_offset_array *kvd_attr_offset_array_clone(kvd_attr_offset_array *x) {
    return static_cast<kvd_attr_offset_array *>(clone_common(x));
}

// ---- classes ----

namespace {

// Makes, equips and registers one attribute class; *slot keeps it. A second start-up after a
// shut-down finds the class already made.
template <size_t N>
kvd_err make_attr_class(void **slot, const kvd::kit::ClassDef &def, const kvd::kit::Method (&own)[N]) {
    if (*slot) return KVD_ERR_NONE;
    void *c = kvd::kit::class_new(def);
    if (!c) return KVD_ERR_OUT_OF_MEMORY;
    // The shared methods go in first and the class's own follow, all before the class is
    // registered.
    kvd_attr_setup_class(c);
    kvd::kit::add_methods(c, own);
    kvd_err e = kvd_class_register(c);
    *slot = c;
    return e;
}

}  // namespace

// Gives a class the methods all attributes share. Its objects must have the common record right
// after the header, since these methods cast to that layout. Size, cloning and the offset
// accessors differ per class and are added separately.
kvd_err kvd_attr_setup_class(void *c) {
    if (!c) return KVD_ERR_INVALID_PTR;
    static const kvd::kit::Method defs[] = {
        {"getname", method(kvd_attr_getname), {A_CANT}},
        {"gettype", method(kvd_attr_gettype), {A_CANT}},
        {"getmethod", method(kvd_attr_getmethod), {A_CANT}},
        {"setmethod", method(kvd_attr_setmethod), {A_CANT}},
        {"getmethodtype", method(kvd_attr_getmethodtype), {A_CANT}},
        {"canget", method(kvd_attr_canget), {A_CANT}},
        {"canset", method(kvd_attr_canset), {A_CANT}},
        {"usercanget", method(kvd_attr_usercanget), {A_CANT}},
        {"usercanset", method(kvd_attr_usercanset), {A_CANT}},
        {"filterget", method(kvd_attr_filterget), {A_CANT}},
        {"filterset", method(kvd_attr_filterset), {A_CANT}},
        {"get_filterset", method(kvd_attr_get_filterset), {A_CANT}},
        {"get", method(kvd_attr_get), {A_CANT}},
        {"getvalueof", method(kvd_attr_get), {A_CANT}},
        {"set", method(kvd_attr_set), {A_CANT}},
        {"setvalueof", method(kvd_attr_set), {A_CANT}},
        {"getformat", method(kvd_attr_getformat), {A_CANT}},
        {"gettext", method(kvd_attr_gettext), {A_CANT}},
        {"register", method(kvd_object_register), {A_CANT}},
        {"class_kvd_attribute", method(kvd_method_true), {A_CANT}},
    };
    return kvd::kit::add_methods(c, defs);
}

kvd_err kvd_attribute_init(void) {
    static const kvd::kit::Method own[] = {
        {"getsize", method(kvd_attribute_getsize), {A_CANT}},
        {"object_clone", method(kvd_attribute_clone), {A_CANT}},
    };
    // The allocation size is that of the whole struct, common record included, as the constructor
    // writes past the header straight away.
    return make_attr_class(&_kvd_attribute_class, {"kvd_attribute", method(kvd_attribute_new), method(kvd_attribute_free), long(sizeof(kvd_attribute))},
                           own);
}

kvd_err kvd_attr_offset_init(void) {
    static const kvd::kit::Method own[] = {
        {"getsize", method(kvd_attr_offset_getsize), {A_CANT}},
        {"offset", method(kvd_attr_offset_offset), {A_CANT}},
        {"getoffset", method(kvd_attr_offset_getoffset), {A_CANT}},
        {"object_clone", method(kvd_attr_offset_clone), {A_CANT}},
    };
    return make_attr_class(&_kvd_attr_offset_class, {"kvd_attr_offset", method(kvd_attr_offset_new), method(kvd_attr_offset_free), long(sizeof(kvd_attr_offset))},
                           own);
}

kvd_err kvd_attr_offset_array_init(void) {
    static const kvd::kit::Method own[] = {
        {"offset", method(kvd_attr_offset_array_offset), {A_CANT}},
        {"getoffset", method(kvd_attr_offset_array_getoffset), {A_CANT}},
        {"offsetcount", method(kvd_attr_offset_array_offsetcount), {A_CANT}},
        {"getoffsetcount", method(kvd_attr_offset_array_getoffsetcount), {A_CANT}},
        {"size", method(kvd_attr_offset_array_size), {A_CANT}},
        {"getsize", method(kvd_attr_offset_array_getsize), {A_CANT}},
        {"object_clone", method(kvd_attr_offset_array_clone), {A_CANT}},
    };
    return make_attr_class(&_kvd_attr_offset_array_class, {"kvd_attr_offset_array", method(kvd_attr_offset_array_new), method(kvd_attr_offset_array_free), long(sizeof(kvd_attr_offset_array))},
                           own);
}

kvd_err kvd_attr_init(void) {
    kvd_err first = KVD_ERR_NONE;
    kvd_err (*const steps[])(void) = {kvd_attribute_init, kvd_attr_offset_init, kvd_attr_offset_array_init,
                                      kvd_attr_filter_clip_init, kvd_attr_filter_proc_init};
    // The steps run in order, so the attribute classes exist before the clip filter adds offset
    // attributes to its own class. A failure does not stop the later steps; the first error is the
    // one returned.
    for (auto step : steps) {
        kvd_err e = step();
        if (first == KVD_ERR_NONE) first = e;
    }
    return first;
}
