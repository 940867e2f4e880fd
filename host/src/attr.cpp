// The host's attribute interface: finding an object's attributes, reading and writing their
// values through the getter and setter each attribute hands out, names, change notification,
// per-object attributes and the messages named after attributes.
#include "attr_priv.h"
#include "core.h"

#include <zav_attr.h>

#include <cstring>
#include <mutex>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace zav_attr {

// Interns the names on first use and shares them afterwards; the static initialiser runs once even
// when several threads arrive together.
const Syms &syms() {
    static const Syms s = [] {
        zav::NoFailScope exempt;
        Syms x;
        x.getname = gensym("getname");
        x.gettype = gensym("gettype");
        x.getmethod = gensym("getmethod");
        x.get = gensym("get");
        x.set = gensym("set");
        x.canget = gensym("canget");
        x.canset = gensym("canset");
        x.usercanget = gensym("usercanget");
        x.usercanset = gensym("usercanset");
        x.attributes = gensym("attributes");
        x.attr_get = gensym("attr_get");
        x.attr_gettarget = gensym("attr_gettarget");
        x.attr_getnames = gensym("attr_getnames");
        x.attr_modified = gensym("attr_modified");
        x.getvalueof = gensym("getvalueof");
        x.setvalueof = gensym("setvalueof");
        x.empty = gensym("");
        x.long_ = gensym("long");
        x.char_ = gensym("char");
        x.float32 = gensym("float32");
        x.float64 = gensym("float64");
        x.symbol = gensym("symbol");
        x.atom = gensym("atom");
        return x;
    }();
    return s;
}

// Calls the method o has under name s, with two arguments padded to the eight words call_words
// takes. Without such a method the answer is dflt, which lets each caller choose what a missing
// method means.
void *call_private(void *o, zav_symbol *s, void *dflt, void *p1, void *p2) {
    zav_method m = zgetfn(o, s);
    if (!m) return dflt;
    void *w[8] = {p1, p2, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr};
    return zav::call_words(m, o, w);
}

namespace {

// Makes compound changes of a per-object table (replace, delete) atomic; plain lookups rely on
// the table's own lock.
std::mutex &table_lock() {
    static auto *m = new std::mutex;
    return *m;
}

// Attributes of things that carry no extension entries: method entries of the "methods" extra.
// Keyed by pointer and never dereferenced; classes, and so their entries, live for the process.
std::unordered_map<const void *, zav_hashtab *> &side_tables() {
    static auto *m = new std::unordered_map<const void *, zav_hashtab *>;
    return *m;
}

zav_symbol *sym_getmesslist() {
    static zav_symbol *s = gensym("getmesslist");
    return s;
}

// Finds the table kept for a bare pointer, making one only on request. When hashtab_new fails
// nothing is recorded, so a later call can try again.
zav_hashtab *side_table(const void *key, bool create) {
    std::lock_guard g(table_lock());
    auto &m = side_tables();
    auto it = m.find(key);
    if (it != m.end()) return it->second;
    if (!create) return nullptr;
    zav_hashtab *h = hashtab_new(0);
    if (h) m.emplace(key, h);
    return h;
}

// The table in o's extension records; o is live.
zav_hashtab *obex_table(void *o) {
    zav_hashtab *records = zav::record_of(o)->obex.load(std::memory_order_acquire);
    void *v = nullptr;
    if (!records || hashtab_lookup(records, syms().attributes, &v) != ZAV_ERR_NONE) return nullptr;
    return static_cast<zav_hashtab *>(v);
}

// The table of a live object's own attributes.
zav_hashtab *live_own_table(void *o, bool create) {
    // A method object of a class entry shares the attributes of its entry; one of a per-object
    // method holds its entry itself and keeps its attributes like any object.
    if (object_class(o) == zav::method_class() &&
        !zav::method_object_owns_entry(static_cast<zav::MethodObject *>(o))) {
        // side_table takes table_lock itself, and that mutex is not recursive, so this call has to
        // stay ahead of the lock taken further down.
        if (void *e = call_private(o, sym_getmesslist(), nullptr)) return side_table(e, create);
    }
    if (zav_hashtab *h = obex_table(o)) return h;
    if (!create) return nullptr;
    std::lock_guard g(table_lock());
    // Looked up again under the lock: another thread may have stored a table since the unlocked
    // check, and a second one would hide the attributes in the first.
    if (zav_hashtab *h = obex_table(o)) return h;
    zav_hashtab *h = hashtab_new(0);
    if (!h) return nullptr;
    // The records take the table over only if the store succeeds; otherwise it is still ours to
    // free.
    if (object_obex_store(o, syms().attributes, h) != ZAV_ERR_NONE) {
        hashtab_free(h);
        return nullptr;
    }
    return h;
}

// A missing table and a missing name both come back as null.
void *lookup_in(zav_hashtab *h, zav_symbol *name) {
    void *v = nullptr;
    if (h) hashtab_lookup(h, name, &v);
    return v;
}

}  // namespace

