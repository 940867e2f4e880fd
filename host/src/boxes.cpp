// The host's own boxes, "capture" and "print", and drags.
#include "patcher_internal.h"

#include <deque>

namespace {

// ---- capture: records every message and sends it on ----

struct Record {
    zav_symbol *selector;
    // A copy, because the argv of a message belongs to its sender.
    std::vector<zav_atom> atoms;
    // The inlet the message came in by, 0 for the box's own.
    long inlet;
    zav_systhread thread;
    double time;
};

// Raw object memory gets no constructors, so the mutex and the deque are made in capture_new and
// deleted in capture_free.
struct Capture {
    zav_object ob;
    long inlet;  // written by the proxies
    zav_outlet *out;
    std::mutex *lock;
    std::deque<Record> *records;  // a deque keeps earlier records in place as it grows
};

zav_class *g_capture_class = nullptr;
zav_class *g_print_class = nullptr;
zav_class *g_drag_class = nullptr;

constexpr long kMaxCaptureInlets = 64;

void *capture_new(zav_symbol *, long argc, zav_atom *argv) {
    auto *x = static_cast<Capture *>(object_alloc(g_capture_class));
    if (!x) return nullptr;
    x->lock = new std::mutex;
    x->records = new std::deque<Record>;
    long n = argc > 0 ? long(atom_getlong(argv)) : 0;
    // An argument of 100 gives 64 extra inlets and -3 gives none.
    n = n < 0 ? 0 : n > kMaxCaptureInlets ? kMaxCaptureInlets : n;
    // Left of the others each time, so from the highest number down.
    for (long k = n; k >= 1; k--) proxy_new(x, k, &x->inlet);
    x->out = outlet_new(x, nullptr);
    return x;
}

// The proxies and the outlet are left to the host, which frees them after this.
void capture_free(Capture *x) {
    delete x->records;
    delete x->lock;
}

void *capture_anything(Capture *x, zav_symbol *s, long argc, zav_atom *argv) {
    // Inlet, thread and time are taken on entry, before waiting for the lock, so they describe the
    // arrival of the message.
    Record r{s, {}, proxy_getinlet(x), systhread_self(), zav_sched_time()};
    if (argc > 0) r.atoms.assign(argv, argv + argc);
    {
        std::lock_guard g(*x->lock);
        x->records->push_back(std::move(r));
    }
    // Sent after the lock is released: a patch may feed the output back into this box, and locking
    // a std::mutex twice on one thread would hang.
    outlet_anything(x->out, s, short(argc), argv);
    return nullptr;
}

// Turns any pointer from outside into a Capture or null, which gives the zav_capture functions one
// common check.
Capture *as_capture(void *box) {
    return object_valid(box) && object_class(box) == g_capture_class ? static_cast<Capture *>(box) : nullptr;
}

// ---- print: one console line per message ----

struct Print {
    zav_object ob;
    zav_symbol *label;
};

void *print_new(zav_symbol *, long argc, zav_atom *argv) {
    auto *x = static_cast<Print *>(object_alloc(g_print_class));
    if (!x) return nullptr;
    zav_symbol *l = argc > 0 ? atom_getsym(argv) : nullptr;
    // A missing, null or empty label falls back to "print".
    x->label = l && *l->s_name ? l : gensym("print");
    return x;
}

void *print_anything(Print *x, zav_symbol *s, long argc, zav_atom *argv) {
    const zav_common_symbols *cs = common_symbols_gettable();
    // The selector is left out where the atoms speak for themselves: list 1 2 prints "print: 1 2",
    // but set 3 prints "print: set 3". Without atoms it is always shown, so the line is not blank.
    bool bare = argc > 0 && (s == cs->s_list || s == cs->s_int || s == cs->s_float);
    zav_atom sel;
    atom_setsym(&sel, s);
    char *head = nullptr, *rest = nullptr;
    long n = 0;
    if (!bare) atom_gettext(1, &sel, &n, &head, ZAV_ATOM_GETTEXT_DEFAULT);
    // The first call has left a length in n; it is cleared so that the second call also starts
    // without a buffer and allocates its own text.
    n = 0;
    if (argc > 0) atom_gettext(argc, argv, &n, &rest, ZAV_ATOM_GETTEXT_DEFAULT);
    post("%s: %s%s%s", x->label->s_name, head ? head : "", head && rest ? " " : "", rest ? rest : "");
    if (head) sysmem_freeptr(head);
    if (rest) sysmem_freeptr(rest);
    return nullptr;
}

// ---- drags: a role and the boxes added to it ----

struct Drag {
    zav_object ob;
    zav_symbol *role;
    // In the order added. The boxes are not owned, and drag_free deletes only the list.
    std::vector<std::pair<void *, zav_symbol *>> *added;
};

void drag_free(Drag *d) { delete d->added; }

Drag *as_drag(void *d) { return object_valid(d) && object_class(d) == g_drag_class ? static_cast<Drag *>(d) : nullptr; }

}  // namespace

