/*
 * Builds the classes that the Lua bridge's tests drive, and the helpers that run scripts against
 * them. Registration stores each class in a global pointer; constructors allocate from that
 * pointer, so a class must be registered before its first object is made. The same pointers tell a
 * repeated registration to do nothing. Counters follow fixtures and boxes from creation to
 * freeing, while the recording classes store what they were given under a mutex and tests read it
 * back as a copy. Scripts run in a state from new_state through run, which turns the outcome into
 * a string that message can strip of its location.
 */
#include <lauxlib.h>

#include <mutex>

#include "kvd_attr.h"
#include "kvd_linklist.h"
#include "kvd_mop.h"
#include "kvd_object.h"
#include "kvd_startup.h"
#include "kvd_symbols.h"
#include "lua/lua_support.h"

namespace kvdlua {

namespace {

#define FN(f) KVD_METHOD(f)

struct MethodRow {
    const char *name;
    zav_method fn;
    long type;
};

// A row holds a single type, so a method with a longer argument list needs its own
// kvd_class_addmethod call.
void add_methods(void *c, std::initializer_list<MethodRow> rows) {
    for (const MethodRow &r : rows) kvd_class_addmethod(c, r.fn, r.name, r.type, 0);
}
void *offset_attr(const char *name, zav_symbol *type, size_t offset) {
    return kvd_attr_offset_new(name, type, 0, nullptr, nullptr, long(offset));
}
// size is the capacity in elements, and countoffset locates the field that says how many are in
// use. For "dim" these are 32 and dimcount, so a fresh fixture with dimcount 2 reads as two
// values.
void *array_attr(const char *name, zav_symbol *type, long size, size_t countoffset, size_t offset) {
    return kvd_attr_offset_array_new(name, type, size, 0, nullptr, nullptr, long(countoffset), long(offset));
}

// Atomic because a fixture may be freed on another thread than the one that made it, as one of the
// object tests does.
std::atomic<long> g_fixtures{0};
std::atomic<long> g_boxes{0};
void *g_fixture_class = nullptr;
void *g_other_class = nullptr;
void *g_window_class = nullptr;
void *g_render_class = nullptr;
std::mutex g_made_lock;
Made g_made;

// An object with nothing but the header.
struct Plain {
    zav_object ob;
};

// Works only once make_fixture_class has set g_other_class. fixture_new calls it for its child, so
// both classes must exist before the first fixture is made.
void *other_new() { return kvd_object_alloc(g_other_class); }
void *other_nop(Plain *) { return nullptr; }

// A method has one result atom, so several values travel as a single atom array object inside it.
void answer(zav_atom *rv, long n, const zav_atom *atoms) { atom_setobj(rv, atomarray_new(n, atoms)); }

void *fixture_new(zav_symbol *name) {
    auto *x = static_cast<Fixture *>(kvd_object_alloc(g_fixture_class));
    if (!x) return nullptr;
    g_fixtures++;  // the free function counts down
    x->child = other_new();
    // The fixture is already counted here, and freeing it runs fixture_free, which brings the
    // counter back down and skips the null child.
    if (!x->child) {
        object_free(x);
        return nullptr;
    }
    x->dimcount = 2;
    x->dim[0] = 4;
    x->dim[1] = 3;
    x->value = 1.5;
    x->name = name ? name : _kvd_sym_nothing;
    return x;
}
void fixture_free(Fixture *x) {
    // The fixture owns its child, so a Lua userdata of the child goes stale together with the
    // parent. The pointer is null when construction stopped before the child was made.
    if (x->child) kvd_object_free(x->child);
    g_fixtures--;
}

void *fixture_nop(Fixture *, zav_symbol *, long, zav_atom *) { return nullptr; }
kvd_err fixture_three(Fixture *, zav_symbol *, long, zav_atom *, zav_atom *rv) {
    zav_atom a[3];
    atom_setlong(&a[0], 1);
    atom_setfloat(&a[1], 2.5);
    atom_setsym(&a[2], gensym("x"));
    answer(rv, 3, a);
    return 0;
}
// Success with rv left untouched is how a method gives no result: in Lua, select('#', o:none()) is
// 0.
kvd_err fixture_none(Fixture *, zav_symbol *, long, zav_atom *, zav_atom *) { return 0; }
kvd_err fixture_child(Fixture *x, zav_symbol *, long, zav_atom *, zav_atom *rv) {
    // Only a reference is handed out; the fixture goes on owning the child and frees it later.
    atom_setobj(rv, x->child);
    return 0;
}
// The first argument is the count: many(100) answers the longs 1 to 100, and without an argument n
// is 0. Tests use large counts to push against the Lua stack.
kvd_err fixture_many(Fixture *, zav_symbol *, long argc, zav_atom *argv, zav_atom *rv) {
    long n = argc > 0 ? long(atom_getlong(argv)) : 0;
    std::vector<zav_atom> a(size_t(n > 0 ? n : 0));
    for (long i = 0; i < n; i++) atom_setlong(&a[size_t(i)], i + 1);
    answer(rv, n, a.data());
    return 0;
}
// Also serves as "getdim" and "value", where only the clash of the method name with an attribute
// matters, not the result.
kvd_err fixture_echo(Fixture *, zav_symbol *, long argc, zav_atom *argv, zav_atom *rv) {
    answer(rv, argc, argv);
    return 0;
}
void *fixture_secret(Fixture *) { return nullptr; }
kvd_err fixture_secret_typed(Fixture *, zav_symbol *, long, zav_atom *, zav_atom *rv) {
    atom_setsym(rv, gensym("secret"));
    return 0;
}

// new_fixture and new_other call this too, so the check on g_fixture_class keeps a later call from
// registering either class twice.
void make_fixture_class() {
    if (g_fixture_class) return;
    void *c = kvd_class_new("kvd_fixture", FN(fixture_new), FN(fixture_free), long(sizeof(Fixture)), A_CANT, 0);
    add_methods(c, {
                       {"nop", FN(fixture_nop), A_GIMME},
                       {"three", FN(fixture_three), A_GIMMEBACK},
                       {"none", FN(fixture_none), A_GIMMEBACK},
                       {"child", FN(fixture_child), A_GIMMEBACK},
                       {"many", FN(fixture_many), A_GIMMEBACK},
                       {"echo", FN(fixture_echo), A_GIMMEBACK},
                       {"getdim", FN(fixture_echo), A_GIMMEBACK},
                       {"value", FN(fixture_echo), A_GIMMEBACK},
                       {"secret", FN(fixture_secret), A_CANT},
                       {"hidden", FN(fixture_secret), A_CANT},
                   });
    // Gives the private "secret" a form that scripts can call. "hidden" shares the same private
    // function but gets no wrapper, so the two differ in nothing else.
    kvd_class_addtypedwrapper(c, FN(fixture_secret_typed), "secret", A_GIMMEBACK, 0);
    kvd_class_addattr(c, array_attr("dim", _kvd_sym_long, 32, offsetof(Fixture, dimcount), offsetof(Fixture, dim)));
    kvd_class_addattr(c, offset_attr("value", _kvd_sym_float64, offsetof(Fixture, value)));
    kvd_class_addattr(c, array_attr("empty", _kvd_sym_long, 4, offsetof(Fixture, emptycount), offsetof(Fixture, empty)));
    kvd_class_addattr(c, offset_attr("name", _kvd_sym_symbol, offsetof(Fixture, name)));
    kvd_class_register(c);
    g_fixture_class = c;
    void *o = kvd_class_new("kvd_other", FN(other_new), nullptr, long(sizeof(Plain)), A_CANT, 0);
    kvd_class_addmethod(o, FN(other_nop), "nop", A_GIMME, 0);
    kvd_class_register(o);
    g_other_class = o;
}

// The box module: the box class "kvd.loadme", whose first box registers the library class
// "kvd_loadme" (a word constructor keeping its name argument in the attribute "name").
struct Box {
    zav_object ob;
};
struct Loadme {
    zav_object ob;
    zav_symbol *name;
};
zav_class *g_box_class = nullptr;
void *g_loadme_class = nullptr;
void *loadme_new(zav_symbol *name) {
    auto *x = static_cast<Loadme *>(kvd_object_alloc(g_loadme_class));
    if (x) x->name = name;
    return x;
}
void *box_new(zav_symbol *, long, zav_atom *) {
    // The class is registered by the first box and then stays for the life of the process. A test
    // that wants to see it absent has to run before any box is made.
    if (!g_loadme_class) {
        void *c = kvd_class_new("kvd_loadme", FN(loadme_new), nullptr, long(sizeof(Loadme)), A_CANT, 0);
        kvd_class_addattr(c, offset_attr("name", _kvd_sym_symbol, offsetof(Loadme, name)));
        kvd_class_register(c);
        g_loadme_class = c;
    }
    g_boxes++;
    return newobject(g_box_class);
}
void box_free(Box *) { g_boxes--; }

// Each call replaces the previous record, so last_made shows only the latest construction. An argc
// of 0 or less gives an empty range and records no atoms.
void *graphics_new(zav_symbol *s, long argc, zav_atom *argv, void *cls) {
    std::lock_guard g(g_made_lock);
    g_made.classname = s;
    g_made.atoms.assign(argv, argv + (argc > 0 ? argc : 0));
    return kvd_object_alloc(cls);
}
struct Window {
    zav_object ob;
    int64_t visible;
};
// The constructor signature has no room for a class pointer, so each class has a thin wrapper that
// supplies its own.
void *window_new(zav_symbol *s, long argc, zav_atom *argv) { return graphics_new(s, argc, argv, g_window_class); }
void *render_new(zav_symbol *s, long argc, zav_atom *argv) { return graphics_new(s, argc, argv, g_render_class); }

}  // namespace

// Runs before every LuaTest case. Only initialize does work each time; the classes and the box are
// set up once.
void register_fixtures() {
    initialize();
    make_fixture_class();
    if (g_box_class) return;
    setup(&g_box_class, "kvd.loadme", FN(box_new), FN(box_free), long(sizeof(Box)), nullptr, A_GIMME, 0);
}

// Asks the library by name instead of testing g_loadme_class, so the answer reflects what a lookup
// would find.
bool loadme_class_loaded() { return kvd_class_findbyname(gensym("kvd_loadme")) != nullptr; }
long live_fixtures() { return g_fixtures.load(); }
long live_boxes() { return g_boxes.load(); }

// The caller owns the result and must free it or push it to Lua as owned.
void *new_fixture(const char *name) {
    make_fixture_class();
    return kvd_object_new(gensym("kvd_fixture"), gensym(name));
}

void *new_other() {
    make_fixture_class();
    return kvd_object_new(gensym("kvd_other"));
}

void register_graphics_fixtures() {
    if (g_window_class) return;
    void *w = kvd_class_new("kvd_window", FN(window_new), nullptr, long(sizeof(Window)), A_GIMME, 0);
    kvd_class_addattr(w, offset_attr("visible", _kvd_sym_long, offsetof(Window, visible)));
    kvd_class_register(w);
    g_window_class = w;
    void *r = kvd_class_new("kvd_gl_render", FN(render_new), nullptr, long(sizeof(Window)), A_GIMME, 0);
    kvd_class_register(r);
    g_render_class = r;
}

namespace {

void *g_recop_class = nullptr;
void *g_slab_class = nullptr;
std::mutex g_calc_lock;
Recorded g_calc;

// Copies the pointers out so the record can still be read after the list itself is gone; the
// objects are not kept alive by it.
std::vector<void *> items(void *list) {
    auto *l = static_cast<kvd_linklist *>(list);
    std::vector<void *> v;
    for (long i = 0; i < kvd_linklist_getsize(l); i++) v.push_back(kvd_linklist_getindex(l, i));
    return v;
}

void *recop_new() { return kvd_object_alloc(g_recop_class); }
// The contents are copied, while lists keeps the two raw list pointers, which serve for comparing
// identity. The answer is read before the lock is released, so it cannot mix with a concurrent
// recop_answer.
kvd_err recop_matrix_calc(Plain *, void *in, void *out) {
    std::lock_guard g(g_calc_lock);
    g_calc.calls++;
    g_calc.inputs = items(in);
    g_calc.outputs = items(out);
    g_calc.lists[0] = in;
    g_calc.lists[1] = out;
    return g_calc.answer;
}

void *slab_new() { return kvd_object_alloc(g_slab_class); }
// Counts in the same calls field as kvd_recop, so a test that uses both sees their sum unless it
// resets in between.
void *slab_compile(Plain *, void *x) {
    std::lock_guard g(g_calc_lock);
    g_calc.calls++;
    g_calc.compiled = x;
    return nullptr;
}

}  // namespace

void register_calc_fixtures() {
    if (g_recop_class) return;
    void *c = kvd_class_new("kvd_recop", FN(recop_new), nullptr, long(sizeof(Plain)), A_CANT, 0);
    kvd_class_addmethod(c, FN(recop_matrix_calc), "matrix_calc", A_CANT, 0);
    kvd_class_addadornment(c, kvd_mop_new(2, 1));
    kvd_class_register(c);
    g_recop_class = c;
    void *s = kvd_class_new("kvd_gl_slab", FN(slab_new), nullptr, long(sizeof(Plain)), A_CANT, 0);
    kvd_class_addmethod(s, FN(slab_compile), "compile", A_CANT, 0);
    kvd_class_register(s);
    g_slab_class = s;
}

Recorded recorded() {
    std::lock_guard g(g_calc_lock);
    return g_calc;
}
// Also sets the answer back to 0, so recop_answer has to come after the reset.
void recorder_reset() {
    std::lock_guard g(g_calc_lock);
    g_calc = Recorded{};
}
void recop_answer(kvd_err e) {
    std::lock_guard g(g_calc_lock);
    g_calc.answer = e;
}

Made last_made() {
    std::lock_guard g(g_made_lock);
    return g_made;
}

// The caller closes the state. With luaopen_kvd in package.preload, require "kvd" finds it there
// without searching for a library file. lua_setfield takes the function and lua_pop the two
// tables, so the stack is empty on return.
lua_State *new_state() {
    lua_State *L = zav_lua_newstate();
    if (!L) return nullptr;
    lua_getfield(L, LUA_GLOBALSINDEX, "package");
    lua_getfield(L, -1, "preload");
    lua_pushcfunction(L, luaopen_kvd);
    lua_setfield(L, -2, "kvd");
    lua_pop(L, 2);
    return L;
}

std::string run(lua_State *L, const std::string &code) {
    // A failed load skips the call. Either way one error value is on top, and popping it restores
    // the earlier height. After success the results stay, so callers that use fixed indices must
    // clear the stack first.
    if (luaL_loadstring(L, code.c_str()) != 0 || lua_pcall(L, 0, LUA_MULTRET, 0) != 0) {
        const char *e = lua_tostring(L, -1);
        // Copied before the pop, because Lua may collect the string once it is off the stack. An
        // error value such as a table or nil has no text and gets the fallback.
        std::string text = e ? e : "(error object is not a string)";
        lua_pop(L, 1);
        return text;
    }
    return "";
}

// For [string "x()"]:1: boom, close is 12, the search for ": " starts at 15 on the line number and
// finds 16, and the text from 18 on is "boom". A message without this prefix, or with a marker
// missing, comes back whole.
std::string message(const std::string &error) {
    if (error.rfind("[string \"", 0) != 0) return error;
    size_t close = error.find("\"]:");
    size_t colon = close == std::string::npos ? close : error.find(": ", close + 3);
    return colon == std::string::npos ? error : error.substr(colon + 2);
}

}  // namespace kvdlua
