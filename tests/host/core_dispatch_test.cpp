// Objects and dispatch by name: word calls, typed calls, the decorator rule.
#include <cstring>

#include "core_testutil.h"
#include "support/atoms.h"

using namespace coretest;

namespace {

// Records what a method received.
struct Seen {
    // Every m_ function bumps this count, so a test can tell a refused call, where it stays 0,
    // from one that ran and received zeros.
    int calls = 0;
    void *self = nullptr;
    int64_t l = 0;
    double d = 0, d2 = 0;
    zav_symbol *s = nullptr;
    void *obj = nullptr;
    long argc = -1;
    // Holds the caller's pointer, not a copy of the atoms, so it may be compared or read only
    // while the caller's array is alive.
    zav_atom *argv = nullptr;
};
// One record shared by all the m_ functions. It outlives each test, so SetUp clears it, and the
// table-driven test clears it again for each case.
Seen seen;

void *m_none(Probe *x) {
    seen.calls++;
    seen.self = x;
    // The cast goes through intptr_t so that the integer has pointer width before it becomes a
    // void pointer. Tests cast back the same way to read the number.
    return (void *)(intptr_t)41;
}
void *m_long(Probe *x, int64_t v) {
    seen.calls++;
    seen.self = x;
    seen.l = v;
    // Doubling makes the result differ from the argument, so a test can check both separately: 21
    // arrives in seen.l and 42 comes back.
    return (void *)(intptr_t)(v * 2);
}
void *m_float(Probe *x, double v) {
    seen.calls++;
    seen.self = x;
    seen.d = v;
    return nullptr;
}
void *m_sym(Probe *x, zav_symbol *s) {
    seen.calls++;
    seen.self = x;
    seen.s = s;
    return s;
}
// long, float, symbol, float, object in one call
void *m_mixed(Probe *x, int64_t l, double d, zav_symbol *s, double d2, void *o) {
    // Common 64-bit calling conventions pass integers and pointers in different registers from
    // doubles. Mixing the two kinds shows whether a dispatcher fills both sequences in the
    // declared order.
    seen.calls++;
    seen.self = x;
    seen.l = l;
    seen.d = d;
    seen.s = s;
    seen.d2 = d2;
    seen.obj = o;
    return nullptr;
}
void *m_list(Probe *x, zav_symbol *s, long argc, zav_atom *argv) {
    seen.calls++;
    seen.self = x;
    seen.s = s;
    seen.argc = argc;
    seen.argv = argv;
    return (void *)(intptr_t)7;
}
void *m_listback(Probe *x, zav_symbol *s, long argc, zav_atom *argv, zav_atom *rv) {
    seen.calls++;
    seen.self = x;
    seen.s = s;
    seen.argc = argc;
    seen.argv = argv;
    // rv is written without a null check, so whoever calls this method must supply an atom even
    // when the original sender gave none.
    atom_setfloat(rv, 2.5);
    return nullptr;
}
void *m_private(Probe *x, void *a, void *b, void *c, void *d, void *e, void *f, void *g, void *h) {
    seen.calls++;
    seen.self = x;
    // Adding all eight words shows that none was lost: 1 to 8 must give 36.
    seen.l = (intptr_t)a + (intptr_t)b + (intptr_t)c + (intptr_t)d + (intptr_t)e + (intptr_t)f + (intptr_t)g +
             (intptr_t)h;
    // Answering the object itself lets a test tell this method from m_wrapper, which answers null
    // under the same message name.
    return x;
}
void *m_wrapper(Probe *x, zav_symbol *s, long argc, zav_atom *argv) {
    seen.calls++;
    seen.self = x;
    seen.s = s;
    seen.argc = argc;
    // The first atom is read only when the count is not zero, because an empty call may come with
    // a null argv. The value -1 then marks the empty list.
    seen.l = argc ? atom_getlong(argv) : -1;
    return nullptr;
}

// Each test gets a new class with 13 methods that cover the argument types, and one object of it.
// The methods write to the global record, and the tests compare that record with what they sent.
class CoreDispatch : public ::testing::Test {
protected:
    void SetUp() override {
        seen = Seen{};
        c = fresh_class("dispatch");
        ASSERT_NE(c, nullptr);
        class_addmethod(c, ZAV_METHOD(m_none), "none", 0);
        class_addmethod(c, ZAV_METHOD(m_long), "long", A_LONG, 0);
        class_addmethod(c, ZAV_METHOD(m_float), "float", A_FLOAT, 0);
        class_addmethod(c, ZAV_METHOD(m_sym), "sym", A_SYM, 0);
        // The three def messages reuse the functions of the plain ones. Only the declared type
        // differs, so a different outcome for an empty call comes from the declaration alone.
        class_addmethod(c, ZAV_METHOD(m_long), "deflong", A_DEFLONG, 0);
        class_addmethod(c, ZAV_METHOD(m_float), "deffloat", A_DEFFLOAT, 0);
        class_addmethod(c, ZAV_METHOD(m_sym), "defsym", A_DEFSYM, 0);
        class_addmethod(c, ZAV_METHOD(m_mixed), "mixed", A_LONG, A_FLOAT, A_SYM, A_FLOAT, A_OBJ, 0);
        class_addmethod(c, ZAV_METHOD(m_list), "list", A_GIMME, 0);
        class_addmethod(c, ZAV_METHOD(m_list), "deferred", A_DEFER_LOW, 0);
        class_addmethod(c, ZAV_METHOD(m_listback), "listback", A_GIMMEBACK, 0);
        class_addmethod(c, ZAV_METHOD(m_private), "private", A_CANT, 0);
        class_addmethod(c, ZAV_METHOD(m_private), "wrapped", A_CANT, 0);
        // Same name as the private method above. Atoms go to m_wrapper while word calls go on
        // reaching m_private, and the wrapper adds no entry to the message list.
        class_addtypedwrapper(c, ZAV_METHOD(m_wrapper), "wrapped", A_GIMME, 0);
        o = static_cast<Probe *>(object_alloc(c));
        ASSERT_NE(o, nullptr);
    }
    void TearDown() override {
        // A fatal assertion in SetUp still leads to TearDown, and o is null if the object was
        // never made.
        if (o) object_free(o);
    }
    zav_class *c = nullptr;
    Probe *o = nullptr;
};

TEST_F(CoreDispatch, AllocGivesZeroedObjectWithHeader) {
    EXPECT_EQ(o->ob.o_magic, ZAV_OBJECT_MAGIC);
    // The object reaches its class through this pointer in its header, so it has to be the very
    // list the class reports, not an equal copy.
    EXPECT_EQ(o->ob.o_messlist, class_messlist(c));
    EXPECT_EQ(o->value, 0);
    EXPECT_EQ(o->other, nullptr);
    EXPECT_EQ(object_class(o), c);
    EXPECT_EQ(object_classname(o), class_nameget(c));
    EXPECT_TRUE(object_valid(o));
}

TEST_F(CoreDispatch, WordCallsPassWordsAndAnswerTheWordResult) {
    EXPECT_EQ((intptr_t)object_method(o, S("none")), 41);
    EXPECT_EQ((intptr_t)object_method(o, S("long"), 21), 42);
    EXPECT_EQ(seen.l, 21);
    EXPECT_EQ(object_method(o, S("sym"), S("abc")), S("abc"));
    EXPECT_EQ(object_method(o, S("private"), 1, 2, 3, 4, 5, 6, 7, 8), o);
    // 1+2+3+4+5+6+7+8 = 36, so all eight words arrived.
    EXPECT_EQ(seen.l, 36);
    EXPECT_EQ(seen.self, o);
}

TEST_F(CoreDispatch, WordCallsOfFloatMethodsConvertTheWord) {
    // The word 3 is an integer, but the method is declared with A_FLOAT, so it must arrive as 3.0
    // and not as the bits of an integer read as a double.
    object_method(o, S("float"), 3);
    EXPECT_EQ(seen.d, 3.0);
}

TEST_F(CoreDispatch, WordCallsOfListMethodsTakeCountAndAtoms) {
    zav_atom a[2];
    atom_setlong(a, 1);
    atom_setlong(a + 1, 2);
    EXPECT_EQ((intptr_t)object_method(o, S("list"), 2, a), 7);
    EXPECT_EQ(seen.s, S("list"));
    EXPECT_EQ(seen.argc, 2);
    // The addresses are equal, so the list method works on the caller's own atoms and changes to
    // them would be visible to the caller.
    EXPECT_EQ(seen.argv, a);
    zav_atom rv{};
    // For a method declared with A_GIMMEBACK, the word call takes a third word after count and
    // atoms: the address of the result atom.
    object_method(o, S("listback"), 0, nullptr, &rv);
    EXPECT_EQ(rv.a_type, A_FLOAT);
    object_method(o, S("listback"));  // no result atom given: the method still has one to write
    // One call of list and two of listback make three.
    EXPECT_EQ(seen.calls, 3);
}

TEST_F(CoreDispatch, MissingMessageAnswersZero) {
    EXPECT_EQ(object_method(o, S("no_such_message")), nullptr);
    // A null object or a null name is answered like an unknown message: the result is null and no
    // method runs.
    EXPECT_EQ(object_method(nullptr, S("none")), nullptr);
    EXPECT_EQ(object_method(o, nullptr), nullptr);
    EXPECT_EQ(seen.calls, 0);
}

TEST_F(CoreDispatch, MethodLookups) {
    EXPECT_EQ(zgetfn(o, S("long")), ZAV_METHOD(m_long));
    EXPECT_EQ(zgetfn(o, S("absent")), nullptr);
    // Unlike zgetfn, which answers null here, this lookup hands back method_false, a function that
    // can be called and answers null. Callers must compare with method_false to detect a missing
    // method.
    zav_method mf = object_getmethod(o, S("absent"));
    ASSERT_EQ(mf, ZAV_METHOD(method_false));
    EXPECT_EQ(((void *(*)(void *))(void (*)())mf)(o), nullptr);
    EXPECT_EQ(((void *(*)(void *))(void (*)())method_true)(o), (void *)1);
    auto *e = static_cast<zav_messlist *>(object_mess(o, S("mixed")));
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->m_sym, S("mixed"));
    // The comparison covers the closing 0 as well, so an entry with extra types after A_OBJ would
    // fail.
    int32_t want[] = {A_LONG, A_FLOAT, A_SYM, A_FLOAT, A_OBJ, 0};
    EXPECT_EQ(std::memcmp(e->m_type, want, sizeof want), 0);
    // Looking up through the object or through its class gives the same entry, not a copy.
    EXPECT_EQ(class_mess(c, S("mixed")), e);
    EXPECT_EQ(class_method(c, S("mixed")), ZAV_METHOD(m_mixed));
}