void *own_lookup(void *o, zav_symbol *name) { return lookup_in(own_table(o, false), name); }

// Skips the object_valid test of own_lookup, so the caller must already know that o is a live
// object.
void *live_own_lookup(void *o, zav_symbol *name) { return lookup_in(live_own_table(o, false), name); }

// Chooses the storage by the kind of pointer: live objects go through their extension records,
// other pointers serve merely as keys of a side table. It may take table_lock, so never call it
// with that lock held.
zav_hashtab *own_table(void *o, bool create) {
    if (!o) return nullptr;
    if (!object_valid(o)) return side_table(o, create);
    return live_own_table(o, create);
}

}  // namespace zav_attr

using zav_attr::call_private;
using zav_attr::syms;

namespace {

// An attribute and the object its getter and setter are called with.
struct Found {
    void *attr = nullptr;
    void *owner = nullptr;
};

// Resolves a name in a fixed order: the object's own attributes, then what its "attr_get" method
// answers, then those of its class. A per-object attribute therefore hides a class attribute of
// the same name. Both fields stay null when nothing matches.
Found find(void *o, zav_symbol *name) {
    Found f;
    if (!o || !name) return f;
    const auto &S = syms();
    // Asked once: a pointer that is no object has only the attributes of a side table.
    if (!object_valid(o)) {
        if ((f.attr = zav_attr::own_lookup(o, name))) f.owner = o;
        return f;
    }
    if ((f.attr = zav_attr::live_own_lookup(o, name))) {
        f.owner = o;
        return f;
    }
    // Boxes answer for the attributes of the object they wrap.
    if (zgetfn(o, S.attr_get)) {
        // A null answer is not final: the search goes on to the class of o.
        f.attr = call_private(o, S.attr_get, nullptr, name);
        if (f.attr) {
            // The value may live in another object than the one asked, and the getter and setter
            // need that object as owner. Without a target, o itself is the owner.
            void *t = call_private(o, S.attr_gettarget, nullptr, name);
            f.owner = t ? t : o;
            return f;
        }
    }
    f.attr = class_attr_get(object_class(o), name);
    if (f.attr) f.owner = o;
    return f;
}

// A missing query method counts as yes.
bool allows(void *attr, zav_symbol *query) {
    return call_private(attr, query, reinterpret_cast<void *>(1)) != nullptr;
}

// Asks the attribute for its getter through its "getmethod" method; null means it has none, which
// fetch turns into an error.
zav_attr_getter getter_of(void *attr) {
    return reinterpret_cast<zav_attr_getter>(call_private(attr, syms().getmethod, nullptr, syms().get));
}

zav_attr_setter setter_of(void *attr) {
    return reinterpret_cast<zav_attr_setter>(call_private(attr, syms().getmethod, nullptr, syms().set));
}

// Reads through the attribute's getter once "canget" allows it. The getter receives f.owner, which
// can differ from the object the caller named.
zav_err fetch(const Found &f, long *argc, zav_atom **argv) {
    if (!allows(f.attr, syms().canget)) return ZAV_ERR_GENERIC;
    zav_attr_getter g = getter_of(f.attr);
    if (!g) return ZAV_ERR_GENERIC;
    return g(f.owner, f.attr, argc, argv);
}

// Writes through the setter. "canset" is checked for every write, "usercanset" only when user is
// true, so code can set an attribute that is closed to users.
zav_err store(const Found &f, long argc, zav_atom *argv, bool user) {
    if (user && !allows(f.attr, syms().usercanset)) return ZAV_ERR_GENERIC;
    if (!allows(f.attr, syms().canset)) return ZAV_ERR_GENERIC;
    zav_attr_setter s = setter_of(f.attr);
    if (!s) return ZAV_ERR_GENERIC;
    return s(f.owner, f.attr, argc, argv);
}

// Getters fill a caller's array when given one; small reads use the stack.
constexpr long kLocalGet = 32;
// Writes of up to this many atoms are built on the stack; longer ones are allocated.
constexpr long kLocalSet = 256;
// More atoms than any message carries: a count word this large is a pointer or garbage.
constexpr long kMaxMessageAtoms = long(1) << 24;

// Reads at most max values and hands each atom to put(index, atom); answers how many.
template <class Put>
long read_values(void *o, zav_symbol *name, long max, Put &&put) {
    // Rejects zero and negative limits before they could reach the getter as a capacity.
    if (max <= 0) return 0;
    Found f = find(o, name);
    if (!f.attr) return 0;
    zav_atom local[kLocalGet];
    long ac = 0;
    zav_atom *av = nullptr;
    // For up to 32 values the getter is lent the local array. For more, av stays null and the
    // getter is expected to allocate.
    if (max <= kLocalGet) {
        ac = max;
        av = local;
    }
    zav_err e = fetch(f, &ac, &av);
    long n = 0;
    if (e == ZAV_ERR_NONE && av) {
        // The getter's count is not taken as a limit: with max 40 and 100 atoms returned, 40 are
        // handed on. A negative count becomes 0.
        n = ac < max ? ac : max;
        if (n < 0) n = 0;
        for (long i = 0; i < n; i++) put(i, av[i]);
    }
    // Tested by pointer and regardless of e, so an array the getter allocated is released even
    // after an error or when it replaced the local one.
    if (av && av != local) sysmem_freeptr(av);
    return n;
}

// Builds count atoms with make(index, atom) and hands them to the setter.
template <class Make>
zav_err write_values(void *o, zav_symbol *name, long count, bool have_vals, Make &&make) {
    // have_vals says whether the caller's typed array was non-null, since make hides that pointer.
    // A count of 0 is valid without an array and writes an empty value.
    if (!o || !name || count < 0 || (count > 0 && !have_vals)) return ZAV_ERR_INVALID_PTR;
    Found f = find(o, name);
    if (!f.attr) return ZAV_ERR_GENERIC;
    zav_atom local[kLocalSet];
    zav_atom *av = local;
    if (count > kLocalSet) {
        av = static_cast<zav_atom *>(sysmem_newptr(long(count * sizeof(zav_atom))));
        if (!av) return ZAV_ERR_OUT_OF_MEMORY;
    }
    for (long i = 0; i < count; i++) make(i, av[i]);
    zav_err e = store(f, count, count ? av : nullptr, false);
    // The setter has the atoms on loan: this buffer ends with the call, so a setter must copy what
    // it wants to keep.
    if (av != local) sysmem_freeptr(av);
    return e;
}

// *out is written only when the result is true, so callers must test it before using the atom.
bool first_value(void *o, zav_symbol *name, zav_atom *out) {
    return read_values(o, name, 1, [&](long, const zav_atom &a) { *out = a; }) == 1;
}

// Maps a message name to an accessor: the attribute's name gives its setter, "get" plus the name
// gives its getter. lookup hides whether an object or a class is searched.
zav_method attr_method(zav_symbol *methodname, void **attr, long *get,
                       const auto &lookup /* zav_symbol * -> attribute */) {
    if (attr) *attr = nullptr;
    if (get) *get = 0;
    if (!methodname) return nullptr;
    // The full name is tried first, so an attribute really called "getsize" wins over the getter
    // of "size".
    if (void *a = lookup(methodname)) {
        if (attr) *attr = a;
        return zav_attr::as_method(setter_of(a));
    }
    const char *t = methodname->s_name;
    // "get" alone leaves no attribute name and is refused.
    if (std::strncmp(t, "get", 3) != 0 || !t[3]) return nullptr;
    if (void *a = lookup(gensym(t + 3))) {
        // *attr is set even if the attribute has no getter, so a null result with a non-null *attr
        // means the name exists but cannot be used this way.
        if (attr) *attr = a;
        if (get) *get = 1;
        return zav_attr::as_method(getter_of(a));
    }
    return nullptr;
}

// Keeps the order of first appearance. Passing the same seen set for several tables drops names
// that occur in more than one of them.
void append_unique(std::vector<zav_symbol *> &out, std::unordered_set<zav_symbol *> &seen, long n,
                   zav_symbol **keys) {
    for (long i = 0; i < n; i++)
        if (keys[i] && seen.insert(keys[i]).second) out.push_back(keys[i]);
}

// Atom arrays, also of classes copied from theirs.
bool is_atomarray(void *o) {
    // Walks from the object's class back through the classes it was copied from until the built-in
    // one turns up.
    for (zav_class *c = object_class(o); c; c = c->copied_from)
        if (c == zav::atomarray_class()) return true;
    return false;
}

// True for objects that are attributes: their "getvalueof" reads an owner's value instead.
bool is_attribute(void *o) { return zgetfn(o, syms().getmethod) != nullptr; }

}  // namespace

