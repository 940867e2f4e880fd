// Objects: allocation, creation by class name, freeing, and dispatch by method name.
#include "core.h"

#include <cstdlib>
#include <cstring>
#include <new>

#if !defined(__x86_64__) && !defined(__aarch64__)
#error "call_mixed relies on the x86-64 or AArch64 calling convention"
#endif

namespace {

// The class whose new function is running on this thread, which new_class_or reads; null outside
// any creation.
thread_local zav_class *t_new_class = nullptr;

// Restores the previous class on exit, so a new function that creates other objects finds its own
// class again afterwards.
struct NewClassScope {
    zav_class *saved;
    explicit NewClassScope(zav_class *c) : saved(t_new_class) { t_new_class = c; }
    ~NewClassScope() { t_new_class = saved; }
};

// Objects already on a decorator chain, so forwarding never comes back to one of them.
struct Chain {
    // Links live in the stack frames of the recursive dispatch calls, so a chain needs no
    // allocation and must not outlive the call that made it.
    const void *o;
    const Chain *next;
    bool has(const void *p) const {
        for (const Chain *c = this; c; c = c->next)
            if (c->o == p) return true;
        return false;
    }
};

zav_symbol *sym_decorator() {
    static zav_symbol *s = gensym("decorator");
    return s;
}

zav_symbol *sym_new() {
    static zav_symbol *s = gensym("new");
    return s;
}

zav_symbol *sym_anything() {
    static zav_symbol *s = gensym("anything");
    return s;
}

// Instances of a class copied from the atomarray class count too.
bool is_atomarray(void *o) {
    zav_class *c = object_class(o);
    zav_class *a = zav::atomarray_class();
    return c && (c == a || c->copied_from == a);
}

// A type-14 method called without a result atom: nobody receives a list it hands back.
void drop_unclaimed(zav_atom &spare) {
    // The spare atom starts zeroed and is tested again here, so a result that is no live atomarray
    // is left alone. Only atomarrays are freed: any other object handed back may belong to someone
    // else.
    if (spare.a_type == A_OBJ && object_valid(spare.a_w.w_obj) && is_atomarray(spare.a_w.w_obj))
        object_free(spare.a_w.w_obj);
}

// The range test relies on the list-like type codes from A_DEFER to A_USURP_LOW being contiguous.
bool is_list_type(int t) { return t == A_GIMME || (t >= A_DEFER && t <= A_USURP_LOW); }

using list_fn = void *(*)(void *, zav_symbol *, long, zav_atom *);
using listback_fn = void *(*)(void *, zav_symbol *, long, zav_atom *, zav_atom *);
using new_list_fn = void *(*)(zav_symbol *, long, zav_atom *);
using free_fn = void (*)(void *);

// A word call of a method with float arguments: the words in those places are taken as integers.
void *call_words_with_floats(zav_method f, void *self, bool has_self, const int32_t *types, void *const *w) {
    // Integer and float arguments are sorted into separate arrays, each in declared order, as
    // call_mixed expects. With self, types long, float, long and words 5, 2, 7 give ints {self, 5,
    // 7} and dbls {2.0}. Nine integer places hold self and all eight words.
    void *ints[9] = {};
    double dbls[8] = {};
    int ni = 0, nd = 0;
    if (has_self) ints[ni++] = self;
    for (int k = 0; k < 8; k++) {
        int t = k < ZAV_MAX_METHOD_TYPES ? types[k] : 0;
        if ((t == A_FLOAT || t == A_DEFFLOAT) && nd < 8) dbls[nd++] = double(intptr_t(w[k]));
        else if (ni < 9) ints[ni++] = w[k];
    }
    return zav::call_mixed(f, ints, dbls);
}

// Turns plain words into the call the entry's kind needs. For list methods the words carry a count
// in w[0] and the atoms in w[1]; a list-back method also takes its result atom from w[2], or a
// spare one when that is null.
void *call_entry_words(void *o, zav::Resolved r, void *const *w) {
    zav_messlist *e = r.e;
    switch (r.kind) {
    case zav::kCallWords:
        return zav::call_words(e->m_fun, o, w);
    case zav::kCallWordsFloat:
        return call_words_with_floats(e->m_fun, o, true, e->m_type, w);
    case zav::kCallList:
        return zav::fn_as<list_fn>(e->m_fun)(o, e->m_sym, long(intptr_t(w[0])), static_cast<zav_atom *>(w[1]));
    case zav::kCallListBack: {
        zav_atom spare{};
        auto *rv = w[2] ? static_cast<zav_atom *>(w[2]) : &spare;
        void *res = zav::fn_as<listback_fn>(e->m_fun)(o, e->m_sym, long(intptr_t(w[0])), static_cast<zav_atom *>(w[1]), rv);
        drop_unclaimed(spare);
        return res;
    }
    }
    return nullptr;
}

// The object that o's "decorator" answers for s, unless there is none or it is already on the chain.
void *decorator_for(void *o, zav_class *c, zav_symbol *s, const Chain *chain) {
    // Asks the object itself, by calling its "decorator" method with the wanted name as first word
    // and null for the rest. The answer is refused when it is null, o itself, an earlier member of
    // the chain or something without an object header, which keeps the recursion from looping.
    zav_messlist *e = zav::resolve(o, c, sym_decorator()).e;
    if (!e || !e->m_fun) return nullptr;
    void *w[8] = {s};
    void *d = zav::call_words(e->m_fun, o, w);
    if (!d || d == o || (chain && chain->has(d)) || !zav::has_header(d)) return nullptr;
    return d;
}

// Tries a method first, then an attribute message, then the decorator. An object without any of
// these yields null, which a caller cannot tell apart from a method that returned null.
void *dispatch_words(void *o, zav_symbol *s, void *const *w, const Chain *chain) {
    if (!zav::has_header(o) || !s) return nullptr;
    zav_class *c = zav::class_of(o);
    if (!c) return nullptr;
    if (zav::Resolved r = zav::resolve(o, c, s); r.e) return call_entry_words(o, r, w);
    void *result = nullptr;
    // Attribute messages read the first two words as a count and an atom pointer, the same layout
    // list methods use.
    if (zav_attr_dispatch(static_cast<zav_object *>(o), s, long(intptr_t(w[0])), static_cast<zav_atom *>(w[1]),
                          nullptr, &result))
        return result;
    if (void *d = decorator_for(o, c, s, chain)) {
        // Adds o to the chain before moving on. If A decorates to B and B answers A again, the
        // lookup from B finds A on the chain and stops.
        Chain link{o, chain};
        return dispatch_words(d, s, w, &link);
    }
    return nullptr;
}

// The word result of a typed call as an atom: a live object, a symbol, or else a long.
void set_rv_word(zav_atom *rv, void *word) {
    // A word carries no type, so it is inferred by looking it up: a long that happens to equal a
    // live object's address comes out as an object. A null word skips the live test.
    if (!rv) return;
    if (word && zav::live_contains(word)) atom_setobj(rv, word);
    else if (zav::is_symbol(word)) atom_setsym(rv, static_cast<zav_symbol *>(word));
    else atom_setlong(rv, int64_t(intptr_t(word)));
}

// Calls one entry with atoms, by its first declared type. The raw result goes to *word, and to rv
// when one is given.
zav_err call_entry_typed(void *o, zav_messlist *e, zav_symbol *s, long argc, zav_atom *argv, zav_atom *rv,
                         void **word) {
    int t = e->m_type[0];
    if (is_list_type(t)) {
        *word = zav::fn_as<list_fn>(e->m_fun)(o, s, argc, argv);
        set_rv_word(rv, *word);
        return ZAV_ERR_NONE;
    }
    // Here the method fills the result atom itself, so its returned word is taken as the error
    // code and is not turned into an atom.
    if (t == A_GIMMEBACK) {
        zav_atom spare{};
        *word = zav::fn_as<listback_fn>(e->m_fun)(o, s, argc, argv, rv ? rv : &spare);
        drop_unclaimed(spare);
        return zav_err(intptr_t(*word));
    }
    if (t == A_CANT) {
        object_error(o, "private method \"%s\" cannot be called with atoms", s->s_name);
        return ZAV_ERR_GENERIC;
    }
    void *ints[9] = {};
    double dbls[8] = {};
    // Slot 0 is the object, so conversion fills the integer arguments from slot 1. If it fails,
    // the method is not called and *word stays as the caller set it.
    ints[0] = o;
    if (!zav::convert_fixed(o, s, e->m_type, argc, argv, ints, 1, dbls)) return ZAV_ERR_GENERIC;
    *word = zav::call_mixed(e->m_fun, ints, dbls);
    set_rv_word(rv, *word);
    return ZAV_ERR_NONE;
}

// Typed dispatch; *unanswered is set when nothing takes the message.
zav_err dispatch_typed(void *o, zav_symbol *s, long argc, zav_atom *argv, zav_atom *rv, void **word,
                       const Chain *chain, bool *unanswered) {
    *word = nullptr;
    if (!zav::has_header(o) || !s) return ZAV_ERR_INVALID_PTR;
    // A null argv is accepted when the count is 0.
    if (argc < 0 || (argc > 0 && !argv)) return ZAV_ERR_INVALID_PTR;
    zav_class *c = zav::class_of(o);
    if (!c) return ZAV_ERR_INVALID_PTR;
    zav_messlist *e = zav::resolve(o, c, s).e;
    // A private method is reached with atoms only through its typed wrapper.
    if (!e || e->m_type[0] == A_CANT) {
        // The wrapper is looked up both for a private method and for a name with no method at all.
        // If a private method has none, e stays as it was and call_entry_typed reports the error.
        if (zav_messlist *wr = class_typedwrapper_get(c, s)) e = wr;
    }
    if (e) return call_entry_typed(o, e, s, argc, argv, rv, word);
    if (zav_attr_dispatch(static_cast<zav_object *>(o), s, argc, argv, rv, nullptr)) return ZAV_ERR_NONE;
    // The same chain rule as in dispatch_words, so typed messages cannot circle between decorators
    // either. The decorated object goes through the full order itself, its own catch-all included,
    // and o's catch-all is then not tried.
    if (void *d = decorator_for(o, c, s, chain)) {
        Chain link{o, chain};
        return dispatch_typed(d, s, argc, argv, rv, word, &link, unanswered);
    }
    // The catch-all comes last, so attribute messages and decorators keep working for such boxes.
    if (zav_messlist *any = zav::resolve(o, c, sym_anything()).e; any && any->m_type[0] != A_CANT)
        return call_entry_typed(o, any, s, argc, argv, rv, word);
    *unanswered = true;
    // The flag separates "nobody takes this message" from a method that ran and returned the same
    // error code.
    return ZAV_ERR_GENERIC;
}

void *new_with_words(zav_class *c, void *const *w) {
    // A class without a new function gets a bare zero-filled object.
    if (!c->mnew) return object_alloc(c);
    NewClassScope scope(c);
    int t = c->newtypes[0];
    // List-style new functions receive the class name where a method would receive its object.
    if (is_list_type(t) || t == A_GIMMEBACK)
        return zav::fn_as<new_list_fn>(c->mnew)(c->name, long(intptr_t(w[0])), static_cast<zav_atom *>(w[1]));
    // There is no self here, so the words start at integer slot 0.
    if (zav::types_have_float(c->newtypes)) return call_words_with_floats(c->mnew, nullptr, false, c->newtypes, w);
    return zav::fn_as<zav::word8_fn>(c->mnew)(w[0], w[1], w[2], w[3], w[4], w[5], w[6], w[7]);
}

// ---- the method object: a method entry that can carry attributes ----

using zav::MethodObject;

zav_class *g_method_class = nullptr;

void *method_object_free(MethodObject *m) {
    // Cuts the entry's link back to this object, so object_getmethod_object makes a new one next
    // time instead of returning freed memory. Entries owned by the method object are skipped, as
    // is an entry that points to some other object.
    if (m->entry && !zav::method_object_owns_entry(m) && m->entry->m_data == m) m->entry->m_data = nullptr;
    return nullptr;
}
void *method_object_getmesslist(MethodObject *m) { return m->entry; }
void *method_object_getname(MethodObject *m) { return m->entry ? m->entry->m_sym : nullptr; }

}  // namespace