TEST_F(CoreDispatch, MethodObjectCarriesTheEntry) {
    void *mo = object_getmethod_object(o, S("long"));
    ASSERT_TRUE(object_valid(mo));
    // Because the same object comes back each time, whatever is stored on it, such as attributes,
    // is still there at the next request.
    EXPECT_EQ(object_getmethod_object(o, S("long")), mo);  // made once
    EXPECT_EQ(object_method(mo, S("getmesslist")), class_mess(c, S("long")));
    EXPECT_EQ(object_method(mo, S("getname")), S("long"));
    EXPECT_EQ(object_getmethod_object(o, S("absent")), nullptr);
    EXPECT_EQ(object_obex_store(mo, S("attributes"), nullptr), ZAV_ERR_NONE);
}

// Typed calls convert atoms to the declared argument types.
struct TypedCase {
    const char *msg;
    std::vector<zav_atom> args;
    zav_err status;
    // Compared only for messages whose name contains "long"; d is likewise compared only for names
    // containing "float".
    int64_t l;
    double d;
    // Null means that the case does not check the symbol.
    const char *s;
};

using kvdsupport::F;
using kvdsupport::L;
using kvdsupport::Y;

TEST_F(CoreDispatch, TypedCallsConvertAtoms) {
    // The cases cover exact types, conversion between numbers, and missing or unsuitable atoms.
    // 5.9 becomes 5, so the fraction is cut off, not rounded. A missing atom is an error for
    // A_LONG but gives a default for the def types.
    const TypedCase cases[] = {
        {"long", {L(5)}, ZAV_ERR_NONE, 5, 0, nullptr},
        {"long", {F(5.9)}, ZAV_ERR_NONE, 5, 0, nullptr},
        {"long", {}, ZAV_ERR_GENERIC, 0, 0, nullptr},         // missing
        {"long", {Y("x")}, ZAV_ERR_GENERIC, 0, 0, nullptr},   // does not convert
        {"float", {L(3)}, ZAV_ERR_NONE, 0, 3.0, nullptr},
        {"float", {F(0.25)}, ZAV_ERR_NONE, 0, 0.25, nullptr},
        {"sym", {Y("hello")}, ZAV_ERR_NONE, 0, 0, "hello"},
        {"sym", {L(1)}, ZAV_ERR_GENERIC, 0, 0, nullptr},
        {"deflong", {}, ZAV_ERR_NONE, 0, 0, nullptr},
        {"deffloat", {}, ZAV_ERR_NONE, 0, 0, nullptr},
        {"defsym", {}, ZAV_ERR_NONE, 0, 0, ""},
        {"long", {L(9), L(10)}, ZAV_ERR_NONE, 9, 0, nullptr},  // extra atoms are ignored
    };
    for (const TypedCase &tc : cases) {
        SCOPED_TRACE(std::string(tc.msg) + " with " + std::to_string(tc.args.size()) + " atoms");
        seen = Seen{};
        // A starting value that no case expects. Without it the 0 expected from deflong would also
        // match a record the method never wrote.
        seen.l = -99;
        // Made anew for each case, so a line printed by an earlier refusal cannot satisfy the
        // check below.
        ConsoleCapture cap;
        // The cases are const, so their data() would give pointers to const atoms; the call gets a
        // copy it may write to.
        std::vector<zav_atom> args = tc.args;
        zav_err r = object_method_typed(o, S(tc.msg), long(args.size()), args.data(), nullptr);
        EXPECT_EQ(r, tc.status);
        if (tc.status != ZAV_ERR_NONE) {
            // A conversion that fails must stop the call before the method runs, not hand it a
            // partly filled argument list.
            EXPECT_EQ(seen.calls, 0);
            EXPECT_FALSE(cap.lines().empty()) << "a refused call says why";
            continue;
        }
        EXPECT_EQ(seen.calls, 1);
        EXPECT_EQ(seen.self, o);
        std::string m = tc.msg;
        // Searching for a part of the name lets "long" and "deflong" share one check, as "float"
        // and "deffloat" do below.
        if (m.find("long") != std::string::npos) {
            EXPECT_EQ(seen.l, tc.l);
        }
        if (m.find("float") != std::string::npos) {
            EXPECT_EQ(seen.d, tc.d);
        }
        if (tc.s) {
            EXPECT_EQ(seen.s, gensym(tc.s));
        }
    }
}

