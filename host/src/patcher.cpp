// The patcher: boxes made from text in patcher boxes, cords between them, messages into inlets,
// the questions a patcher asks its boxes, and boxes made outside any patcher.
#include "patcher_internal.h"
#include "text_internal.h"

#include <algorithm>
#include <cstring>
#include <string>

using zav_patch::BoxIO;
using zav_patch::Cord;
using zav_patch::Proxy;

// Keeps patchers as ordered lists of zav_jbox records and carries out edits and messages that name
// boxes by id, pointer or inlet position. zav_patcher_newbox puts a record in the list, runs the
// class's new function through create_box, then links record and box. The two go together: freeing
// either one leads, through patcher_box_gone and unlink_jbox, to the other. The list and the links
// change under the one patch lock, while new functions and deliveries started here run after it is
// let go. "baglines" turns cords into dictionaries of ids and positions, and "restorelines"
// connects boxes again from such dictionaries.
struct zav_patcher {
    zav_object ob;
    std::vector<zav_jbox *> *boxes;  // in the order made
    long serial;                     // for ids nobody gave
};

// The record behind one box of a patcher. unlink_jbox sets patcher and object back to null, so
// code that reads them must allow for null.
struct zav_jbox {
    zav_object ob;
    zav_patcher *patcher;
    // Set only after the new function has returned, so the box cannot be reached by its id while
    // it is still being made.
    void *object;
    zav_symbol *id;
    zav_symbol *text;
    // Counts "dynlet_begin" calls not yet matched by "dynlet_end"; extra ends leave it at 0.
    long dynlet_depth;
};

