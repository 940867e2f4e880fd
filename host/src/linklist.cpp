// Linked lists, as objects of the class "linklist" in "nobox" that also answer the list
// operations as messages.
#include "core.h"

#include <algorithm>
#include <new>
#include <random>
#include <utility>

namespace {

// Stores an ordered list of pointers in a vector and offers it both as C functions and as
// messages, whose m_ wrappers call those same functions. Each operation takes the list's own lock
// for the vector work. Caller code, such as comparisons, callbacks, sent methods and the free
// functions of entries, runs after the lock is released, on a copy or on entries already taken
// out, so it may use or change the list. Freeing entries depends on the flags, and chucking lets
// the list go without them.
struct ListImpl {
    std::recursive_mutex lock;
    std::vector<void *> items;
    // Zero at first, which means the list owns its entries.
    long flags = 0;
    // Set by linklist_chuck to tell linklist_free_fn to leave the entries alive.
    bool chucking = false;
};

// Set by make_linklist_class; read it through linklist_class, which makes sure the class exists.
zav_class *g_linklist_class = nullptr;

}  // namespace

// The list's state lives in the object itself (one allocation per list); impl points at it
// until the list is freed.
struct zav_linklist {
    zav_object ob;
    ListImpl *impl;
    // Raw bytes: make_list constructs the ListImpl here and linklist_free_fn destroys it by hand,
    // so impl must never be passed to delete.
    alignas(ListImpl) unsigned char storage[sizeof(ListImpl)];
};

namespace {

// A null impl marks a list that is being freed, so operations on it return their empty result.
bool usable(zav_linklist *l) { return l && l->impl; }

// Entries that are live objects are freed when the list owns them; other pointers are left alone.
void free_entries(long flags, const std::vector<void *> &items) {
    if (flags & ZAV_OBEX_NOT_OWNED) return;
    // Validity is asked just before each free, not for all entries up front, because freeing one
    // entry may take a later one with it.
    for (void *p : items)
        if (object_valid(p)) object_free(p);
}

zav_linklist *make_list(zav_class *c) {
    auto *l = static_cast<zav_linklist *>(object_alloc(c));
    if (!l) return nullptr;
    l->impl = new (l->storage) ListImpl;
    return l;
}

// Constructor for instances made through the class; linklist_new instead always uses the plain
// linklist class.
void *linklist_new_fn() { return make_list(zav::new_class_or(zav::linklist_class())); }

void linklist_free_fn(zav_linklist *l) {
    ListImpl *impl = l->impl;
    if (!impl) return;
    std::vector<void *> items;
    {
        std::lock_guard g(impl->lock);
        // When chucking, the pointers stay in the vector and vanish with it, without being freed.
        if (!impl->chucking) items.swap(impl->items);
    }
    long flags = impl->flags;
    // Cleared before the entries are freed, so an entry whose free function calls back into this
    // list finds it unusable instead of reaching destroyed state.
    l->impl = nullptr;
    impl->~ListImpl();
    free_entries(flags, items);
}

// Shared by delete and chuck. Later entries move down one: taking 1 from [A, B, C] leaves [A, C].
// Returns the index, or -1 when it is out of range.
long take_index(zav_linklist *l, long index, bool free_it) {
    if (!usable(l)) return -1;
    void *victim;
    long flags;
    {
        std::lock_guard g(l->impl->lock);
        auto &v = l->impl->items;
        if (index < 0 || index >= long(v.size())) return -1;
        victim = v[size_t(index)];
        v.erase(v.begin() + index);
        flags = l->impl->flags;
    }
    // The entry is out of the list and the lock released by now, so its free function may use the
    // list.
    if (free_it) free_entries(flags, {victim});
    return index;
}

// The caller must have checked usable. Only the pointers are copied, so an entry can still be
// freed while the copy is walked.
std::vector<void *> snapshot(zav_linklist *l) {
    std::lock_guard g(l->impl->lock);
    return l->impl->items;
}

// Compares by address, so an entry listed twice still counts while one of the two remains.
bool still_holds(zav_linklist *l, void *p) {
    std::lock_guard g(l->impl->lock);
    return std::find(l->impl->items.begin(), l->impl->items.end(), p) != l->impl->items.end();
}

// ---- messages: private methods taking the function's arguments as words ----

#define W(x) reinterpret_cast<void *>(intptr_t(x))
// Long results travel back in a pointer-sized word, so a caller must read them as integers;
// operations without a result return null.
void *m_getsize(zav_linklist *l) { return W(linklist_getsize(l)); }
void *m_getindex(zav_linklist *l, long i) { return linklist_getindex(l, i); }
void *m_objptr2index(zav_linklist *l, void *p) { return W(linklist_objptr2index(l, p)); }
void *m_makearray(zav_linklist *l, void **a, long max) { return W(linklist_makearray(l, a, max)); }
void *m_insert(zav_linklist *l, void *o, long i) { return W(linklist_insertindex(l, o, i)); }
void *m_append(zav_linklist *l, void *o) { return W(linklist_append(l, o)); }
void *m_delete(zav_linklist *l, long i) { return W(linklist_deleteindex(l, i)); }
void *m_chuckindex(zav_linklist *l, long i) { return W(linklist_chuckindex(l, i)); }
void *m_clear(zav_linklist *l) { linklist_clear(l); return nullptr; }
void *m_chuck(zav_linklist *l) { linklist_chuck(l); return nullptr; }
void *m_reverse(zav_linklist *l) { linklist_reverse(l); return nullptr; }
void *m_rotate(zav_linklist *l, long n) { linklist_rotate(l, n); return nullptr; }
void *m_shuffle(zav_linklist *l) { linklist_shuffle(l); return nullptr; }
void *m_swap(zav_linklist *l, long a, long b) { linklist_swap(l, a, b); return nullptr; }
void *m_findfirst(zav_linklist *l, void **found, zav_cmpfn cmp, void *data) {
    return W(linklist_findfirst(l, found, cmp, data));
}
void *m_findall(zav_linklist *l, zav_linklist **out, zav_cmpfn cmp, void *data) {
    linklist_findall(l, out, cmp, data);
    return nullptr;
}
// The message carries seven arguments, so the function's eighth is passed as null.
void *m_methodall(zav_linklist *l, zav_symbol *s, void *p1, void *p2, void *p3, void *p4, void *p5, void *p6,
                  void *p7) {
    linklist_methodall_imp(l, s, p1, p2, p3, p4, p5, p6, p7, nullptr);
    return nullptr;
}
// Carries six arguments, one fewer than methodall, because the index takes a place; the seventh
// goes on as null.
void *m_methodindex(zav_linklist *l, long i, zav_symbol *s, void *p1, void *p2, void *p3, void *p4, void *p5,
                    void *p6) {
    return linklist_methodindex_imp(l, i, s, p1, p2, p3, p4, p5, p6, nullptr);
}
void *m_sort(zav_linklist *l, zav_cmpfn cmp) { linklist_sort(l, cmp); return nullptr; }
void *m_funall(zav_linklist *l, zav_listfn fn, void *data) { linklist_funall(l, fn, data); return nullptr; }
#undef W

}  // namespace

