// Inlets and proxies, and the parts of a box that go with it when it is freed.
#include "patcher_internal.h"

#include <algorithm>

namespace {

using zav_patch::BoxIO;
using zav_patch::Cord;
using zav_patch::Proxy;

// Keeps the inlets of a box: inlet 0 is the box itself, and each further inlet is a Proxy in the
// ordered list of the box's BoxIO. A proxy leaves that list through detach_proxy, whether it is
// freed alone by proxy_free_fn or with its box by box_io_release. The lists and cords are guarded
// by one recursive patch lock, which helpers such as io_of and inlet_at expect their caller to
// hold. make_proxy_class has to run before proxies can be made, because it fills this pointer.
zav_class *g_proxy_class = nullptr;

// Takes the proxy out of its box with its cords (caller holds the patch lock).
void detach_proxy(Proxy *p, bool box_freed) {
    if (BoxIO *io = p->owner ? zav_patch::io_of(p->owner, false) : nullptr) {
        auto it = std::find(io->proxies.begin(), io->proxies.end(), p);
        if (it != io->proxies.end()) io->proxies.erase(it);
    }
    // Walks a copy, so a cord_remove that edits p->incoming cannot upset the loop.
    std::vector<Cord *> in = *p->incoming;
    for (Cord *c : in) zav_patch::cord_remove(c, box_freed);
    // A null owner marks the proxy as detached, so a second call skips the box lookup.
    p->owner = nullptr;
}

void proxy_free_fn(Proxy *p) {
    {
        std::lock_guard g(zav_patch::patch_lock());
        // A proxy freed along with its box counts as part of a freed box.
        bool box_freed = p->owner && zav::record_of(p->owner)->freeing.load();
        detach_proxy(p, box_freed);
    }
    delete p->incoming;
    p->incoming = nullptr;
}

// Position in the list decides the inlet, while number is only stored. proxy_new inserts at the
// front: making A and then B gives inlet 1 to B and 2 to A. proxy_append keeps the order of
// creation.
void *make_proxy(void *box, long number, long *field, bool at_end) {
    if (!object_valid(box)) return nullptr;
    std::lock_guard g(zav_patch::patch_lock());
    BoxIO *io = zav_patch::io_of(box, true);
    if (!io) return nullptr;
    auto *p = static_cast<Proxy *>(object_alloc(zav_patch::proxy_class()));
    if (!p) return nullptr;
    p->owner = box;
    p->number = number;
    p->field = field;
    p->incoming = new std::vector<Cord *>;
    io->proxies.insert(at_end ? io->proxies.end() : io->proxies.begin(), p);
    return p;
}

zav_symbol *sym_inletinfo() {
    static zav_symbol *s = gensym("inletinfo");
    return s;
}

// Bound as the host loads, so the library finds it whatever it starts first.
__attribute__((constructor)) void bind_proxy_getinlet() {
    gensym("__proxy_getinlet__")->s_thing = reinterpret_cast<void *>(&proxy_getinlet);
}

}  // namespace

namespace zav_patch {

// Allocated and never destroyed, so it still works while static objects are torn down at exit.
// Being recursive, it lets a holder call functions here that lock again.
std::recursive_mutex &patch_lock() {
    static auto *m = new std::recursive_mutex;
    return *m;
}

// With create false, null means the box has had no inlet or cord data made for it. The box must
// have an object record.
BoxIO *io_of(void *box, bool create) {
    if (!box) return nullptr;
    zav::ObjRecord *r = zav::record_of(box);
    if (!r->io && create) r->io = new BoxIO;
    return r->io;
}

// Prefers the id of the box's jbox, then the class name, then "?".
zav_symbol *label_of(void *box) {
    {
        std::lock_guard g(patch_lock());
        BoxIO *io = object_valid(box) ? io_of(box, false) : nullptr;
        if (io && io->jbox) return jbox_get_id(io->jbox);
    }
    zav_symbol *c = object_classname(box);
    return c ? c : gensym("?");
}

// True with a null *proxy means the box itself. With two proxies, 1 and 2 map to entries 0 and 1,
// and 3 is refused.
bool inlet_at(void *box, long inlet, Proxy **proxy) {
    *proxy = nullptr;
    if (inlet == 0) return true;
    BoxIO *io = io_of(box, false);
    if (!io || inlet < 0 || size_t(inlet) > io->proxies.size()) return false;
    *proxy = io->proxies[size_t(inlet) - 1];
    return true;
}

// Inverse of inlet_at: null gives 0, and a proxy that is not in this box gives -1.
long inlet_position(void *box, Proxy *proxy) {
    if (!proxy) return 0;
    BoxIO *io = io_of(box, false);
    if (!io) return -1;
    auto it = std::find(io->proxies.begin(), io->proxies.end(), proxy);
    return it == io->proxies.end() ? -1 : long(it - io->proxies.begin()) + 1;
}

zav_class *proxy_class() { return g_proxy_class; }

}  // namespace zav_patch