namespace {

zav_class *g_patcher_class = nullptr;
zav_class *g_jbox_class = nullptr;

struct Syms {
    zav_symbol *box, *pound_b, *pound_p, *assist, *source, *destination;
};
// The symbols are made on the first call, not while static objects are being set up, so gensym is
// not needed before the program runs.
const Syms &syms() {
    static const Syms s{gensym("box"), gensym("#B"), gensym("#P"), gensym("assist"), gensym("source"),
                        gensym("destination")};
    return s;
}

// The validity test must come first, as object_class is then asked only about a live object. The
// class has to be exactly the patcher class.
bool is_patcher(void *p) { return object_valid(p) && object_class(p) == g_patcher_class; }
bool is_jbox(void *b) { return object_valid(b) && object_class(b) == g_jbox_class; }

// The words of a text by the text rules, up to the first ';'.
std::vector<zav_atom> words_of(const char *text) {
    std::vector<zav_atom> out;
    // Null text gives no words, which callers report as a missing class name or a missing message.
    if (!text) return out;
    long pos = 0, end = long(std::strlen(text));
    for (;;) {
        zav_atom a{};
        if (zav_text::read_word(text, pos, end, &a, nullptr) != zav_text::Word::Atom) break;
        out.push_back(a);
    }
    return out;
}

// A message from words: a first word that is a number makes "int", "float" or "list".
bool message_of(std::vector<zav_atom> &w, zav_symbol **s, long *argc, zav_atom **argv) {
    if (w.empty()) return false;
    // "set 1 2" becomes the message "set" with 2 arguments; a lone "bang" has 0 arguments and a
    // null argv. Here argv points into w, so w must outlive the message and must not grow
    // meanwhile.
    if (w[0].a_type == A_SYM) {
        *s = w[0].a_w.w_sym;
        *argc = long(w.size()) - 1;
        *argv = *argc ? &w[1] : nullptr;
        return true;
    }
    *s = w.size() > 1 ? gensym("list") : gensym(w[0].a_type == A_LONG ? "int" : "float");
    *argc = long(w.size());
    *argv = w.data();
    return true;
}

// Runs a box's new function with "#B" and "#P" bound as given, and puts them back afterwards.
void *create_box(zav_symbol *name, long argc, zav_atom *argv, void *jbox, void *patcher) {
    const Syms &S = syms();
    void *saved_b = S.pound_b->s_thing, *saved_p = S.pound_p->s_thing;
    S.pound_b->s_thing = jbox;
    S.pound_p->s_thing = patcher;
    void *box = object_new_typed(S.box, name, argc, argv);
    S.pound_b->s_thing = saved_b;
    S.pound_p->s_thing = saved_p;
    // Callers test for null only, so a result that is not a valid object is turned into null here.
    return object_valid(box) ? box : nullptr;
}

// A plain scan in creation order; both callers hold the patch lock, since the list may change
// under another thread without it.
zav_jbox *jbox_find(zav_patcher *p, zav_symbol *id) {
    for (zav_jbox *jb : *p->boxes)
        if (jb->id == id) return jb;
    return nullptr;
}

// Caller holds the patch lock.
void unlink_jbox(zav_jbox *jb) {
    if (zav_patcher *p = jb->patcher) {
        auto it = std::find(p->boxes->begin(), p->boxes->end(), jb);
        if (it != p->boxes->end()) p->boxes->erase(it);
    }
    jb->patcher = nullptr;
    jb->object = nullptr;
}

// Frees the boxes from the last made to the first. The back of the list is read afresh on each
// turn, because freeing one box may take others out of the list as well.
void patcher_free_fn(zav_patcher *p) {
    for (;;) {
        void *box = nullptr;
        {
            std::lock_guard g(zav_patch::patch_lock());
            if (p->boxes->empty()) break;
            box = p->boxes->back()->object;
            // A record without a box has nothing to free that would take it off the list, so it is
            // unlinked here; otherwise the loop would meet it forever.
            if (!box) unlink_jbox(p->boxes->back());
        }
        // Called after the lock scope ends, so the box's free function does not run under a lock
        // taken here. The loop advances because patcher_box_gone takes the record off the list.
        if (box) object_free(box);
    }
    delete p->boxes;
    p->boxes = nullptr;
}

void jbox_free_fn(zav_jbox *jb) {
    void *box;
    {
        std::lock_guard g(zav_patch::patch_lock());
        // The pointer is copied under the lock and used after it, as freeing the box comes back to
        // unlink_jbox, which clears the field.
        box = jb->object;
    }
    // The box goes with its patcher box; it comes back here through patcher_box_gone.
    if (box) object_free(box);
    // Needed for a record that never got a box, such as one whose new function failed; for the
    // others the link is already gone and this changes nothing.
    std::lock_guard g(zav_patch::patch_lock());
    unlink_jbox(jb);
}

// Positions of the two ends of a cord, and their patcher boxes (caller holds the patch lock).
struct Line {
    zav_jbox *from, *to;
    long outlet, inlet;
};

// Fails when either end has no patcher box, or when the outlet or inlet is no longer among its
// box's parts (a negative position), so a cord that cannot be written as ids and numbers is left
// out.
bool line_of(Cord *c, Line &l) {
    BoxIO *fi = zav_patch::io_of(c->from->owner, false), *ti = zav_patch::io_of(c->to, false);
    if (!fi || !ti || !fi->jbox || !ti->jbox) return false;
    l = {fi->jbox, ti->jbox, zav_patch::outlet_position(c->from), zav_patch::inlet_position(c->to, c->proxy)};
    return l.outlet >= 0 && l.inlet >= 0;
}

// Gathers cords going out of the box and coming into it, through inlet 0 and through each proxy.
// Both directions are needed when only one box is asked about.
void collect_cords(void *box, std::vector<Cord *> &out) {
    BoxIO *io = zav_patch::io_of(box, false);
    if (!io) return;
    auto add = [&](Cord *c) {
        // A cord between two boxes of the patcher is met twice, at its outlet and at its inlet, so
        // it is added only if not yet in the list. Cords already disconnected are passed over.
        if (c->alive.load() && std::find(out.begin(), out.end(), c) == out.end()) out.push_back(c);
    };
    for (zav_outlet *o : io->outlets)
        if (zav_patch::CordArray *a = o->cords.load())
            for (long i = 0; i < a->n; i++) add(a->cords[i]);
    for (Cord *c : io->incoming) add(c);
    for (Proxy *p : io->proxies)
        for (Cord *c : *p->incoming) add(c);
}

// Answers null on success and an error code cast to a pointer otherwise. With `only` set, just the
// cords touching that box are listed. The array and its dictionaries are handed to the caller;
// nothing here frees them after success.
void *patcher_baglines(zav_patcher *p, zav_jbox *only, long *count, zav_atom **lines) {
    if (!count || !lines) return reinterpret_cast<void *>(intptr_t(ZAV_ERR_INVALID_PTR));
    *count = 0;
    *lines = nullptr;
    const Syms &S = syms();
    std::vector<zav_dictionary *> dicts;
    {
        std::lock_guard g(zav_patch::patch_lock());
        std::vector<Cord *> cords;
        for (zav_jbox *jb : *p->boxes)
            if (!only || jb == only) collect_cords(jb->object, cords);
        for (Cord *c : cords) {
            Line l;
            // Cords that leave this patcher are skipped, since an id means something only within
            // its own patcher.
            if (!line_of(c, l) || l.from->patcher != p || l.to->patcher != p) continue;
            zav_dictionary *d = dictionary_new();
            if (!d) continue;
            zav_atom src[2], dst[2];
            // A cord from outlet 0 of "a" to inlet 3 of "b" is stored as source (a, 0) and
            // destination (b, 3), the form line_end reads back.
            atom_setsym(&src[0], l.from->id);
            atom_setlong(&src[1], l.outlet);
            atom_setsym(&dst[0], l.to->id);
            atom_setlong(&dst[1], l.inlet);
            dictionary_appendatoms(d, S.source, 2, src);
            dictionary_appendatoms(d, S.destination, 2, dst);
            dicts.push_back(d);
        }
    }
    // No cords is a success: the count stays 0 and the array null.
    if (dicts.empty()) return nullptr;
    auto *a = static_cast<zav_atom *>(sysmem_newptr(long(dicts.size() * sizeof(zav_atom))));
    if (!a) {
        // Without an array there is no way to pass the dictionaries on, so they are freed before
        // the error is returned.
        for (zav_dictionary *d : dicts) object_free(d);
        return reinterpret_cast<void *>(intptr_t(ZAV_ERR_OUT_OF_MEMORY));
    }
    for (size_t i = 0; i < dicts.size(); i++) atom_setobj(&a[i], dicts[i]);
    *count = long(dicts.size());
    *lines = a;
    return nullptr;
}

// Reads (id, position) from a line's entry.
bool line_end(zav_dictionary *d, zav_symbol *key, zav_symbol **id, long *pos) {
    long n = 0;
    zav_atom *v = nullptr;
    // Exactly two atoms are accepted, a symbol and then an integer; id and pos are written only
    // once both types have been checked.
    if (dictionary_getatoms(d, key, &n, &v) != ZAV_ERR_NONE || n != 2) return false;
    if (v[0].a_type != A_SYM || v[1].a_type != A_LONG) return false;
    *id = v[0].a_w.w_sym;
    *pos = long(v[1].a_w.w_long);
    return true;
}

// Each line stands alone: one that cannot be read or names an unknown box is reported and skipped,
// and the rest are still tried. The answer is null even then.
void *patcher_restorelines(zav_patcher *p, long count, zav_atom *lines) {
    const Syms &S = syms();
    for (long i = 0; lines && i < count; i++) {
        auto *d = static_cast<zav_dictionary *>(atom_getobj(&lines[i]));
        zav_symbol *from = nullptr, *to = nullptr;
        long outlet = 0, inlet = 0;
        // The order counts: the entry is checked as an object before line_end reads from it.
        if (!object_valid(d) || !line_end(d, S.source, &from, &outlet) || !line_end(d, S.destination, &to, &inlet)) {
            object_error(nullptr, "restorelines: line %ld cannot be read", i);
            continue;
        }
        void *src = zav_patcher_getbox(p, from), *dst = zav_patcher_getbox(p, to);
        if (!src || !dst) {
            // Names the source id if that is the one missing, also when both are.
            object_error(nullptr, "restorelines: no box \"%s\"", (src ? to : from)->s_name);
            continue;
        }
        // The result is not needed, as zav_box_connect posts its own message when it refuses, for
        // example for a cord that already exists.
        zav_box_connect(src, outlet, dst, inlet);
    }
    return nullptr;
}

void *jbox_dynlet_begin(zav_jbox *jb) {
    jb->dynlet_depth++;
    return nullptr;
}

void *jbox_dynlet_end(zav_jbox *jb) {
    if (jb->dynlet_depth > 0) jb->dynlet_depth--;
    return nullptr;
}

// "connect a 0 b 3: b has no inlet 3": what was asked, by ids, then why it was refused.
zav_err report(zav_err e, const char *verb, void *src, long outlet, void *dst, long inlet, const std::string &why) {
    object_error(nullptr, "%s %s %ld %s %ld: %s", verb, zav_patch::label_of(src)->s_name, outlet,
                 zav_patch::label_of(dst)->s_name, inlet, why.c_str());
    return e;
}

std::string lacks(void *box, const char *what, long n) {
    return std::string(zav_patch::label_of(box)->s_name) + " has no " + what + " " + std::to_string(n);
}

// Reads a mark kept as an attribute on the method object; a null method or a missing attribute
// counts as 0.
long refpage_mark(void *method, const char *name) {
    if (!method) return 0;
    zav_symbol *s = gensym(name);
    if (!object_attr_get(method, s)) return 0;
    return long(object_attr_getlong(method, s));
}

}  // namespace