TEST_F(CoreDispatch, TypedCallMixesIntegerAndFloatArguments) {
    Probe *other = static_cast<Probe *>(object_alloc(c));
    // The fifth atom starts empty and gets its object on the next line. L(8) stands where a float
    // is declared, so it has to arrive as 8.0.
    zav_atom a[] = {L(-4), F(1.5), Y("mid"), L(8), {}};
    atom_setobj(&a[4], other);
    ASSERT_EQ(object_method_typed(o, S("mixed"), 5, a, nullptr), ZAV_ERR_NONE);
    EXPECT_EQ(seen.l, -4);
    EXPECT_EQ(seen.d, 1.5);
    EXPECT_EQ(seen.s, S("mid"));
    EXPECT_EQ(seen.d2, 8.0);
    EXPECT_EQ(seen.obj, other);
    object_free(other);
}

TEST_F(CoreDispatch, TypedCallResults) {
    zav_atom rv{};
    zav_atom one = L(3);
    // A word result goes into the result atom: a long ...
    ASSERT_EQ(object_method_typed(o, S("long"), 1, &one, &rv), ZAV_ERR_NONE);
    EXPECT_EQ(rv.a_type, A_LONG);
    // m_long doubles its argument: 3 gives 6.
    EXPECT_EQ(atom_getlong(&rv), 6);
    // ... a symbol ...
    zav_atom sy = Y("back");
    ASSERT_EQ(object_method_typed(o, S("sym"), 1, &sy, &rv), ZAV_ERR_NONE);
    EXPECT_EQ(atom_getsym(&rv), S("back"));
    // ... and a list method's atoms are its own.
    ASSERT_EQ(object_method_typed(o, S("listback"), 1, &one, &rv), ZAV_ERR_NONE);
    EXPECT_EQ(seen.argc, 1);
    EXPECT_EQ(atom_getfloat(&rv), 2.5);
    EXPECT_EQ(object_method_typed(o, S("list"), 1, &one, nullptr), ZAV_ERR_NONE);
    EXPECT_EQ(seen.s, S("list"));
    EXPECT_EQ(object_method_typed(o, S("deferred"), 0, nullptr, nullptr), ZAV_ERR_NONE);
    // The call before left argc at 1, so reading 0 here shows that the A_DEFER_LOW method had
    // already run when the typed call returned.
    EXPECT_EQ(seen.argc, 0);
    // typedmess has no status or result atom; it answers the method's word directly.
    EXPECT_EQ((intptr_t)typedmess(o, S("long"), 1, &one), 6);
}