namespace zav_patch {

// Must run before a box or drag is made, since the constructors allocate from the class pointers
// set here. The drag class has no new function; zav_drag_new builds its objects.
void make_box_classes() {
    zav_symbol *box = gensym("box");
    g_capture_class = class_new("capture", zav::as_method(capture_new), zav::as_method(capture_free),
                                long(sizeof(Capture)), nullptr, A_GIMME, 0);
    class_addmethod(g_capture_class, zav::as_method(capture_anything), "anything", A_GIMME, 0);
    g_print_class = class_new("print", zav::as_method(print_new), nullptr, long(sizeof(Print)), nullptr, A_GIMME, 0);
    class_addmethod(g_print_class, zav::as_method(print_anything), "anything", A_GIMME, 0);
    class_register(box, g_capture_class);
    class_register(box, g_print_class);
    g_drag_class = class_new("drag", nullptr, zav::as_method(drag_free), long(sizeof(Drag)), nullptr, A_CANT, 0);
    class_register(zav::sym_nobox(), g_drag_class);
}

}  // namespace zav_patch

extern "C" {

long zav_capture_count(void *box) {
    Capture *x = as_capture(box);
    if (!x) return 0;
    std::lock_guard g(*x->lock);
    return long(x->records->size());
}

zav_err zav_capture_get(void *box, long index, zav_capture_record *out) {
    Capture *x = as_capture(box);
    if (!x || !out) return ZAV_ERR_INVALID_PTR;
    std::lock_guard g(*x->lock);
    // The sign is tested before the cast, which would turn -1 into a huge index.
    if (index < 0 || size_t(index) >= x->records->size()) return ZAV_ERR_GENERIC;
    // The atoms handed out are the record's own, not a copy. They stay valid while more messages
    // arrive, but zav_capture_clear or freeing the box ends them.
    const Record &r = (*x->records)[size_t(index)];
    *out = {r.selector, long(r.atoms.size()), r.atoms.empty() ? nullptr : r.atoms.data(), r.inlet, r.thread, r.time};
    return ZAV_ERR_NONE;
}

void zav_capture_clear(void *box) {
    if (Capture *x = as_capture(box)) {
        std::lock_guard g(*x->lock);
        x->records->clear();
    }
}

zav_drag *zav_drag_new(zav_symbol *role) {
    // Comes before g_drag_class is read, as that pointer is null until make_box_classes has run.
    zav::ensure_builtin_classes();
    auto *d = static_cast<Drag *>(object_alloc(g_drag_class));
    if (!d) return nullptr;
    d->role = role;
    d->added = new std::vector<std::pair<void *, zav_symbol *>>;
    return reinterpret_cast<zav_drag *>(d);
}

long jdrag_matchdragrole(zav_drag *d, zav_symbol *role, long) {
    Drag *x = as_drag(d);
    // Roles are compared as symbol pointers. A null role matches nothing, not even a drag made
    // with a null role.
    return x && role && x->role == role ? 1 : 0;
}

zav_err jdrag_object_add(zav_drag *d, void *box, zav_symbol *msg) {
    Drag *x = as_drag(d);
    if (!x || !object_valid(box) || !msg) return ZAV_ERR_INVALID_PTR;
    // Nothing is merged, so a box added twice is counted twice.
    x->added->emplace_back(box, msg);
    return ZAV_ERR_NONE;
}

long zav_drag_added_count(zav_drag *d) {
    Drag *x = as_drag(d);
    return x ? long(x->added->size()) : 0;
}

zav_err zav_drag_added(zav_drag *d, long index, void **box, zav_symbol **msg) {
    Drag *x = as_drag(d);
    if (!x) return ZAV_ERR_INVALID_PTR;
    if (index < 0 || size_t(index) >= x->added->size()) return ZAV_ERR_GENERIC;
    if (box) *box = (*x->added)[size_t(index)].first;
    if (msg) *msg = (*x->added)[size_t(index)].second;
    return ZAV_ERR_NONE;
}

}  // extern "C"