namespace zav_patch {

// Unlinking has to come before the free: it clears jb->object, so when jbox_free_fn runs for this
// record it finds no box and does not free the same one again.
void patcher_box_gone(void *, zav_jbox *jb) {
    {
        std::lock_guard g(patch_lock());
        unlink_jbox(jb);
    }
    object_free(jb);  // nothing when it is the patcher box being freed
}

void make_patcher_classes() {
    // The proxy class must exist before the loop below, which registers it together with the other
    // two. None of the three has a new function here; this code makes patchers and patcher boxes
    // with object_alloc.
    make_proxy_class();
    g_patcher_class = class_new("patcher", nullptr, zav::as_method(patcher_free_fn), long(sizeof(zav_patcher)),
                                nullptr, A_CANT, 0);
    class_addmethod(g_patcher_class, zav::as_method(patcher_baglines), "baglines", A_CANT, 0);
    class_addmethod(g_patcher_class, zav::as_method(patcher_restorelines), "restorelines", A_CANT, 0);
    g_jbox_class = class_new("jbox", nullptr, zav::as_method(jbox_free_fn), long(sizeof(zav_jbox)), nullptr, A_CANT, 0);
    class_addmethod(g_jbox_class, zav::as_method(jbox_dynlet_begin), "dynlet_begin", A_CANT, 0);
    class_addmethod(g_jbox_class, zav::as_method(jbox_dynlet_end), "dynlet_end", A_CANT, 0);
    for (zav_class *c : {proxy_class(), g_patcher_class, g_jbox_class}) class_register(zav::sym_nobox(), c);
    make_box_classes();
}

}  // namespace zav_patch

