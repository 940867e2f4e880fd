// Internals shared by the object half of the host: class records, the hidden per-object record,
// method calls, and the hooks other host families plug into.
#ifndef ZAV_CORE_H
#define ZAV_CORE_H

#include <zav.h>

#include <atomic>
#include <cstdarg>
#include <cstdint>
#include <mutex>
#include <unordered_map>
#include <vector>

namespace zav_patch {
struct BoxIO;  // inlets, outlets and patcher box of a box (patcher_internal.h)
}

namespace zav {

// ---- classes ----

// Fixed capacity of a message list (public methods), so entries never move while objects point
// into it. The list also holds the host's private first entry.
constexpr long kMessCapacity = 1024;
constexpr long kMessEntries = kMessCapacity + 1;  // with the private first entry
// Slots of the per-class dispatch table (power of two, about half full at most).
constexpr unsigned kSlotBits = 11;
constexpr size_t kSlotCount = size_t(1) << kSlotBits;

}  // namespace zav

struct zav_class {
    zav_symbol *name;
    zav_method mnew;
    zav_method mfree;
    long size;
    int32_t newtypes[ZAV_MAX_METHOD_TYPES];
    // entries[0] holds the class name and this record; entries[1] is the host's private entry
    // and methods follow it.
    zav_messlist *entries;
    long count;  // entries in use from entries[1] on (the private one included)
    std::atomic<long> flags;   // class_getflags / class_setflags
    std::unordered_map<zav_symbol *, zav_messlist *> *wrappers;  // typed wrappers, guarded by lock
    zav_hashtab *methods;      // the "methods" extra: name -> entry (not owned)
    zav_hashtab *extras;       // named extras (not owned)
    zav_hashtab *attrs;        // attribute name -> attribute object
    zav_hashtab *adornments;   // class name -> object
    zav_class *copied_from;
    std::atomic<long> live;    // objects of this class not yet freed
    std::recursive_mutex lock;
    // Open-addressing table from symbol pointer to entry; slots are published with release stores.
    std::atomic<zav_messlist *> slots[zav::kSlotCount];
    uint8_t kinds[zav::kMessEntries + 2];  // call form of entries[i], set before it is published
};

namespace zav {

// How an entry is called by a word call, decided once when the method is added.
enum CallKind : uint8_t { kCallWords = 0, kCallWordsFloat, kCallList, kCallListBack };
CallKind call_kind_of(const int32_t *types);

inline size_t slot_of(const void *s) {
    return size_t((uint64_t(uintptr_t(s)) * 0x9E3779B97F4A7C15ull) >> (64 - kSlotBits));
}

// The method entry of s in c, or null: the dispatch hot path.
inline zav_messlist *find_entry(zav_class *c, zav_symbol *s) {
    size_t i = slot_of(s);
    for (;;) {
        zav_messlist *m = c->slots[i].load(std::memory_order_acquire);
        if (!m) return nullptr;
        if (m->m_sym == s) return m;
        i = (i + 1) & (kSlotCount - 1);
    }
}

// The class of an object through its message list; the object must carry a header.
inline zav_class *class_of(const void *o) {
    auto *h = static_cast<const zav_object *>(o);
    if (!h->o_messlist) return nullptr;
    return static_cast<zav_class *>(h->o_messlist[-1].m_data);
}

inline bool has_header(const void *o) {
    return o && static_cast<const zav_object *>(o)->o_magic == ZAV_OBJECT_MAGIC;
}

bool class_is_live(zav_class *c);  // safe on any pointer

// ---- objects ----

struct OwnMethods;  // per-object methods (objmethods.cpp)

// Host record kept just before every object that object_alloc makes.
struct ObjRecord {
    zav_class *cls;
    std::atomic<long> refs;
    std::atomic<int> freeing;
    // Set and cleared under the extension-record lock; look-ups read it without the lock.
    std::atomic<zav_hashtab *> obex;
    std::atomic<OwnMethods *> own;  // null for the objects (nearly all) without methods of their own
    zav_patch::BoxIO *io;           // guarded by the patch lock; null until the first inlet or outlet
};
static_assert(sizeof(ObjRecord) % 16 == 0, "objects stay 16-byte aligned");

inline ObjRecord *record_of(void *o) {
    return reinterpret_cast<ObjRecord *>(static_cast<char *>(o) - sizeof(ObjRecord));
}

// A method entry as dispatch finds it: the object's own first, then its class's.
struct Resolved {
    zav_messlist *e;
    CallKind kind;
};
Resolved own_method_find(OwnMethods *m, zav_symbol *s);

inline Resolved resolve(void *o, zav_class *c, zav_symbol *s) {
    if (OwnMethods *m = record_of(o)->own.load(std::memory_order_acquire)) {
        Resolved r = own_method_find(m, s);
        if (r.e) return r;
    }
    zav_messlist *e = find_entry(c, s);
    return {e, e ? CallKind(c->kinds[e - c->entries]) : kCallWords};
}

// A method entry that can carry attributes: made on demand for a class's entry (kept in its
// m_data), or holding the entry of a per-object method itself.
struct MethodObject {
    zav_object ob;
    zav_messlist *entry;
    zav_messlist own;  // the entry of a per-object method (entry == &own)
    CallKind kind;
};
inline bool method_object_owns_entry(const MethodObject *m) { return m->entry == &m->own; }

// Typed dispatch as object_method_typed does it; *unanswered tells that nothing took the message
// (no method, attribute, decorator or "anything").
zav_err typed_call(void *o, zav_symbol *s, long argc, zav_atom *argv, zav_atom *rv, bool *unanswered);
// A typed call of one given entry, converting the atoms to its declared types.
zav_err typed_call_entry(void *o, zav_messlist *e, zav_symbol *s, long argc, zav_atom *argv, zav_atom *rv);

// Adds a hold on a live object that is not being freed (then drop it with object_release).
bool hold_if_live(void *o);

// The set of live objects (liveset.cpp). live_insert answers false when the set has no room
// for o (no memory for it).
bool live_insert(void *o);
void live_erase(void *o);
bool live_contains(const void *o);

// Holds the live set's lock for o over its scope: o is not removed meanwhile, so a live o may be
// read. live() tells whether o is a live object.
class LiveLock {
  public:
    explicit LiveLock(const void *o);
    ~LiveLock();
    LiveLock(const LiveLock &) = delete;
    LiveLock &operator=(const LiveLock &) = delete;
    bool live() const { return live_; }