namespace zav {

// The pointer is null until the built-in classes are made, hence the call first.
zav_class *linklist_class() {
    ensure_builtin_classes();
    return g_linklist_class;
}

// Message names are the function names without their prefix. A wrapper added above has no effect
// as a message until it is also entered in this table.
zav_class *make_linklist_class() {
    zav_class *c = class_new("linklist", zav::as_method(linklist_new_fn),
                             zav::as_method(linklist_free_fn), long(sizeof(zav_linklist)), nullptr, 0);
    struct {
        const char *name;
        zav_method fn;
    } table[] = {
        {"getsize", zav::as_method(m_getsize)},
        {"getindex", zav::as_method(m_getindex)},
        {"objptr2index", zav::as_method(m_objptr2index)},
        {"makearray", zav::as_method(m_makearray)},
        {"insert", zav::as_method(m_insert)},
        {"append", zav::as_method(m_append)},
        {"delete", zav::as_method(m_delete)},
        {"chuckindex", zav::as_method(m_chuckindex)},
        {"clear", zav::as_method(m_clear)},
        {"chuck", zav::as_method(m_chuck)},
        {"reverse", zav::as_method(m_reverse)},
        {"rotate", zav::as_method(m_rotate)},
        {"shuffle", zav::as_method(m_shuffle)},
        {"swap", zav::as_method(m_swap)},
        {"findfirst", zav::as_method(m_findfirst)},
        {"findall", zav::as_method(m_findall)},
        {"methodall", zav::as_method(m_methodall)},
        {"methodindex", zav::as_method(m_methodindex)},
        {"sort", zav::as_method(m_sort)},
        {"funall", zav::as_method(m_funall)},
    };
    for (auto &m : table) class_addmethod(c, m.fn, m.name, A_CANT, 0);
    return g_linklist_class = c;
}

}  // namespace zav