TEST_F(CoreDispatch, PrivateMethodsTakeAtomsOnlyThroughTheirWrapper) {
    ConsoleCapture cap;
    // Atoms cannot be converted for A_CANT because it declares no argument types, so the typed
    // call is refused before the method runs.
    EXPECT_EQ(object_method_typed(o, S("private"), 0, nullptr, nullptr), ZAV_ERR_GENERIC);
    EXPECT_EQ(seen.calls, 0);
    zav_atom one = L(12);
    EXPECT_EQ(object_method_typed(o, S("wrapped"), 1, &one, nullptr), ZAV_ERR_NONE);
    EXPECT_EQ(seen.calls, 1);
    // 12 is the first atom as read by m_wrapper, which shows that the wrapper ran and not
    // m_private.
    EXPECT_EQ(seen.l, 12);
    EXPECT_EQ(seen.s, S("wrapped"));
    ASSERT_NE(class_typedwrapper_get(c, S("wrapped")), nullptr);
    EXPECT_EQ(class_typedwrapper_get(c, S("wrapped"))->m_fun, ZAV_METHOD(m_wrapper));
    // Word calls still reach the private method itself.
    EXPECT_EQ(object_method(o, S("wrapped"), 1), o);
}

TEST_F(CoreDispatch, TypedCallsRejectBadInput) {
    zav_atom one = L(1);
    // A null object, a null name, or a count of 3 without an array is reported as a bad pointer. A
    // well-formed call to an unknown name gets the generic error instead.
    EXPECT_EQ(object_method_typed(nullptr, S("long"), 1, &one, nullptr), ZAV_ERR_INVALID_PTR);
    EXPECT_EQ(object_method_typed(o, nullptr, 1, &one, nullptr), ZAV_ERR_INVALID_PTR);
    EXPECT_EQ(object_method_typed(o, S("long"), 3, nullptr, nullptr), ZAV_ERR_INVALID_PTR);
    EXPECT_EQ(object_method_typed(o, S("absent"), 0, nullptr, nullptr), ZAV_ERR_GENERIC);
}