  private:
    std::mutex *lock_;
    bool live_;
};

// Registration side of object_free: "free" to clients, then the object leaves every table.
void registry_object_freeing(void *o);
void registry_object_gone(void *o);
// Frees owned extension records of a dying object.
void obex_release(void *o);

// The class a built-in new function should allocate: the class being instantiated by
// object_new (so copies such as "kvd_linklist" make objects of their own class), else fallback.
zav_class *new_class_or(zav_class *fallback);

// Frees owned extension records of a dying object, then its per-object methods and its box parts.
void own_methods_release(void *o);
void box_io_release(void *o);

// ---- method calls ----

// Function pointer casts through void(*)(), which the compiler accepts as "any function".
template <class F>
inline zav_method as_method(F *f) {
    return reinterpret_cast<zav_method>(reinterpret_cast<void (*)()>(f));
}
template <class T>
inline T fn_as(zav_method m) {
    return reinterpret_cast<T>(reinterpret_cast<void (*)()>(m));
}

using word_fn = void *(*)(void *, void *, void *, void *, void *, void *, void *, void *, void *);
using word8_fn = void *(*)(void *, void *, void *, void *, void *, void *, void *, void *);

// The one trampoline for word calls: the object and 8 pointer-size words.
inline void *call_words8(zav_method f, void *o, void *p1, void *p2, void *p3, void *p4, void *p5, void *p6,
                         void *p7, void *p8) {
    return fn_as<word_fn>(f)(o, p1, p2, p3, p4, p5, p6, p7, p8);
}
inline void *call_words(zav_method f, void *o, void *const *w) {
    return call_words8(f, o, w[0], w[1], w[2], w[3], w[4], w[5], w[6], w[7]);
}

// Calls f with up to 9 integer-class and up to 8 double arguments in their declared order.
// Both supported ABIs assign integer and floating arguments to separate register files, in
// order, and at most 8 doubles never spill, so passing the two groups separately is exact.
void *call_mixed(zav_method f, void *const *ints, const double *dbls);

// Declared argument types of an entry, first entry 0 ends the list.
bool types_have_float(const int32_t *types);

// Converts atoms to the fixed argument types (1..7) of `types` into words and doubles for
// call_mixed, starting at ints[first]. false (after posting why) when an argument is missing or
// does not convert.
bool convert_fixed(void *owner, zav_symbol *s, const int32_t *types, long argc, const zav_atom *argv,
                   void **ints, int first, double *dbls);

// Reads a 0-ended type list of at most `max` words from varargs into out (ended by 0).
void read_types(int32_t *out, int first, va_list ap, int max, bool have_first);

// ---- memory ----

// Counted allocation (honours zav_test_fail_allocation); zeroed when clear.
void *raw_alloc(size_t bytes, bool clear);
bool allocation_should_fail();
// The host's own set-up allocations are exempt from the failure hook while one of these lives.
struct NoFailScope {
    NoFailScope();
    ~NoFailScope();
    bool saved;
};

// ---- symbols ----
bool is_symbol(const void *p);

// ---- built-in classes ("nobox") ----
zav_class *hashtab_class();
zav_class *linklist_class();
zav_class *atomarray_class();
zav_class *method_class();
void ensure_builtin_classes();
zav_class *make_hashtab_class();
zav_class *make_linklist_class();
zav_class *make_atomarray_class();
zav_class *make_method_class();

// A hash table that does not free its values.
zav_hashtab *hashtab_new_unowned();

zav_symbol *sym_nobox();

}  // namespace zav

namespace zav_patch {
void make_patcher_classes();  // patcher.cpp: the patcher family's classes
}

// Attribute messages, implemented by the attribute family (attr.cpp). Called when an object's class lacks the message s, before the decorator rule:
// a call of an attribute's name sets it, "get<name>" fetches it.
//  - Typed calls (object_method_typed, typedmess): argc/argv are the message's atoms, rv the
//    caller's result atom (may be null); result is null.
//  - Word calls (object_method_imp): argc = (long)p1, argv = (zav_atom *)p2 as (count, atoms);
//    for "get<name>" p1 is a long * count and p2 a zav_atom ** atoms, reinterpret them as such.
//    rv is null and result is non-null: store the word the call answers there.
// Answers true when s named an attribute message and the call was handled.
bool zav_attr_dispatch(zav_object *o, zav_symbol *s, long argc, zav_atom *argv, zav_atom *rv,
                       void **result);

#endif