namespace zav {

// Takes a reference only if o is live and not being freed. object_free decides under the same
// lock, so it either sees this reference and keeps the object, or has already set freeing and
// makes this return false. A true result must be balanced by object_release.
bool hold_if_live(void *o) {
    if (!o) return false;
    LiveLock g(o);
    if (!g.live()) return false;
    ObjRecord *r = record_of(o);
    if (r->freeing.load()) return false;
    r->refs.fetch_add(1);
    return true;
}

// Lets one new function serve a class and its copies: inside the creation of a copy of fallback it
// returns the copy. An unrelated class under construction, or none, gives fallback.
zav_class *new_class_or(zav_class *fallback) {
    zav_class *c = t_new_class;
    return c && (c == fallback || c->copied_from == fallback) ? c : fallback;
}

zav_err typed_call(void *o, zav_symbol *s, long argc, zav_atom *argv, zav_atom *rv, bool *unanswered) {
    void *word;
    *unanswered = false;
    return dispatch_typed(o, s, argc, argv, rv, &word, nullptr, unanswered);
}

zav_err typed_call_entry(void *o, zav_messlist *e, zav_symbol *s, long argc, zav_atom *argv, zav_atom *rv) {
    void *word;
    return call_entry_typed(o, e, s, argc, argv, rv, &word);
}

// Sorts a type list into the kinds call_entry_words switches on. The list types are tested first
// because they decide the whole signature.
CallKind call_kind_of(const int32_t *types) {
    int t = types[0];
    if (is_list_type(t)) return kCallList;
    if (t == A_GIMMEBACK) return kCallListBack;
    return types_have_float(types) ? kCallWordsFloat : kCallWords;
}

// The list ends at the first 0 or after ZAV_MAX_METHOD_TYPES entries.
bool types_have_float(const int32_t *types) {
    for (int k = 0; k < ZAV_MAX_METHOD_TYPES && types[k]; k++)
        if (types[k] == A_FLOAT || types[k] == A_DEFFLOAT) return true;
    return false;
}

// One signature serves every mix of arguments because the System V x86-64 and AArch64 conventions
// number integer and floating-point registers separately. A method taking (object, long, double,
// long) finds them in i[0], i[1], d[0] and i[2], wherever the double stands in its list. Unused
// places are passed too and ignored by the callee.
void *call_mixed(zav_method f, void *const *i, const double *d) {
    using mixed_fn = void *(*)(void *, void *, void *, void *, void *, void *, void *, void *, void *, double,
                               double, double, double, double, double, double, double);
    return zav::fn_as<mixed_fn>(f)(i[0], i[1], i[2], i[3], i[4], i[5], i[6], i[7], i[8], d[0], d[1], d[2],
                                         d[3], d[4], d[5], d[6], d[7]);
}

// Fills ints from slot first and dbls from 0, following the declared types. Atoms beyond the
// declared types are ignored. On failure an error is posted and false returned, and the arrays may
// be partly filled.
bool convert_fixed(void *owner, zav_symbol *s, const int32_t *types, long argc, const zav_atom *argv, void **ints,
                   int first, double *dbls) {
    int ni = first, nd = 0;
    const char *name = s ? s->s_name : "";
    for (int k = 0; k < ZAV_MAX_METHOD_TYPES && types[k]; k++) {
        int t = types[k];
        // Null marks an argument the caller left out. The A_DEF types then take 0, 0.0 or the
        // empty symbol; the plain types report it missing.
        const zav_atom *a = k < argc ? &argv[k] : nullptr;
        bool numeric = a && (a->a_type == A_LONG || a->a_type == A_FLOAT);
        bool is_float = t == A_FLOAT || t == A_DEFFLOAT;
        // Checked before each store, as the arrays hold 9 integers and 8 doubles. With self in
        // slot 0, eight integer arguments still fit.
        if ((is_float && nd >= 8) || (!is_float && ni >= 9)) {
            object_error(owner, "too many arguments declared for \"%s\"", name);
            return false;
        }
        switch (t) {
        case A_LONG:
        case A_DEFLONG:
            if (!a && t == A_LONG) goto missing;
            if (a && !numeric) goto bad;
            // Float atoms are accepted for a long and long atoms for a float; the atom getters
            // convert. Symbols and objects are refused for both.
            ints[ni++] = reinterpret_cast<void *>(intptr_t(a ? atom_getlong(a) : 0));
            break;
        case A_FLOAT:
        case A_DEFFLOAT:
            if (!a && t == A_FLOAT) goto missing;
            if (a && !numeric) goto bad;
            dbls[nd++] = a ? atom_getfloat(a) : 0.0;
            break;
        case A_SYM:
        case A_DEFSYM:
            if (!a && t == A_SYM) goto missing;
            if (a && a->a_type != A_SYM) goto bad;
            ints[ni++] = a ? a->a_w.w_sym : gensym("");
            break;
        case A_OBJ:
            if (!a) goto missing;
            if (a->a_type != A_OBJ) goto bad;
            ints[ni++] = a->a_w.w_obj;
            break;
        default:
            object_error(owner, "\"%s\" declares an argument type %d that atoms cannot fill", name, t);
            return false;
        }
        // Steps over the two error exits below, which are reached by goto alone and use k for the
        // argument's number.
        continue;
    missing:
        object_error(owner, "missing argument %d for \"%s\"", k + 1, name);
        return false;
    bad:
        object_error(owner, "bad argument %d for \"%s\"", k + 1, name);
        return false;
    }
    return true;
}

// The pointer is set during the built-in set-up, so that must have run before it is read.
zav_class *method_class() {
    ensure_builtin_classes();
    return g_method_class;
}

zav_class *make_method_class() {
    g_method_class = class_new("method", nullptr, zav::as_method(method_object_free),
                               long(sizeof(MethodObject)), nullptr, A_CANT, 0);
    class_addmethod(g_method_class, zav::as_method(method_object_getmesslist), "getmesslist", A_CANT, 0);
    class_addmethod(g_method_class, zav::as_method(method_object_getname), "getname", A_CANT, 0);
    return g_method_class;
}

zav_symbol *sym_nobox() {
    static zav_symbol *s = gensym("nobox");
    return s;
}

void ensure_builtin_classes() {
    // Every class look-up passes here: after the first, one load instead of call_once's work.
    static std::atomic<bool> ready{false};
    // Pairs with the release store at the end: a thread that reads true also sees everything the
    // set-up wrote.
    if (ready.load(std::memory_order_acquire)) return;
    static std::once_flag once;
    // Code run in here must not call ensure_builtin_classes itself: ready is still false, and
    // re-entering call_once on the same flag deadlocks.
    std::call_once(once, [] {
        // The set-up happens once per process, so an injected failure must not land in it and
        // leave a built-in class unmade.
        NoFailScope exempt;
        for (zav_class *c : {make_hashtab_class(), make_linklist_class(), make_atomarray_class(), make_method_class()})
            class_register(sym_nobox(), c);
        zav_image_class_init();
        zav_patch::make_patcher_classes();
    });
    ready.store(true, std::memory_order_release);
}

}  // namespace zav