extern "C" {

zav_patcher *zav_patcher_new(void) {
    // g_patcher_class is null until the built-in classes are made, so this has to come before the
    // allocation.
    zav::ensure_builtin_classes();
    auto *p = static_cast<zav_patcher *>(object_alloc(g_patcher_class));
    if (!p) return nullptr;
    p->boxes = new std::vector<zav_jbox *>;
    return p;
}

// Answers the box, not its patcher box, or null after posting why. Id, class name and class are
// all checked before anything is allocated.
void *zav_patcher_newbox(zav_patcher *p, const char *id, const char *text) {
    if (!is_patcher(p)) return nullptr;
    zav_symbol *ids;
    {
        std::lock_guard g(zav_patch::patch_lock());
        if (id && *id) {
            ids = gensym(id);
        } else {
            // Counts on until a free id turns up: with serial at 0 and "obj-1" already given by
            // the program, the new box becomes "obj-2". Numbers are not handed back when the box
            // then fails.
            do {
                ids = gensym(("obj-" + std::to_string(++p->serial)).c_str());
            } while (jbox_find(p, ids));
        }
        if (jbox_find(p, ids)) {
            object_error(nullptr, "box %s: id already in use", ids->s_name);
            return nullptr;
        }
    }
    std::vector<zav_atom> w = words_of(text);
    if (w.empty() || w[0].a_type != A_SYM || !*w[0].a_w.w_sym->s_name) {
        object_error(nullptr, "box %s: no class name in \"%s\"", ids->s_name, text ? text : "");
        return nullptr;
    }
    zav_symbol *name = w[0].a_w.w_sym;
    // Looked up first so that an unknown class gets its own message, apart from a new function
    // that failed.
    if (!class_findbyname(syms().box, name)) {
        object_error(nullptr, "box %s: no class \"%s\"", ids->s_name, name->s_name);
        return nullptr;
    }
    auto *jb = static_cast<zav_jbox *>(object_alloc(g_jbox_class));
    if (!jb) return nullptr;
    jb->id = ids;
    jb->text = gensym(text);
    {
        // In the patcher from now on, so the id stays taken and the new function sees its patcher.
        std::lock_guard g(zav_patch::patch_lock());
        jb->patcher = p;
        p->boxes->push_back(jb);
    }
    void *box = create_box(name, long(w.size()) - 1, w.size() > 1 ? &w[1] : nullptr, jb, p);
    if (!box) {
        object_error(nullptr, "box %s: couldn't create \"%s\"", ids->s_name, text);
        // Freeing the record also takes it off the patcher's list, so the id can be used again.
        object_free(jb);
        return nullptr;
    }
    std::lock_guard g(zav_patch::patch_lock());
    // Both entries are marked as not owned, so the box does not free its patcher box or patcher
    // along with its own entries.
    object_obex_storeflags(box, syms().pound_b, jb, ZAV_OBEX_NOT_OWNED);
    object_obex_storeflags(box, syms().pound_p, p, ZAV_OBEX_NOT_OWNED);
    // line_of finds a cord's patcher boxes through this field; without it the box's cords would be
    // missing from "baglines".
    if (BoxIO *io = zav_patch::io_of(box, true)) io->jbox = jb;
    jb->object = box;
    return box;
}

// Null for an unknown id, and also for a box whose new function has not returned yet.
void *zav_patcher_getbox(zav_patcher *p, zav_symbol *id) {
    if (!is_patcher(p) || !id) return nullptr;
    std::lock_guard g(zav_patch::patch_lock());
    zav_jbox *jb = jbox_find(p, id);
    return jb ? jb->object : nullptr;
}

zav_symbol *jbox_get_id(zav_jbox *b) { return is_jbox(b) ? b->id : nullptr; }
void *jbox_get_object(zav_jbox *b) { return is_jbox(b) ? b->object : nullptr; }
zav_patcher *jbox_get_patcher(zav_jbox *b) { return is_jbox(b) ? b->patcher : nullptr; }

// Checks the outlet, then the inlet, then for an existing cord, and posts the first reason to
// refuse. The lock is held from the lookup to cord_add, so the outlet and inlet found cannot be
// edited away in between.
zav_err zav_box_connect(void *src, long outlet, void *dst, long inlet) {
    if (!object_valid(src) || !object_valid(dst)) {
        object_error(nullptr, "connect: not a box");
        return ZAV_ERR_INVALID_PTR;
    }
    std::lock_guard g(zav_patch::patch_lock());
    zav_outlet *o = outlet_nth(src, outlet);
    if (!o) return report(ZAV_ERR_GENERIC, "connect", src, outlet, dst, inlet, lacks(src, "outlet", outlet));
    Proxy *p = nullptr;
    if (!zav_patch::inlet_at(dst, inlet, &p))
        return report(ZAV_ERR_GENERIC, "connect", src, outlet, dst, inlet, lacks(dst, "inlet", inlet));
    if (zav_patch::cord_find(o, dst, p))
        return report(ZAV_ERR_DUPLICATE, "connect", src, outlet, dst, inlet, "already connected");
    return zav_patch::cord_add(o, dst, p, zav_patch::label_of(src), zav_patch::label_of(dst));
}

zav_err zav_box_disconnect(void *src, long outlet, void *dst, long inlet) {
    if (!object_valid(src) || !object_valid(dst)) {
        object_error(nullptr, "disconnect: not a box");
        return ZAV_ERR_INVALID_PTR;
    }
    std::lock_guard g(zav_patch::patch_lock());
    zav_outlet *o = outlet_nth(src, outlet);
    Proxy *p = nullptr;
    // A missing outlet, a missing inlet and a missing cord all end as a null c and share one
    // message.
    Cord *c = o && zav_patch::inlet_at(dst, inlet, &p) ? zav_patch::cord_find(o, dst, p) : nullptr;
    if (!c) return report(ZAV_ERR_GENERIC, "disconnect", src, outlet, dst, inlet, "no such cord");
    // False because the receiving box lives on; the cord was only disconnected.
    zav_patch::cord_remove(c, false);
    return ZAV_ERR_NONE;
}

zav_err zav_box_delete(void *box) { return object_valid(box) ? object_free(box) : zav_err(ZAV_ERR_INVALID_PTR); }

zav_err zav_box_send_atoms(void *box, long inlet, zav_symbol *s, long argc, zav_atom *argv) {
    if (!object_valid(box) || !s || argc < 0 || (argc > 0 && !argv)) return ZAV_ERR_INVALID_PTR;
    Proxy *p = nullptr;
    bool ok;
    {
        std::lock_guard g(zav_patch::patch_lock());
        // Only the inlet lookup needs the lock. It is let go before deliver, so the box's methods
        // do not run under a lock taken here.
        ok = zav_patch::inlet_at(box, inlet, &p);
    }
    if (!ok) {
        zav_symbol *l = zav_patch::label_of(box);
        object_error(nullptr, "send %s %ld: %s has no inlet %ld", l->s_name, inlet, l->s_name, inlet);
        return ZAV_ERR_GENERIC;
    }
    return zav_patch::deliver(box, p, s, argc, argv) ? ZAV_ERR_NONE : ZAV_ERR_GENERIC;
}

zav_err zav_box_send(void *box, long inlet, const char *text) {
    if (!object_valid(box)) return ZAV_ERR_INVALID_PTR;
    std::vector<zav_atom> w = words_of(text);
    zav_symbol *s;
    long argc;
    zav_atom *argv;
    if (!message_of(w, &s, &argc, &argv)) {
        zav_symbol *l = zav_patch::label_of(box);
        object_error(nullptr, "send %s %ld: no message", l->s_name, inlet);
        return ZAV_ERR_GENERIC;
    }
    // argv points into w, which stays alive until this call has returned.
    return zav_box_send_atoms(box, inlet, s, argc, argv);
}

zav_err zav_box_assist(void *box, long io, long index, char *text) {
    if (!text) return ZAV_ERR_INVALID_PTR;
    // Cleared before the other checks, so the caller has an empty string on each later return that
    // writes no text, including that of a box without an "assist" method.
    text[0] = 0;
    if (!object_valid(box)) return ZAV_ERR_INVALID_PTR;
    zav_method f = zgetfn(box, syms().assist);
    if (!f) return ZAV_ERR_NONE;
    void *jb = nullptr;
    object_obex_lookup(box, syms().pound_b, &jb);
    // The method writes into a local buffer whose last byte is then forced to 0, so the copy ends
    // within ZAV_ASSIST_SIZE bytes. The caller's buffer must hold that many.
    char buf[ZAV_ASSIST_SIZE] = {};
    void *w[8] = {jb, reinterpret_cast<void *>(io), reinterpret_cast<void *>(index), buf};
    zav::call_words(f, box, w);
    buf[ZAV_ASSIST_SIZE - 1] = 0;
    std::memcpy(text, buf, std::strlen(buf) + 1);
    return ZAV_ERR_NONE;
}

// Makes a box outside any patcher: "#B" and "#P" are bound to null while its new function runs, so
// it does not see those of a box being made around it.
void *newinstance(zav_symbol *name, long argc, zav_atom *argv) {
    if (!name || argc < 0 || (argc > 0 && !argv)) return nullptr;
    if (!class_findbyname(syms().box, name)) return nullptr;
    return create_box(name, argc, argv, nullptr, nullptr);
}

zav_err freeobject(void *o) { return object_free(o); }

long object_refpage_method_is_undocumented(void *, void *method) { return refpage_mark(method, "undocumented"); }
long object_refpage_method_is_groupreference(void *, void *method) { return refpage_mark(method, "groupreference"); }

}  // extern "C"