extern "C" {

zav_linklist *linklist_new(void) { return make_list(zav::linklist_class()); }

// Returns 0 for an unusable list as well as for an empty one.
long linklist_getsize(zav_linklist *l) {
    if (!usable(l)) return 0;
    std::lock_guard g(l->impl->lock);
    return long(l->impl->items.size());
}

// Null can mean an index out of range or a stored null pointer.
void *linklist_getindex(zav_linklist *l, long index) {
    if (!usable(l)) return nullptr;
    std::lock_guard g(l->impl->lock);
    auto &v = l->impl->items;
    return index >= 0 && index < long(v.size()) ? v[size_t(index)] : nullptr;
}

// Finds the first occurrence by address; -1 when absent.
long linklist_objptr2index(zav_linklist *l, void *p) {
    if (!usable(l)) return -1;
    std::lock_guard g(l->impl->lock);
    auto &v = l->impl->items;
    auto it = std::find(v.begin(), v.end(), p);
    return it == v.end() ? -1 : long(it - v.begin());
}

// The array must have room for max pointers. A list of five with max 3 copies the first three and
// returns 3.
long linklist_makearray(zav_linklist *l, void **a, long max) {
    if (!usable(l) || !a || max <= 0) return 0;
    std::lock_guard g(l->impl->lock);
    long n = std::min(max, long(l->impl->items.size()));
    std::copy_n(l->impl->items.begin(), n, a);
    return n;
}

long linklist_insertindex(zav_linklist *l, void *o, long index) {
    if (!usable(l)) return -1;
    std::lock_guard g(l->impl->lock);
    auto &v = l->impl->items;
    // An index equal to the size is allowed and appends. Inserting X at 1 in [A, B] gives [A, X,
    // B].
    if (index < 0 || index > long(v.size())) return -1;
    v.insert(v.begin() + index, o);
    return index;
}

// Returns the new entry's index, which is the size before the call.
long linklist_append(zav_linklist *l, void *o) {
    if (!usable(l)) return -1;
    std::lock_guard g(l->impl->lock);
    auto &v = l->impl->items;
    if (!v.capacity()) v.reserve(4);  // most lists stay short: one allocation for the first few
    v.push_back(o);
    return long(v.size()) - 1;
}

// Delete also frees the entry if it is a live object and the list owns it; chuckindex only takes
// it out.
long linklist_deleteindex(zav_linklist *l, long index) { return take_index(l, index, true); }
long linklist_chuckindex(zav_linklist *l, long index) { return take_index(l, index, false); }

void linklist_clear(zav_linklist *l) {
    if (!usable(l)) return;
    std::vector<void *> items;
    long flags;
    {
        std::lock_guard g(l->impl->lock);
        // The swap empties the list in one step, and the entries are freed after the lock is
        // released. The list itself stays usable.
        items.swap(l->impl->items);
        flags = l->impl->flags;
    }
    free_entries(flags, items);
}

// Frees the list object but none of its entries, even when the list owns them. The mark must be
// set before object_free, because linklist_free_fn reads it.
void linklist_chuck(zav_linklist *l) {
    if (!usable(l) || !object_valid(l)) return;
    l->impl->chucking = true;
    object_free(l);
}

void linklist_reverse(zav_linklist *l) {
    if (!usable(l)) return;
    std::lock_guard g(l->impl->lock);
    std::reverse(l->impl->items.begin(), l->impl->items.end());
}

void linklist_rotate(zav_linklist *l, long n) {
    if (!usable(l)) return;
    std::lock_guard g(l->impl->lock);
    auto &v = l->impl->items;
    long size = long(v.size());
    // Nothing to move, and an empty list would make the modulo below divide by zero.
    if (size < 2) return;
    // Brings any n, negative too, into 0 to size - 1. With five entries, n = -1 gives k = 4, so
    // the rotation starts at entry 1 and [A, B, C, D, E] becomes [B, C, D, E, A].
    long k = ((n % size) + size) % size;  // each entry moves k places towards the end
    std::rotate(v.begin(), v.begin() + (size - k), v.end());
}

void linklist_shuffle(zav_linklist *l) {
    if (!usable(l)) return;
    // One generator per thread, seeded at first use there, so it needs no lock of its own.
    thread_local std::minstd_rand rng{std::random_device{}()};
    std::lock_guard g(l->impl->lock);
    std::shuffle(l->impl->items.begin(), l->impl->items.end(), rng);
}

void linklist_swap(zav_linklist *l, long a, long b) {
    if (!usable(l)) return;
    std::lock_guard g(l->impl->lock);
    auto &v = l->impl->items;
    long size = long(v.size());
    // One bad index leaves the whole list as it was.
    if (a < 0 || b < 0 || a >= size || b >= size) return;
    std::swap(v[size_t(a)], v[size_t(b)]);
}

// Returns the index of the first entry for which cmp is nonzero, or -1. *found is cleared first,
// so it is null after a failed search.
long linklist_findfirst(zav_linklist *l, void **found, zav_cmpfn cmp, void *data) {
    if (found) *found = nullptr;
    if (!usable(l) || !cmp) return -1;
    // The comparison runs on a copy (it may change the list); short lists, the common case of
    // lookups done on every message, are copied to the stack.
    constexpr size_t kShort = 16;
    void *local[kShort];
    std::vector<void *> heap;
    void **items = local;
    size_t n;
    {
        std::lock_guard g(l->impl->lock);
        const auto &v = l->impl->items;
        n = v.size();
        // Sixteen entries still fit on the stack; seventeen go to the heap.
        if (n > kShort) {
            heap = v;
            items = heap.data();
        } else {
            std::copy(v.begin(), v.end(), local);
        }
    }
    for (size_t i = 0; i < n; i++)
        if (cmp(items[i], data)) {
            if (found) *found = items[i];
            // This is the place in the copy, so it can differ from the present place if cmp
            // changed the list.
            return long(i);
        }
    return -1;
}

// A list passed in through *out keeps its contents and flags and gets the matches appended in
// order. With *out null a list is made even when nothing can match, so the caller gets an empty
// list and has to free it.
void linklist_findall(zav_linklist *l, zav_linklist **out, zav_cmpfn cmp, void *data) {
    if (!out) return;
    if (!*out) {
        // The matches stay owned by l: the result list never frees them.
        *out = linklist_new();
        if (!*out) return;
        linklist_flags(*out, ZAV_OBEX_NOT_OWNED);
    }
    if (!usable(l) || !cmp) return;
    for (void *p : snapshot(l))
        if (cmp(p, data)) linklist_append(*out, p);
}

// cmp must return nonzero only when a belongs strictly before b, and zero for equal entries, as
// std::stable_sort demands. Equal entries keep their order.
void linklist_sort(zav_linklist *l, zav_cmpfn cmp) {
    if (!usable(l) || !cmp) return;
    // Sorted outside the lock, since the comparison may call into the list.
    std::vector<void *> items = snapshot(l);
    std::stable_sort(items.begin(), items.end(), [cmp](void *a, void *b) { return cmp(a, b) != 0; });
    std::lock_guard g(l->impl->lock);
    // If the length changed during the sort, the sorted copy is dropped and the list keeps its
    // present order.
    if (items.size() == l->impl->items.size()) l->impl->items.swap(items);
}

// Visits the entries present at the start: ones added by fn are not seen, and ones it removes are
// still passed. Use linklist_funallsafe when fn may remove entries.
void linklist_funall(zav_linklist *l, zav_listfn fn, void *data) {
    if (!usable(l) || !fn) return;
    for (void *p : snapshot(l)) fn(p, data);
}

long linklist_funallsafe(zav_linklist *l, zav_listfn fn, void *data) {
    if (!usable(l) || !fn) return 0;
    // Entries that an earlier call took out of the list are skipped.
    for (void *p : snapshot(l))
        if (still_holds(l, p)) fn(p, data);
    return 0;
}

// Returns the entry even when fn is null; for an index out of range it returns null and calls
// nothing.
void *linklist_funindex(zav_linklist *l, long index, zav_listfn fn, void *data) {
    void *p = linklist_getindex(l, index);
    if (p && fn) fn(p, data);
    return p;
}

// Entries that are not live objects are skipped, tested just before each send because an earlier
// method may have freed one. Results are dropped.
void linklist_methodall_imp(zav_linklist *l, zav_symbol *s, void *p1, void *p2, void *p3, void *p4, void *p5,
                            void *p6, void *p7, void *p8) {
    if (!usable(l) || !s) return;
    for (void *p : snapshot(l))
        if (object_valid(p)) object_method_imp(p, s, p1, p2, p3, p4, p5, p6, p7, p8);
}

// Returns what the method returned, or null when there is no entry or no symbol.
void *linklist_methodindex_imp(zav_linklist *l, long index, zav_symbol *s, void *p1, void *p2, void *p3, void *p4,
                               void *p5, void *p6, void *p7) {
    void *p = linklist_getindex(l, index);
    if (!p || !s) return nullptr;
    return object_method_imp(p, s, p1, p2, p3, p4, p5, p6, p7, nullptr);
}

// Replaces the whole flags word. Ownership is read when entries are removed or the list is freed,
// so a change also applies to entries already in the list.
void linklist_flags(zav_linklist *l, long flags) {
    if (!usable(l)) return;
    std::lock_guard g(l->impl->lock);
    l->impl->flags = flags;
}

}  // extern "C"