TEST_F(CoreDispatch, MessageListDoesNotMoveWhenMethodsAreAdded) {
    // The object copied this address into its header when it was allocated. If the list moved
    // while growing, every live object of the class would be left with a stale pointer.
    zav_messlist *first = o->ob.o_messlist;
    for (int i = 0; i < 200; i++) {
        std::string n = "late_" + std::to_string(i);
        ASSERT_EQ(class_addmethod(c, ZAV_METHOD(m_none), n.c_str(), 0), ZAV_ERR_NONE);
    }
    EXPECT_EQ(o->ob.o_messlist, first);
    // The object was made before this method was added, yet finds it, since both share one list.
    EXPECT_EQ((intptr_t)object_method(o, S("late_199")), 41);
    // The entry before the first names the class and holds its record; the list ends with a null name.
    EXPECT_EQ(first[-1].m_sym, class_nameget(c));
    EXPECT_EQ(first[-1].m_data, c);
    long n = 0;
    while (first[n].m_sym) n++;
    // One private first entry, the 13 methods from SetUp and the 200 added here make 214. The
    // typed wrapper is not counted.
    EXPECT_EQ(n, 1 + 13 + 200);
}

// ---- the decorator rule ----

struct Deco {
    // The header must be the first member, since the same address is used both as an object and as
    // a Deco.
    zav_object ob;
    void *target;
    // Counts how often the host asked for a target, which lets tests see how many forwarding steps
    // a message took.
    int asked;
};