extern "C" {

// Makes one zeroed block with the ObjRecord in front and c->size bytes of object behind it; the
// returned pointer is to the object. It starts with one reference, and no new function is run.
void *object_alloc(zav_class *c) {
    if (!c) return nullptr;
    void *mem = zav::raw_alloc(sizeof(zav::ObjRecord) + size_t(c->size), true);
    if (!mem) return nullptr;
    auto *r = new (mem) zav::ObjRecord{};
    r->cls = c;
    r->refs.store(1, std::memory_order_relaxed);  // published with the object by live_insert
    auto *o = reinterpret_cast<zav_object *>(static_cast<char *>(mem) + sizeof(zav::ObjRecord));
    // Entry 0 holds the class name in m_sym, so the object points at entry 1 and object_classname
    // reads index -1.
    o->o_messlist = &c->entries[1];
    o->o_magic = ZAV_OBJECT_MAGIC;
    c->live.fetch_add(1);
    // Comes last, since from here on other threads can find the object valid. If the bitmap has no
    // memory for its node, the count and the block are undone in reverse order.
    if (!zav::live_insert(o)) {
        c->live.fetch_sub(1);
        r->~ObjRecord();
        std::free(mem);
        return nullptr;
    }
    return o;
}

void *object_new_imp(zav_symbol *name_space, zav_symbol *classname, void *p1, void *p2, void *p3, void *p4,
                     void *p5, void *p6, void *p7, void *p8) {
    zav_class *c = class_findbyname(name_space, classname);
    if (!c) return nullptr;
    void *w[8] = {p1, p2, p3, p4, p5, p6, p7, p8};
    return new_with_words(c, w);
}

// Makes an object from atoms. A class with no new function ignores the atoms and gives a bare
// object, and a private one goes through its typed wrapper.
void *object_new_typed(zav_symbol *name_space, zav_symbol *classname, long argc, zav_atom *argv) {
    zav_class *c = class_findbyname(name_space, classname);
    if (!c) return nullptr;
    if (argc < 0 || (argc > 0 && !argv)) return nullptr;
    if (!c->mnew) return object_alloc(c);
    int t = c->newtypes[0];
    if (is_list_type(t) || t == A_GIMMEBACK) {
        NewClassScope scope(c);
        return zav::fn_as<new_list_fn>(c->mnew)(c->name, argc, argv);
    }
    if (t == A_CANT) {
        // A private new function is reached with atoms only through a typed wrapper "new",
        // called as wrapper(class name, count, atoms).
        zav_messlist *wr = class_typedwrapper_get(c, sym_new());
        if (!wr) {
            object_error(nullptr, "%s: cannot be made from atoms", c->name->s_name);
            return nullptr;
        }
        NewClassScope scope(c);
        return zav::fn_as<new_list_fn>(wr->m_fun)(c->name, argc, argv);
    }
    void *ints[9] = {};
    double dbls[8] = {};
    // No self, so integers start at slot 0. Bad atoms are reported here under the class name,
    // before the new function runs.
    if (!zav::convert_fixed(nullptr, c->name, c->newtypes, argc, argv, ints, 0, dbls)) return nullptr;
    NewClassScope scope(c);
    return zav::call_mixed(c->mnew, ints, dbls);
}

int object_valid(void *o) { return zav::live_contains(o) ? 1 : 0; }

// Drops one reference, and tears the object down when that was the last.
zav_err object_free(void *o) {
    if (!o) return ZAV_ERR_INVALID_PTR;
    zav::ObjRecord *r;
    {
        // Decided under the live-set lock, so a pointer that was freed before is never read.
        zav::LiveLock g(o);
        if (!g.live()) return ZAV_ERR_INVALID_PTR;
        r = zav::record_of(o);
        if (r->freeing.load()) return ZAV_ERR_NONE;  // already being freed further up the stack
        // fetch_sub returns the count before the drop: 2 means another holder remains and the
        // object stays; 1 means this was the last.
        if (r->refs.fetch_sub(1) > 1) return ZAV_ERR_NONE;
        // Set under the lock, so hold_if_live refuses the object from now on, and a free function
        // that frees its own object returns early above.
        r->freeing.store(1);
    }
    // The lock is released by now because the free function may call object functions that take
    // it, and a std::mutex cannot be locked twice by one thread.
    zav_class *c = r->cls;
    zav::registry_object_freeing(o);
    if (c->mfree) zav::fn_as<free_fn>(c->mfree)(o);
    static_cast<zav_object *>(o)->o_magic = 0;
    // The free function ran with the object still valid, so it could use it normally. From here
    // object_valid says no, but the memory stays until the end because the releases below still
    // read the record.
    zav::live_erase(o);
    zav::registry_object_gone(o);
    zav::obex_release(o);
    // Inlets and outlets the free function left, each once, and the cords with them.
    if (r->io) zav::box_io_release(o);
    if (r->own.load()) zav::own_methods_release(o);
    c->live.fetch_sub(1);
    // The record was built by placement new inside the block, so it is destroyed by hand. The
    // block starts at r, not at o, so r is what gets freed.
    r->~ObjRecord();
    std::free(r);
    return ZAV_ERR_NONE;
}

void *object_method_imp(void *o, zav_symbol *s, void *p1, void *p2, void *p3, void *p4, void *p5, void *p6, void *p7,
                        void *p8) {
    // The common case inline: a method of the object's own class called with words.
    if (zav::has_header(o) && s) {
        zav_class *c = zav::class_of(o);
        // Objects with methods of their own take the general path, so this one stays a tail call.
        if (c && !zav::record_of(o)->own.load(std::memory_order_acquire)) {
            zav_messlist *e = zav::find_entry(c, s);
            // kinds runs parallel to entries, so the entry's offset is its index there. Other
            // kinds need their arguments rearranged and fall through to the general path, as does
            // a name the class lacks.
            if (e && c->kinds[e - c->entries] == zav::kCallWords)
                return zav::call_words8(e->m_fun, o, p1, p2, p3, p4, p5, p6, p7, p8);
        }
    }
    void *w[8] = {p1, p2, p3, p4, p5, p6, p7, p8};
    return dispatch_words(o, s, w, nullptr);
}

zav_err object_method_typed(void *o, zav_symbol *s, long argc, zav_atom *argv, zav_atom *rv) {
    void *word;
    bool unanswered = false;
    return dispatch_typed(o, s, argc, argv, rv, &word, nullptr, &unanswered);
}

// Returns the method's raw word. It is null on a failed dispatch, because dispatch_typed clears
// the word before anything else, and also when an attribute answered.
void *typedmess(void *o, zav_symbol *s, long argc, zav_atom *argv) {
    void *word;
    bool unanswered = false;
    dispatch_typed(o, s, argc, argv, nullptr, &word, nullptr, &unanswered);
    return word;
}

// Finds an object's own or its class's method without calling it. Attributes, decorators and the
// catch-all are not consulted.
zav_method zgetfn(void *o, zav_symbol *s) {
    if (!zav::has_header(o) || !s) return nullptr;
    zav_class *c = zav::class_of(o);
    if (!c) return nullptr;
    zav_messlist *e = zav::resolve(o, c, s).e;
    return e ? e->m_fun : nullptr;
}

// Never returns null: for an unknown name the caller gets method_false, which can be called and
// answers null.
zav_method object_getmethod(void *o, zav_symbol *s) {
    zav_method m = zgetfn(o, s);
    return m ? m : zav::as_method(method_false);
}

void *object_getmethod_object(void *o, zav_symbol *s) {
    if (!zav::has_header(o) || !s) return nullptr;
    zav_class *c = zav::class_of(o);
    if (!c) return nullptr;
    zav_messlist *e = zav::resolve(o, c, s).e;
    if (!e) return nullptr;
    if (e->m_data && object_class(e->m_data) == zav::method_class() &&
        zav::method_object_owns_entry(static_cast<MethodObject *>(e->m_data)))
        return e->m_data;  // a per-object method is its own method object
    // Fetched before c->lock is taken, so the built-in set-up it may start does not run under that
    // lock.
    zav_class *mc = zav::method_class();
    std::lock_guard g(c->lock);
    // Tested and set under the class lock, so threads asking at once share one method object for
    // the entry.
    if (!e->m_data) {
        auto *m = static_cast<MethodObject *>(object_alloc(mc));
        if (!m) return nullptr;
        m->entry = e;
        e->m_data = m;
    }
    return e->m_data;
}

void *method_false(void *) { return nullptr; }
void *method_true(void *) { return reinterpret_cast<void *>(intptr_t(1)); }

void *object_mess(void *o, zav_symbol *s) {
    if (!zav::has_header(o) || !s) return nullptr;
    zav_class *c = zav::class_of(o);
    return c ? zav::resolve(o, c, s).e : nullptr;
}

// Null for anything without an object header, so callers can compare the result directly.
zav_class *object_class(void *o) { return zav::has_header(o) ? zav::class_of(o) : nullptr; }

zav_symbol *object_classname(void *o) {
    if (!zav::has_header(o)) return nullptr;
    return static_cast<zav_object *>(o)->o_messlist[-1].m_sym;
}

// A shallow copy that runs no new function: pointers inside the fields are copied as they are, and
// both objects then refer to the same data. The clone starts with one reference of its own.
void *object_clone(void *o) {
    if (!object_valid(o)) return nullptr;
    zav_class *c = zav::record_of(o)->cls;
    void *n = object_alloc(c);
    if (!n) return nullptr;
    // Same field contents; the header, registration and extension records stay the clone's own.
    size_t body = size_t(c->size) - sizeof(zav_object);
    std::memcpy(static_cast<char *>(n) + sizeof(zav_object), static_cast<char *>(o) + sizeof(zav_object), body);
    return n;
}

// The live test and the increment happen under one lock, so the object cannot be torn down between
// them. A pointer that is no longer live is ignored.
void object_retain(void *o) {
    if (!o) return;
    zav::LiveLock g(o);
    if (g.live()) zav::record_of(o)->refs.fetch_add(1);
}

// The same act as freeing: each retain needs one release, and the call that drops the last
// reference runs the teardown.
void object_release(void *o) { object_free(o); }

}  // extern "C"