// The messages named after attributes (see core.h for the two call forms).
bool zav_attr_dispatch(zav_object *o, zav_symbol *s, long argc, zav_atom *argv, zav_atom *rv,
                       void **result) {
    if (!o || !s) return false;
    // From here on true means that the name belonged to an attribute, not that the access worked.
    Found f = find(o, s);
    if (f.attr) {
        // A word call with something else than (count, atoms) must not be read as atoms.
        bool bad = argc < 0 || argc > kMaxMessageAtoms || (argc > 0 && !argv);
        zav_err e = bad ? zav_err(ZAV_ERR_INVALID_PTR) : store(f, argc, argv, false);
        // Only the word call gets the status; a typed call passes a null result and the setter's
        // error is dropped.
        if (result) *result = reinterpret_cast<void *>(intptr_t(e));
        return true;
    }
    const char *t = s->s_name;
    // An exact match has already been ruled out, so "getfoo" now stands for reading "foo".
    if (std::strncmp(t, "get", 3) != 0 || !t[3]) return false;
    f = find(o, gensym(t + 3));
    if (!f.attr) return false;
    if (result) {
        // Word call: (long *count, zav_atom **atoms), filled as a getter fills them.
        auto *pc = reinterpret_cast<long *>(argc);
        // In this form argc and argv are not a count and atoms but two output pointers carried in
        // the argument words.
        auto *pa = reinterpret_cast<zav_atom **>(argv);
        zav_err e = (pc && pa) ? fetch(f, pc, pa) : zav_err(ZAV_ERR_INVALID_PTR);
        *result = reinterpret_cast<void *>(intptr_t(e));
        return true;
    }
    // Typed call: one value comes back as the result atom, several as an atom array object.
    long ac = 0;
    zav_atom *av = nullptr;
    // Starting from a null array makes the getter allocate. If it fails or yields no atoms, *rv
    // keeps what the caller put there.
    zav_err e = fetch(f, &ac, &av);
    if (rv && e == ZAV_ERR_NONE && av && ac > 0) {
        if (ac == 1) {
            *rv = av[0];
        } else if (void *arr = atomarray_new(ac, av)) {
            // The new array object holds its own copy of the atoms, so av can still be freed
            // below.
            atom_setobj(rv, arr);
        }
    }
    if (av) sysmem_freeptr(av);
    return true;
}