// The host calls this with the name of a message the object does not answer, and sends the message
// on to the object returned.
void *deco_decorator(Deco *x, zav_symbol *s) {
    x->asked++;
    (void)s;
    return x->target;
}

TEST_F(CoreDispatch, MissingMessageGoesToTheDecoratorObject) {
    // The instance size must be given as sizeof(Deco), or target and asked would lie outside the
    // allocated memory.
    zav_class *dc = fresh_class("decorated", nullptr, nullptr, sizeof(Deco));
    class_addmethod(dc, ZAV_METHOD(deco_decorator), "decorator", A_CANT, 0);
    auto *d = static_cast<Deco *>(object_alloc(dc));
    d->target = o;
    EXPECT_EQ((intptr_t)object_method(d, S("long"), 4), 8);
    // The method receives the target as its object, not the decorator that was addressed.
    EXPECT_EQ(seen.self, o);
    zav_atom one = L(5);
    EXPECT_EQ(object_method_typed(d, S("long"), 1, &one, nullptr), ZAV_ERR_NONE);
    EXPECT_EQ(seen.l, 5);
    EXPECT_EQ(object_method(d, S("absent_everywhere")), nullptr);
    // The word call, the typed call and the unknown message each asked once, so a message the
    // target also lacks does not lead to a second question.
    EXPECT_EQ(d->asked, 3);
    // The target stays alive: o belongs to the fixture, and TearDown frees it.
    object_free(d);
}

TEST_F(CoreDispatch, DecoratorCyclesEndWithZero) {
    zav_class *dc = fresh_class("cyclic", nullptr, nullptr, sizeof(Deco));
    class_addmethod(dc, ZAV_METHOD(deco_decorator), "decorator", A_CANT, 0);
    auto *a = static_cast<Deco *>(object_alloc(dc));
    auto *b = static_cast<Deco *>(object_alloc(dc));
    a->target = a;  // answers itself
    EXPECT_EQ(object_method(a, S("long"), 1), nullptr);
    EXPECT_EQ(object_method_typed(a, S("long"), 0, nullptr, nullptr), ZAV_ERR_GENERIC);
    // Two messages and two questions: an object that names itself as target is asked only once per
    // message.
    EXPECT_EQ(a->asked, 2);
    a->target = b;  // a -> b -> a
    b->target = a;
    EXPECT_EQ(object_method(a, S("long"), 1), nullptr);
    // Neither the self-reference nor the loop through two objects may end in a method call.
    EXPECT_EQ(seen.calls, 0);
    object_free(a);
    object_free(b);
}

// ---- creation by class name ----

Probe *made_by_words = nullptr;
// The new functions below allocate from this class, so a test must set it before each creation
// that reaches one of them.
zav_class *new_class_for_test = nullptr;
void *new_words(void *a, void *b) {
    // A negative first word stands for a new function that refuses; object_new must then answer
    // null.
    if ((intptr_t)a < 0) return nullptr;
    auto *x = static_cast<Probe *>(object_alloc(new_class_for_test));
    if (x) {
        x->value = (intptr_t)a;
        x->other = b;
    }
    made_by_words = x;
    return x;
}
void *new_list(zav_symbol *s, long argc, zav_atom *argv) {
    auto *x = static_cast<Probe *>(object_alloc(new_class_for_test));
    if (x) x->value = argc ? atom_getlong(argv) : -1;
    (void)s;
    return x;
}
void *new_fixed(int64_t l, double d) {
    auto *x = static_cast<Probe *>(object_alloc(new_class_for_test));
    // Both arguments show in one number: 3 and 0.5 give 3 + 5 = 8.
    if (x) x->value = l + (int64_t)(d * 10);
    return x;
}

