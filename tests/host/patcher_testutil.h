// A box class for the patcher tests, "tbox <proxies> <outlets> [refuse]": its proxies are made
// from the highest number down and its outlets from the last one down, as box classes do; every
// message it gets is logged with the inlet it came through, and a test may react to it.
#ifndef PATCHER_TESTUTIL_H
#define PATCHER_TESTUTIL_H

#include "core_testutil.h"

#include <functional>
#include <mutex>
#include <string>
#include <vector>

namespace patchertest {

using kvdsupport::L;
using kvdsupport::S;
using kvdsupport::Y;

struct TBox {
    zav_object ob;
    long inlet;  // the proxies' field
    void *seen_b, *seen_p;
    zav_patcher *seen_patcher;  // of the patcher box, while the new function ran
    std::vector<void *> *proxies;
    std::vector<zav_outlet *> *outlets;
};

struct Got {
    TBox *box;
    zav_symbol *id;  // in its patcher, taken on arrival (the box may go later)
    zav_symbol *s;
    std::vector<zav_atom> atoms;
    long inlet, field;
};

struct Log {
    std::mutex lock;
    std::vector<Got> got;
    std::vector<TBox *> freed;
    // Called with each message after it is logged (on the delivering thread).
    std::function<void(TBox *, zav_symbol *, long, zav_atom *)> react;
    // Proxies the free function deletes itself (the rest is the host's).
    long free_own_proxies = 0;
    void clear() {
        std::lock_guard g(lock);
        got.clear();
        freed.clear();
        react = nullptr;
        free_own_proxies = 0;
    }
    std::vector<Got> take() {
        std::lock_guard g(lock);
        return got;
    }
};

inline Log &log() {
    static Log l;
    return l;
}

inline zav_class *&tbox_class() {
    static zav_class *c = nullptr;
    return c;
}

inline void *tbox_new(zav_symbol *name, long argc, zav_atom *argv) {
    if (argc > 2 && atom_getsym(&argv[2]) == S("refuse")) return nullptr;
    auto *x = static_cast<TBox *>(object_alloc(class_findbyname(S("box"), name)));
    if (!x) return nullptr;
    x->seen_b = S("#B")->s_thing;
    x->seen_p = S("#P")->s_thing;
    x->seen_patcher = jbox_get_patcher(static_cast<zav_jbox *>(x->seen_b));
    x->proxies = new std::vector<void *>;
    x->outlets = new std::vector<zav_outlet *>;
    long np = argc > 0 ? long(atom_getlong(&argv[0])) : 0, no = argc > 1 ? long(atom_getlong(&argv[1])) : 1;
    for (long k = np; k >= 1; k--) x->proxies->insert(x->proxies->begin(), proxy_new(x, k, &x->inlet));
    for (long k = no; k >= 1; k--) {
        std::string t = "type" + std::to_string(k - 1);
        x->outlets->insert(x->outlets->begin(), outlet_new(x, t.c_str()));
    }
    return x;
}

inline void tbox_free(TBox *x) {
    Log &l = log();
    for (long k = 0; k < l.free_own_proxies && k < long(x->proxies->size()); k++) proxy_delete((*x->proxies)[size_t(k)]);
    {
        std::lock_guard g(l.lock);
        l.freed.push_back(x);
    }
    delete x->proxies;
    delete x->outlets;
}

inline void *tbox_anything(TBox *x, zav_symbol *s, long argc, zav_atom *argv) {
    Log &l = log();
    void *jb = nullptr;
    object_obex_lookup(x, S("#B"), &jb);
    zav_symbol *id = jb ? jbox_get_id(static_cast<zav_jbox *>(jb)) : S("?");
    {
        std::lock_guard g(l.lock);
        l.got.push_back({x, id, s, std::vector<zav_atom>(argv, argv + argc), proxy_getinlet(x),
                         __atomic_load_n(&x->inlet, __ATOMIC_RELAXED)});
    }
    if (l.react) l.react(x, s, argc, argv);
    return nullptr;
}

// "out k sel args...": sends the rest out of outlet k.
inline void *tbox_out(TBox *x, zav_symbol *, long argc, zav_atom *argv) {
    if (argc < 2) return nullptr;
    long k = long(atom_getlong(&argv[0]));
    if (k >= 0 && size_t(k) < x->outlets->size())
        outlet_anything((*x->outlets)[size_t(k)], atom_getsym(&argv[1]), short(argc - 2), argv + 2);
    return nullptr;
}

inline void *tbox_assist(TBox *, void *, long io, long index, char *text) {
    snprintf_zero(text, ZAV_ASSIST_SIZE, "%s %ld", io == ZAV_ASSIST_INLET ? "in" : "out", index);
    return nullptr;
}

inline void tbox_setup() {
    if (tbox_class()) return;
    zav_class *c = class_new("tbox", ZAV_METHOD(tbox_new), ZAV_METHOD(tbox_free), sizeof(TBox), nullptr, A_GIMME, 0);
    class_addmethod(c, ZAV_METHOD(tbox_anything), "anything", A_GIMME, 0);
    class_addmethod(c, ZAV_METHOD(tbox_out), "out", A_GIMME, 0);
    class_addmethod(c, ZAV_METHOD(tbox_assist), "assist", A_CANT, 0);
    class_addmethod(c, ZAV_METHOD(stdinletinfo), "inletinfo", A_CANT, 0);
    class_register(S("box"), c);
    // A box without a catch-all, for messages it does not understand.
    zav_class *mute = class_new("tmute", ZAV_METHOD(tbox_new), ZAV_METHOD(tbox_free), sizeof(TBox), nullptr, A_GIMME, 0);
    class_addmethod(mute, ZAV_METHOD(tbox_out), "out", A_GIMME, 0);
    class_register(S("box"), mute);
    tbox_class() = c;
}

// The patcher of one test, with the console captured.
class PatcherTest : public ::testing::Test {
  protected:
    void SetUp() override {
        tbox_setup();
        log().clear();
        p = zav_patcher_new();
        ASSERT_NE(p, nullptr);
    }
    void TearDown() override {
        log().react = nullptr;
        object_free(p);
        log().clear();
    }
    TBox *box(const char *id, const char *text) {
        return static_cast<TBox *>(zav_patcher_newbox(p, id, text));
    }
    void send(void *b, long inlet, const char *text) { zav_box_send(b, inlet, text); }
    // Selectors logged, each with the box's id and the inlet: "b:go@1".
    std::vector<std::string> trail() {
        std::vector<std::string> out;
        for (const Got &g : log().take())
            out.push_back(std::string(g.id->s_name) + ":" + g.s->s_name + "@" + std::to_string(g.inlet));
        return out;
    }
    zav_patcher *p = nullptr;
    kvdsupport::ConsoleCapture console;
};

}  // namespace patchertest

#endif