extern "C" {

void *object_attr_get(void *o, zav_symbol *name) { return find(o, name).attr; }

// Collects names in two steps, the object's own attributes first, then those of its
// "attr_getnames" method or, lacking that, of its class. A name present in both appears once. The
// caller owns the returned array.
zav_err object_attr_getnames(void *o, long *count, zav_symbol ***names) {
    if (!count || !names) return ZAV_ERR_INVALID_PTR;
    *count = 0;
    *names = nullptr;
    if (!o) return ZAV_ERR_INVALID_PTR;
    const auto &S = syms();
    std::vector<zav_symbol *> out;
    std::unordered_set<zav_symbol *> seen;
    long n = 0;
    zav_symbol **keys = nullptr;
    // A lookup without create, so that listing names does not give the object an empty table.
    if (zav_hashtab *h = zav_attr::own_table(o, false)) {
        hashtab_getkeys(h, &n, &keys);
        append_unique(out, seen, n, keys);
        sysmem_freeptr(keys);
    }
    n = 0;
    keys = nullptr;
    if (!object_valid(o)) {
        // Method entries have their own attributes only.
    } else if (zgetfn(o, S.attr_getnames)) {
        // The object's own answer replaces the class table rather than adding to it.
        call_private(o, S.attr_getnames, nullptr, &n, &keys);
    } else if (auto *h = static_cast<zav_hashtab *>(class_attr_table(object_class(o)))) {
        hashtab_getkeys(h, &n, &keys);
    }
    if (keys) {
        append_unique(out, seen, n, keys);
        sysmem_freeptr(keys);
    }
    // No attributes is a success, with count 0 and a null array.
    if (out.empty()) return ZAV_ERR_NONE;
    auto *arr = static_cast<zav_symbol **>(sysmem_newptr(long(out.size() * sizeof(zav_symbol *))));
    if (!arr) return ZAV_ERR_OUT_OF_MEMORY;
    std::memcpy(arr, out.data(), out.size() * sizeof(zav_symbol *));
    *count = long(out.size());
    *names = arr;
    return ZAV_ERR_NONE;
}

// Two kinds of absence differ here: a missing attribute answers 0, an attribute without a
// "usercanget" method answers 1.
long object_attr_usercanget(void *o, zav_symbol *name) {
    Found f = find(o, name);
    return f.attr && allows(f.attr, syms().usercanget) ? 1 : 0;
}

long object_attr_usercanset(void *o, zav_symbol *name) {
    Found f = find(o, name);
    return f.attr && allows(f.attr, syms().usercanset) ? 1 : 0;
}

zav_method object_attr_method(void *o, zav_symbol *methodname, void **attr, long *get) {
    return attr_method(methodname, attr, get, [o](zav_symbol *n) { return find(o, n).attr; });
}

// Sees the attributes of the class alone, whereas object_attr_method also finds per-object and
// wrapped ones.
zav_method class_attr_method(zav_class *c, zav_symbol *methodname, void **attr, long *get) {
    return attr_method(methodname, attr, get, [c](zav_symbol *n) { return class_attr_get(c, n); });
}

zav_err object_attr_getvalueof(void *o, zav_symbol *name, long *argc, zav_atom **argv) {
    if (!argc || !argv) return ZAV_ERR_INVALID_PTR;
    // A positive count with a non-null array means the caller brings its own storage; anything
    // else asks for a new array, which the caller must then free.
    bool caller = *argc > 0 && *argv;
    if (!caller) {
        *argc = 0;
        *argv = nullptr;
    }
    if (!o || !name) return ZAV_ERR_INVALID_PTR;
    Found f = find(o, name);
    if (!f.attr) return ZAV_ERR_GENERIC;
    zav_err e = fetch(f, argc, argv);
    // Also covers a getter that succeeds with no values: the outputs become 0 and null while e
    // still reports success.
    if (!caller && (e != ZAV_ERR_NONE || *argc <= 0 || !*argv)) {
        // Nothing to hand out: never leave the caller an array it does not know to free.
        if (*argv) sysmem_freeptr(*argv);
        *argc = 0;
        *argv = nullptr;
    }
    return e;
}

zav_err object_attr_setvalueof(void *o, zav_symbol *name, long argc, zav_atom *argv) {
    if (!o || !name || argc < 0 || (argc > 0 && !argv)) return ZAV_ERR_INVALID_PTR;
    Found f = find(o, name);
    if (!f.attr) return ZAV_ERR_GENERIC;
    // The one place that passes user as true, so "usercanset" applies here but not to the typed
    // setters below.
    return store(f, argc, argc ? argv : nullptr, true);
}

// Answers 0 for a missing or unreadable attribute as well as for a stored 0;
// object_attr_getvalueof tells them apart.
int64_t object_attr_getlong(void *o, zav_symbol *name) {
    zav_atom a;
    return first_value(o, name, &a) ? atom_getlong(&a) : 0;
}

double object_attr_getfloat(void *o, zav_symbol *name) {
    zav_atom a;
    return first_value(o, name, &a) ? atom_getfloat(&a) : 0.0;
}

zav_symbol *object_attr_getsym(void *o, zav_symbol *name) {
    zav_atom a;
    if (!first_value(o, name, &a)) return nullptr;
    zav_symbol *s = atom_getsym(&a);
    // Null is kept for "no value could be read"; a value that is not a symbol gives the empty
    // symbol.
    return s ? s : syms().empty;
}

void *object_attr_getobj(void *o, zav_symbol *name) {
    zav_atom a;
    return first_value(o, name, &a) ? atom_getobj(&a) : nullptr;
}

zav_err object_attr_setlong(void *o, zav_symbol *name, int64_t v) {
    return write_values(o, name, 1, true, [v](long, zav_atom &a) { atom_setlong(&a, v); });
}

zav_err object_attr_setfloat(void *o, zav_symbol *name, double v) {
    return write_values(o, name, 1, true, [v](long, zav_atom &a) { atom_setfloat(&a, v); });
}

zav_err object_attr_setsym(void *o, zav_symbol *name, zav_symbol *v) {
    return write_values(o, name, 1, true, [v](long, zav_atom &a) { atom_setsym(&a, v); });
}

zav_err object_attr_setobj(void *o, zav_symbol *name, void *v) {
    return write_values(o, name, 1, true, [v](long, zav_atom &a) { atom_setobj(&a, v); });
}

// The result is how many elements were written. Those of vals beyond it keep their old contents,
// and a null vals reads nothing.
long object_attr_getlong_array(void *o, zav_symbol *name, long max, int64_t *vals) {
    if (!vals) return 0;
    return read_values(o, name, max, [vals](long i, const zav_atom &a) { vals[i] = atom_getlong(&a); });
}

long object_attr_getchar_array(void *o, zav_symbol *name, long max, uint8_t *vals) {
    if (!vals) return 0;
    // The cast keeps the low eight bits rather than clamping: 300 is stored as 44 and -1 as 255.
    return read_values(o, name, max,
                       [vals](long i, const zav_atom &a) { vals[i] = uint8_t(atom_getlong(&a)); });
}

long object_attr_getfloat_array(void *o, zav_symbol *name, long max, float *vals) {
    if (!vals) return 0;
    return read_values(o, name, max,
                       [vals](long i, const zav_atom &a) { vals[i] = float(atom_getfloat(&a)); });
}

long object_attr_getdouble_array(void *o, zav_symbol *name, long max, double *vals) {
    if (!vals) return 0;
    return read_values(o, name, max, [vals](long i, const zav_atom &a) { vals[i] = atom_getfloat(&a); });
}

long object_attr_getsym_array(void *o, zav_symbol *name, long max, zav_symbol **vals) {
    if (!vals) return 0;
    // Fetched once for the lambda, which stores it for atoms without a symbol so that the written
    // elements are never null.
    zav_symbol *empty = syms().empty;
    return read_values(o, name, max, [vals, empty](long i, const zav_atom &a) {
        zav_symbol *s = atom_getsym(&a);
        vals[i] = s ? s : empty;
    });
}

zav_err object_attr_setlong_array(void *o, zav_symbol *name, long count, const int64_t *vals) {
    return write_values(o, name, count, vals != nullptr,
                        [vals](long i, zav_atom &a) { atom_setlong(&a, vals[i]); });
}

// Bytes travel as integer atoms from 0 to 255, not as fractions of full scale.
zav_err object_attr_setchar_array(void *o, zav_symbol *name, long count, const uint8_t *vals) {
    return write_values(o, name, count, vals != nullptr,
                        [vals](long i, zav_atom &a) { atom_setlong(&a, vals[i]); });
}

zav_err object_attr_setfloat_array(void *o, zav_symbol *name, long count, const float *vals) {
    return write_values(o, name, count, vals != nullptr,
                        [vals](long i, zav_atom &a) { atom_setfloat(&a, vals[i]); });
}

zav_err object_attr_setdouble_array(void *o, zav_symbol *name, long count, const double *vals) {
    return write_values(o, name, count, vals != nullptr,
                        [vals](long i, zav_atom &a) { atom_setfloat(&a, vals[i]); });
}

zav_err object_attr_setsym_array(void *o, zav_symbol *name, long count, zav_symbol *const *vals) {
    return write_values(o, name, count, vals != nullptr,
                        [vals](long i, zav_atom &a) { atom_setsym(&a, vals[i]); });
}

// Announces a change without reading or writing the value. The notification comes from o even when
// the attribute belongs to an object it wraps, and carries the attribute itself.
zav_err object_attr_touch(void *o, zav_symbol *name) {
    Found f = find(o, name);
    if (!f.attr) return o && name ? ZAV_ERR_GENERIC : ZAV_ERR_INVALID_PTR;
    object_notify(o, syms().attr_modified, f.attr);
    return ZAV_ERR_NONE;
}

zav_err object_attr_touch_parse(void *o, const char *names) {
    if (!o || !names) return ZAV_ERR_INVALID_PTR;
    zav_err first = ZAV_ERR_NONE;
    std::string word;
    // The loop also visits the terminating zero, which ends the last word. Runs of blanks leave
    // word empty and are skipped, so "a  b" touches a and b.
    for (const char *p = names;; p++) {
        if (*p && *p != ' ' && *p != '\t' && *p != '\n' && *p != '\r') {
            word += *p;
            continue;
        }
        if (!word.empty()) {
            zav_err e = object_attr_touch(o, gensym(word.c_str()));
            // The first error is the one returned, but the remaining names are still touched.
            if (first == ZAV_ERR_NONE) first = e;
            word.clear();
        }
        if (!*p) break;
    }
    return first;
}

// Takes ownership of attr on success, replacing an attribute of the same name. On failure attr
// still belongs to the caller. An object cannot be added to itself, as it would then own itself.
zav_err object_addattr(void *o, void *attr) {
    if (!o || !object_valid(attr) || o == attr) return ZAV_ERR_INVALID_PTR;
    auto *name = static_cast<zav_symbol *>(call_private(attr, syms().getname, nullptr));
    // The name comes from a method's untyped answer, so it is checked to be a symbol before its
    // text is read.
    if (!name || !zav::is_symbol(name) || !*name->s_name) return ZAV_ERR_GENERIC;
    // Has to run before the lock below, because creating the table takes the same mutex.
    zav_hashtab *h = zav_attr::own_table(o, true);
    if (!h) return ZAV_ERR_OUT_OF_MEMORY;
    void *old = nullptr;
    zav_err e;
    {
        std::lock_guard g(zav_attr::table_lock());
        hashtab_lookup(h, name, &old);
        // Adding the same attribute again changes nothing; going on would free the very object the
        // table holds.
        if (old == attr) return ZAV_ERR_NONE;
        if (old) hashtab_chuckkey(h, name);
        e = hashtab_store(h, name, attr);
        // When the new entry cannot be stored the old one is put back, and clearing old keeps it
        // from being freed afterwards.
        if (e != ZAV_ERR_NONE && old) {
            hashtab_store(h, name, old);
            old = nullptr;
        }
    }
    // The table owns its attributes, so the one replaced goes.
    if (old) object_free(old);
    return e;
}

zav_err object_deleteattr(void *o, zav_symbol *name) {
    if (!o || !name) return ZAV_ERR_INVALID_PTR;
    zav_hashtab *h = zav_attr::own_table(o, false);
    if (!h) return ZAV_ERR_GENERIC;
    void *v = nullptr;
    {
        // Lookup and removal share one lock, so two threads deleting the same name cannot both
        // obtain v and free it twice.
        std::lock_guard g(zav_attr::table_lock());
        if (hashtab_lookup(h, name, &v) != ZAV_ERR_NONE || !v) return ZAV_ERR_GENERIC;
        hashtab_chuckkey(h, name);
    }
    // Done after the lock is released: the mutex is not recursive, and anything freed here that
    // came back to these tables would block.
    object_free(v);
    return ZAV_ERR_NONE;
}

// Parses text into atoms and stores them as a per-object attribute, creating it or updating the
// existing one. A null type means atoms.
zav_err object_addattr_parse(void *o, const char *name, zav_symbol *type, long flags, const char *text) {
    if (!o || !name || !*name) return ZAV_ERR_INVALID_PTR;
    if (!type) type = syms().atom;
    long ac = 0;
    zav_atom *av = nullptr;
    zav_err e = zav_attr::parse_value(type, text, &ac, &av);
    if (e != ZAV_ERR_NONE) return e;
    void *old = zav_attr::own_lookup(o, gensym(name));
    // An existing value attribute is changed in place, so pointers to it and the attributes
    // attached to it stay valid. Any other kind is replaced through object_addattr.
    if (old && zav_attr::is_value(old)) {
        zav_attr::value_assign(old, type, flags, ac, av);
        sysmem_freeptr(av);
        return ZAV_ERR_NONE;
    }
    void *a = zav_attr_value_new(name, type, flags, ac, av);
    sysmem_freeptr(av);
    if (!a) return ZAV_ERR_OUT_OF_MEMORY;
    e = object_addattr(o, a);
    // A refused attribute was not taken over by the table, so it is freed here.
    if (e != ZAV_ERR_NONE) object_free(a);
    return e;
}

zav_err object_attr_addattr_parse(void *o, const char *attrname, const char *attrattrname, zav_symbol *type,
                                  long flags, const char *text) {
    if (!o || !attrname) return ZAV_ERR_INVALID_PTR;
    void *attr = object_attr_get(o, gensym(attrname));
    if (!attr) return ZAV_ERR_GENERIC;
    // Attributes are objects too, so the second level needs no code of its own: "enumvals" on
    // "videoengine" becomes an ordinary own attribute of the "videoengine" attribute.
    return object_addattr_parse(attr, attrattrname, type, flags, text);
}

zav_err object_attr_attr_getvalueof(void *o, zav_symbol *attrname, zav_symbol *attrattrname, long *argc,
                                    zav_atom **argv) {
    void *attr = object_attr_get(o, attrname);
    if (!attr) {
        // Clears the outputs as object_attr_getvalueof would have, and leaves an array supplied by
        // the caller alone.
        if (argc && argv && !(*argc > 0 && *argv)) {
            *argc = 0;
            *argv = nullptr;
        }
        return o && attrname && argc && argv ? ZAV_ERR_GENERIC : ZAV_ERR_INVALID_PTR;
    }
    return object_attr_getvalueof(attr, attrattrname, argc, argv);
}

zav_err object_attr_attr_setvalueof(void *o, zav_symbol *attrname, zav_symbol *attrattrname, long argc,
                                    zav_atom *argv) {
    void *attr = object_attr_get(o, attrname);
    // An invalid-pointer error means bad arguments; valid ones that name no attribute give the
    // generic error.
    if (!attr) return o && attrname ? ZAV_ERR_GENERIC : ZAV_ERR_INVALID_PTR;
    return object_attr_setvalueof(attr, attrattrname, argc, argv);
}

// Reads the value of a whole object: its "getvalueof" method comes first, and atom arrays without
// one are read directly. Other objects give an error.
zav_err object_getvalueof(void *o, long *argc, zav_atom **argv) {
    if (!argc || !argv) return ZAV_ERR_INVALID_PTR;
    bool caller = *argc > 0 && *argv;
    if (!caller) {
        *argc = 0;
        *argv = nullptr;
    }
    if (!object_valid(o) || is_attribute(o)) return ZAV_ERR_INVALID_PTR;
    if (zav_method m = zgetfn(o, syms().getvalueof)) {
        void *w[8] = {argc, argv, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr};
        // The method answers in a pointer-sized word, which is narrowed back to the status code.
        return zav_err(intptr_t(zav::call_words(m, o, w)));
    }
    if (!is_atomarray(o)) return ZAV_ERR_GENERIC;
    auto *arr = static_cast<zav_atomarray *>(o);
    if (!caller) return atomarray_copyatoms(arr, argc, argv);
    long n = 0;
    zav_atom *have = nullptr;
    zav_err e = atomarray_getatoms(arr, &n, &have);
    if (e != ZAV_ERR_NONE) return e;
    // The count is cut to the room available: 10 atoms with room for 4 copy 4, while 3 atoms lower
    // *argc to 3.
    if (n < *argc) *argc = n;
    // An empty array has a null buffer, which memcpy must not be given even for zero bytes.
    if (*argc > 0) std::memcpy(*argv, have, size_t(*argc) * sizeof(zav_atom));
    return ZAV_ERR_NONE;
}

// The counterpart of object_getvalueof, with the same order: a "setvalueof" method first, then
// atom arrays, whose contents are replaced by a copy of argv.
zav_err object_setvalueof(void *o, long argc, zav_atom *argv) {
    if (argc < 0 || (argc > 0 && !argv)) return ZAV_ERR_INVALID_PTR;
    if (!object_valid(o) || is_attribute(o)) return ZAV_ERR_INVALID_PTR;
    if (zav_method m = zgetfn(o, syms().setvalueof)) {
        // The count is passed by value in a pointer-sized word, whereas the reading call passes
        // its address.
        void *w[8] = {reinterpret_cast<void *>(intptr_t(argc)), argv, nullptr, nullptr,
                      nullptr, nullptr, nullptr, nullptr};
        return zav_err(intptr_t(zav::call_words(m, o, w)));
    }
    if (!is_atomarray(o)) return ZAV_ERR_GENERIC;
    return atomarray_setatoms(static_cast<zav_atomarray *>(o), argc, argv);
}

}  // extern "C"