namespace zav {

void box_io_release(void *o) {
    std::vector<Proxy *> proxies;
    zav_jbox *jb = nullptr;
    {
        std::lock_guard g(zav_patch::patch_lock());
        BoxIO *io = record_of(o)->io;
        if (!io) return;
        std::vector<Cord *> in = io->incoming;
        for (Cord *c : in) zav_patch::cord_remove(c, true);
        // Detached before they are freed, so one that someone still holds forgets its box.
        proxies = io->proxies;
        // Goes through the copy because detach_proxy erases from io->proxies.
        for (Proxy *p : proxies) detach_proxy(p, true);
        std::vector<zav_outlet *> outs = io->outlets;
        for (zav_outlet *x : outs) zav_patch::outlet_release(x);
        jb = io->jbox;
        // Cleared before the delete, so the record never points at a freed BoxIO.
        record_of(o)->io = nullptr;
        delete io;
    }
    // Freed after the lock is released. Their owner is already null, so proxy_free_fn does not
    // look up this box again.
    for (Proxy *p : proxies) object_free(p);
    if (jb) zav_patch::patcher_box_gone(o, jb);
}

}  // namespace zav

extern "C" {

void *proxy_new(void *box, long number, long *field) { return make_proxy(box, number, field, false); }

void *proxy_append(void *box, long number, long *field) { return make_proxy(box, number, field, true); }

void proxy_delete(void *proxy) {
    if (object_valid(proxy) && object_class(proxy) == zav_patch::proxy_class()) object_free(proxy);
}

// Returns the number given at creation, not the inlet position; -1 for anything but a live proxy.
long zav_proxy_getnumber(void *proxy) {
    if (!object_valid(proxy) || object_class(proxy) != zav_patch::proxy_class()) return -1;
    return static_cast<Proxy *>(proxy)->number;
}

long inlet_count(void *box) {
    if (!object_valid(box)) return 0;
    std::lock_guard g(zav_patch::patch_lock());
    BoxIO *io = zav_patch::io_of(box, false);
    return 1 + (io ? long(io->proxies.size()) : 0);
}

void *inlet_nth(void *box, long index) {
    if (!object_valid(box)) return nullptr;
    std::lock_guard g(zav_patch::patch_lock());
    Proxy *p = nullptr;
    if (!zav_patch::inlet_at(box, index, &p)) return nullptr;
    return p ? static_cast<void *>(p) : box;
}

// Answers for a box whose first inlet alone is hot: a flag of 1 means cold.
void stdinletinfo(void *, void *, long index, char *flag) {
    if (flag) *flag = index > 0 ? 1 : 0;
}

// A box without an inletinfo method counts as hot everywhere. The flag starts at 0, so a method
// that leaves it alone also means hot.
long zav_box_inlet_is_hot(void *box, long index) {
    zav_method f = zgetfn(box, sym_inletinfo());
    if (!f) return 1;
    void *jb = nullptr;
    object_obex_lookup(box, gensym("#B"), &jb);
    char flag = 0;
    // Words follow the box in the order stdinletinfo takes them; the other five are null.
    void *w[8] = {jb, reinterpret_cast<void *>(index), &flag};
    zav::call_words(f, box, w);
    return flag == 0 ? 1 : 0;
}

}  // extern "C"

namespace zav_patch {

zav_class *make_proxy_class() {
    g_proxy_class = class_new("proxy", nullptr, zav::as_method(proxy_free_fn), long(sizeof(Proxy)), nullptr, A_CANT, 0);
    return g_proxy_class;
}

}  // namespace zav_patch