TEST(CoreObjectNew, ByClassNameInItsNameSpace) {
    zav_symbol *ns = S("test_space");
    new_class_for_test = class_new("new_by_words", ZAV_METHOD(new_words), nullptr, sizeof(Probe), nullptr, A_CANT, 0);
    ASSERT_EQ(class_register(ns, new_class_for_test), ZAV_ERR_NONE);
    // The words after the class name go straight to new_words. The address 0x10 is only stored and
    // compared, never followed.
    auto *x = static_cast<Probe *>(object_new(ns, S("new_by_words"), 5, (void *)0x10));
    ASSERT_NE(x, nullptr);
    EXPECT_EQ(x->value, 5);
    EXPECT_EQ(x->other, (void *)0x10);
    EXPECT_EQ(object_new(ns, S("new_by_words"), -1), nullptr);      // its new function refused
    EXPECT_EQ(object_new(S("other_space"), S("new_by_words")), nullptr);  // not registered there
    EXPECT_EQ(object_new(ns, S("no_such_class")), nullptr);
    ConsoleCapture cap;
    // new_words is declared with A_CANT, so there are no types to convert atoms to and creation is
    // refused with a console line.
    EXPECT_EQ(object_new_typed(ns, S("new_by_words"), 0, nullptr), nullptr);  // private new, no wrapper
    EXPECT_FALSE(cap.lines().empty());
    object_free(x);
}

TEST(CoreObjectNew, TypedCreation) {
    zav_symbol *ns = S("test_space");
    zav_class *lc = class_new("new_by_list", ZAV_METHOD(new_list), nullptr, sizeof(Probe), nullptr, A_GIMME, 0);
    zav_class *fc = class_new("new_fixed", ZAV_METHOD(new_fixed), nullptr, sizeof(Probe), nullptr, A_LONG, A_FLOAT, 0);
    class_register(ns, lc);
    class_register(ns, fc);
    zav_atom a[2];
    atom_setlong(a, 3);
    atom_setfloat(a + 1, 0.5);
    new_class_for_test = lc;
    auto *x = static_cast<Probe *>(object_new_typed(ns, S("new_by_list"), 2, a));
    ASSERT_NE(x, nullptr);
    EXPECT_EQ(x->value, 3);
    // Must change before the second creation, or new_fixed would allocate an object of the list
    // class.
    new_class_for_test = fc;
    auto *y = static_cast<Probe *>(object_new_typed(ns, S("new_fixed"), 2, a));
    ASSERT_NE(y, nullptr);
    EXPECT_EQ(y->value, 8);
    object_free(x);
    object_free(y);
}

TEST(CoreObjectNew, TypedWrapperForAPrivateNew) {
    zav_symbol *ns = S("test_space");
    zav_class *pc = class_new("new_private_wrapped", ZAV_METHOD(new_words), nullptr, sizeof(Probe), nullptr, A_CANT, 0);
    // A wrapper under the name "new" serves typed creation, so new_list runs in place of the
    // private new_words.
    class_addtypedwrapper(pc, ZAV_METHOD(new_list), "new", A_GIMME, 0);
    class_register(ns, pc);
    new_class_for_test = pc;
    zav_atom a;
    atom_setlong(&a, 77);
    auto *x = static_cast<Probe *>(object_new_typed(ns, S("new_private_wrapped"), 1, &a));
    ASSERT_NE(x, nullptr);
    EXPECT_EQ(x->value, 77);
    object_free(x);
}

TEST(CoreObjectNew, CloneRetainRelease) {
    zav_class *c = fresh_class("clone");
    auto *x = static_cast<Probe *>(object_alloc(c));
    x->value = 12;
    // Pointing the object at itself shows how the clone treats pointers: y->other is still x, so
    // the address is copied and not redirected to the clone.
    x->other = x;
    auto *y = static_cast<Probe *>(object_clone(x));
    ASSERT_NE(y, nullptr);
    EXPECT_NE(y, x);
    EXPECT_EQ(y->value, 12);
    EXPECT_EQ(y->other, x);
    EXPECT_EQ(y->ob.o_magic, ZAV_OBJECT_MAGIC);
    // A new object has one holder. Retain makes two, the first release leaves one, and the second
    // release frees the object.
    object_retain(x);
    object_release(x);  // one holder left
    EXPECT_TRUE(object_valid(x));
    object_release(x);
    EXPECT_FALSE(object_valid(x));
    EXPECT_EQ(object_free(x), ZAV_ERR_INVALID_PTR);  // never read again
    object_free(y);
}

}  // namespace
