// The host's attribute interface, driven through a small attribute class of the test's own:
// attributes over int64 fields of their owner, reached only through their private methods.
#include <gtest/gtest.h>

#include <zav.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

// Interned symbols are equal when their pointers are, which is why this code compares them with ==
// throughout.
zav_symbol *S(const char *t) { return gensym(t); }

// Turns a function of any signature into the host's method type. The middle step through void
// (*)() is the form that GCC's function cast warning accepts. The signature is lost, so whoever
// calls the method has to pass the right arguments.
template <class F>
zav_method M(F f) {
    return reinterpret_cast<zav_method>(reinterpret_cast<void (*)()>(f));
}

// ---- the fake attribute: `size` int64 values at a byte offset of the owner ----

struct FakeAttr {
    zav_object ob;
    zav_symbol *name;
    // Bits that forbid something: 0x1 reading, 0x2 writing, 0x100 reading by the user, 0x200
    // writing by the user. kFailingGet shares the same word, so its bit must stay clear of these.
    long flags;
    // Counted in bytes from the start of the owner, as offsetof gives it.
    long offset;
    long size;
};

// Shared by all attributes of the class and set back to 0 in SetUp, so each test counts its own
// calls.
int g_gets, g_sets, g_attrs_freed;
constexpr long kFailingGet = 0x4000;  // the getter fills the values, then answers an error

// The offset is added while the pointer is a char pointer, so it counts bytes; the result is then
// indexed in whole int64 values.
int64_t *field(void *owner, FakeAttr *x) {
    return reinterpret_cast<int64_t *>(static_cast<char *>(owner) + x->offset);
}

// Fills the caller's array or makes one, depending on what comes in. With *ac of 2 and an array,
// reading the four values of "vec" writes two and leaves *ac at 2. With *ac of 0 it allocates four
// atoms that the receiver has to free.
zav_err fake_get(void *owner, FakeAttr *x, long *ac, zav_atom **av) {
    g_gets++;
    long n = x->size;
    if (*ac > 0 && *av) {
        if (n > *ac) n = *ac;
    } else {
        *av = static_cast<zav_atom *>(sysmem_newptr(long(n * sizeof(zav_atom))));
    }
    for (long i = 0; i < n; i++) atom_setlong(&(*av)[i], field(owner, x)[i]);
    *ac = n;
    // The error comes after the values are in place, so the caller of a failing getter is left
    // with an array it must release itself.
    return (x->flags & kFailingGet) ? ZAV_ERR_GENERIC : ZAV_ERR_NONE;
}

zav_err fake_set(void *owner, FakeAttr *x, long ac, zav_atom *av) {
    // Counted before the arguments are checked, so g_sets shows every call that arrives here,
    // refused or not.
    g_sets++;
    if (ac < 1 || !av) return ZAV_ERR_GENERIC;
    // Values beyond the given count are set to 0 and surplus ones are ignored. Writing {250, 7} to
    // "vec" therefore leaves 250, 7, 0, 0.
    for (long i = 0; i < x->size; i++) field(owner, x)[i] = i < ac ? atom_getlong(&av[i]) : 0;
    return ZAV_ERR_NONE;
}

zav_symbol *fake_getname(FakeAttr *x) { return x->name; }
zav_symbol *fake_gettype(FakeAttr *) { return S("long"); }
// Hands out the getter and setter as plain pointers, and null for other names.
// AttrMethodAnswersTheFunctionBehindAMessage compares against these same two addresses.
void *fake_getmethod(FakeAttr *, zav_symbol *which) {
    if (which == S("get")) return reinterpret_cast<void *>(&fake_get);
    if (which == S("set")) return reinterpret_cast<void *>(&fake_set);
    return nullptr;
}
// These four answer 1 unless their bit is set, so an attribute with flags 0 permits everything.
long fake_canget(FakeAttr *x) { return !(x->flags & 0x1); }
long fake_canset(FakeAttr *x) { return !(x->flags & 0x2); }
long fake_usercanget(FakeAttr *x) { return !(x->flags & 0x100); }
long fake_usercanset(FakeAttr *x) { return !(x->flags & 0x200); }
void fake_free(FakeAttr *) { g_attrs_freed++; }

// Built on first use and shared afterwards. The class is not registered under a name, as objects
// are made straight from the class pointer.
zav_class *fake_class() {
    static zav_class *c = [] {
        zav_class *k = class_new("test_fake_attr", nullptr, M(&fake_free), sizeof(FakeAttr), nullptr, A_CANT, 0);
        class_addmethod(k, M(&fake_getname), "getname", A_CANT, 0);
        class_addmethod(k, M(&fake_gettype), "gettype", A_CANT, 0);
        class_addmethod(k, M(&fake_getmethod), "getmethod", A_CANT, 0);
        class_addmethod(k, M(&fake_canget), "canget", A_CANT, 0);
        class_addmethod(k, M(&fake_canset), "canset", A_CANT, 0);
        class_addmethod(k, M(&fake_usercanget), "usercanget", A_CANT, 0);
        class_addmethod(k, M(&fake_usercanset), "usercanset", A_CANT, 0);
        return k;
    }();
    return c;
}

// Makes an attribute that reads and writes the owner's field at the offset. By default it covers
// one value and forbids nothing. The object or class it is added to takes it over.
FakeAttr *fake_attr(const char *name, long offset, long size = 1, long flags = 0) {
    auto *x = static_cast<FakeAttr *>(object_alloc(fake_class()));
    x->name = S(name);
    x->offset = offset;
    x->size = size;
    x->flags = flags;
    return x;
}

// ---- owners ----

struct Owner {
    zav_object ob;
    // The order matters: "broken" starts at other and covers two values, so it reads other and
    // hidden.
    int64_t a, b, other, hidden, locked;
    int64_t vec[4];
    long b_method_calls;
};

void *owner_b_method(Owner *o, zav_symbol *, long, zav_atom *) {
    o->b_method_calls++;
    return nullptr;
}

zav_class *owner_class() {
    static zav_class *c = [] {
        zav_class *k = class_new("test_attr_owner", nullptr, nullptr, sizeof(Owner), nullptr, A_CANT, 0);
        // "b" is deliberately both a method and an attribute, which lets a test see which of the
        // two a message reaches.
        class_addmethod(k, M(&owner_b_method), "b", A_GIMME, 0);
        class_addattr(k, fake_attr("a", offsetof(Owner, a)));
        class_addattr(k, fake_attr("b", offsetof(Owner, b)));
        class_addattr(k, fake_attr("vec", offsetof(Owner, vec), 4));
        // 0x300 is 0x100 and 0x200 together: closed to the user in both directions, open to code.
        class_addattr(k, fake_attr("hidden", offsetof(Owner, hidden), 1, 0x300));
        class_addattr(k, fake_attr("locked", offsetof(Owner, locked), 1, 0x2));
        // Added last. The tests that list names expect exactly this order of adding.
        class_addattr(k, fake_attr("broken", offsetof(Owner, other), 2, kFailingGet));
        return k;
    }();
    return c;
}

// A box: answers for the attributes of the object it wraps, which owns their values.
struct Box {
    zav_object ob;
    // Borrowed, not owned: the class has no free method, and the fixture frees the owner after the
    // box.
    void *inner;
};
void *box_attr_get(Box *b, zav_symbol *name) { return object_attr_get(b->inner, name); }
// Answers the object whose memory the getter and setter must work on. Without this the byte
// offsets would be applied to the box itself. It is null for a name the inner object lacks.
void *box_attr_gettarget(Box *b, zav_symbol *name) { return object_attr_get(b->inner, name) ? b->inner : nullptr; }
void *box_attr_getnames(Box *b, long *count, zav_symbol ***names) {
    // The error code is widened to a pointer because methods answer void pointers; ZAV_ERR_NONE
    // comes out as null.
    return reinterpret_cast<void *>(intptr_t(object_attr_getnames(b->inner, count, names)));
}

zav_class *box_class() {
    static zav_class *c = [] {
        zav_class *k = class_new("test_attr_box", nullptr, nullptr, sizeof(Box), nullptr, A_CANT, 0);
        class_addmethod(k, M(&box_attr_get), "attr_get", A_CANT, 0);
        class_addmethod(k, M(&box_attr_gettarget), "attr_gettarget", A_CANT, 0);
        class_addmethod(k, M(&box_attr_getnames), "attr_getnames", A_CANT, 0);
        return k;
    }();
    return c;
}

// A client that records its notifications.
struct Note {
    zav_symbol *msg;
    void *sender;
    void *data;
};
std::vector<Note> g_notes;
// The first two arguments, the client itself and a symbol, are dropped; the message, sender and
// data are what the tests look at.
void *client_notify(void *, zav_symbol *, zav_symbol *msg, void *sender, void *data) {
    g_notes.push_back({msg, sender, data});
    return nullptr;
}
zav_class *client_class() {
    static zav_class *c = [] {
        zav_class *k = class_new("test_attr_client", nullptr, nullptr, sizeof(zav_object), nullptr, A_CANT, 0);
        class_addmethod(k, M(&client_notify), "notify", A_CANT, 0);
        return k;
    }();
    return c;
}

// Makes atoms comparable as text: a symbol gives its name and anything else its type number in
// angle brackets. A long shows as <1> and a float as <2>, so the number itself is not checked
// here.
std::vector<std::string> texts(long n, const zav_atom *av) {
    std::vector<std::string> out;
    for (long i = 0; i < n; i++) {
        zav_symbol *s = atom_getsym(&av[i]);
        out.push_back(s ? s->s_name : "<" + std::to_string(av[i].a_type) + ">");
    }
    return out;
}

std::vector<std::string> names_of(void *o) {
    // Starts at -1 so that a call that fails without writing the count leaves the loop with
    // nothing to do.
    long n = -1;
    zav_symbol **names = nullptr;
    EXPECT_EQ(object_attr_getnames(o, &n, &names), ZAV_ERR_NONE);
    std::vector<std::string> out;
    for (long i = 0; i < n; i++) out.push_back(names[i]->s_name);
    // The caller owns the array but not the symbols in it.
    sysmem_freeptr(names);
    return out;
}

// Gives each test a fresh owner and clean counters. Further objects go through keep(), which frees
// them at the end even if an assertion stops the test early.
class AttrTest : public ::testing::Test {
protected:
    void SetUp() override {
        g_gets = g_sets = g_attrs_freed = 0;
        g_notes.clear();
        o = static_cast<Owner *>(object_alloc(owner_class()));
        ASSERT_NE(o, nullptr);
    }
    void TearDown() override {
        // Kept objects go first, so a box or a client is gone before the owner it refers to. A
        // test that frees the owner itself sets o to null.
        for (void *x : extra) object_free(x);
        if (o) object_free(o);
    }
    template <class T>
    T *keep(T *x) {
        extra.push_back(x);
        return x;
    }
    Owner *o = nullptr;
    std::vector<void *> extra;
};

// ---- finding attributes ----

TEST_F(AttrTest, PerObjectAttributeShadowsClassAttributeUntilDeleted) {
    Owner *peer = keep(static_cast<Owner *>(object_alloc(owner_class())));
    o->a = 1;
    o->other = 2;
    peer->a = 3;
    // Uses the field other, so the value read tells which attribute answered: 2 for the object's
    // own, 1 for the class's.
    FakeAttr *own = fake_attr("a", offsetof(Owner, other));
    ASSERT_EQ(object_addattr(o, own), ZAV_ERR_NONE);

    EXPECT_EQ(object_attr_get(o, S("a")), own);
    EXPECT_EQ(object_attr_getlong(o, S("a")), 2);
    EXPECT_EQ(object_attr_getlong(peer, S("a")), 3);  // other objects of the class keep the class one
    // "a" appears once although the object and its class both have one.
    EXPECT_EQ(names_of(o), (std::vector<std::string>{"a", "b", "vec", "hidden", "locked", "broken"}));

    EXPECT_EQ(object_deleteattr(o, S("a")), ZAV_ERR_NONE);
    EXPECT_EQ(g_attrs_freed, 1);
    // With its own attribute deleted, the object falls back to the class's, which reads the field
    // a, untouched at 1.
    EXPECT_EQ(object_attr_getlong(o, S("a")), 1);
    EXPECT_EQ(object_deleteattr(o, S("a")), ZAV_ERR_GENERIC);  // class attributes are not the object's
    EXPECT_EQ(object_deleteattr(o, S("nope")), ZAV_ERR_GENERIC);
}

TEST_F(AttrTest, PerObjectAttributesBelongToTheObject) {
    ASSERT_EQ(object_addattr(o, fake_attr("x", offsetof(Owner, other))), ZAV_ERR_NONE);
    // The same name again replaces, and frees, the first.
    FakeAttr *second = fake_attr("x", offsetof(Owner, b));
    ASSERT_EQ(object_addattr(o, second), ZAV_ERR_NONE);
    EXPECT_EQ(g_attrs_freed, 1);
    EXPECT_EQ(object_attr_get(o, S("x")), second);
    EXPECT_EQ(object_addattr(o, second), ZAV_ERR_NONE);  // adding it twice changes nothing
    EXPECT_EQ(g_attrs_freed, 1);
    // Made by the host and not from the fake class, so freeing it does not show in g_attrs_freed.
    object_addattr_parse(o, "label", S("symbol"), 0, "X");
    object_free(o);
    o = nullptr;
    // One was freed when it was replaced and the second goes with its owner, which makes two.
    EXPECT_EQ(g_attrs_freed, 2);
}

TEST_F(AttrTest, BoxAnswersForTheAttributesOfItsInnerObject) {
    Box *box = keep(static_cast<Box *>(object_alloc(box_class())));
    box->inner = o;
    o->a = 41;
    EXPECT_EQ(object_attr_get(box, S("a")), object_attr_get(o, S("a")));
    EXPECT_EQ(object_attr_getlong(box, S("a")), 41);  // the getter is handed the inner object
    zav_atom v;
    atom_setlong(&v, 9);
    // The write passes through the box and must land in the wrapped object's field, which the next
    // line reads directly.
    EXPECT_EQ(object_attr_setvalueof(box, S("a"), 1, &v), ZAV_ERR_NONE);
    EXPECT_EQ(o->a, 9);
    object_addattr_parse(box, "label", S("symbol"), 0, "Box");  // the box's own come first
    EXPECT_EQ(names_of(box), (std::vector<std::string>{"label", "a", "b", "vec", "hidden", "locked", "broken"}));
}

// ---- values as atoms ----

TEST_F(AttrTest, GetvalueofHandsOutACopyTheCallerFrees) {
    o->vec[0] = 5;
    o->vec[1] = 6;
    // A count of 0 with a null array asks for a new array.
    long ac = 0;
    zav_atom *av = nullptr;
    ASSERT_EQ(object_attr_getvalueof(o, S("vec"), &ac, &av), ZAV_ERR_NONE);
    ASSERT_EQ(ac, 4);
    atom_setlong(&av[0], 99);  // the copy is the caller's own
    long ac2 = 0;
    zav_atom *av2 = nullptr;
    ASSERT_EQ(object_attr_getvalueof(o, S("vec"), &ac2, &av2), ZAV_ERR_NONE);
    EXPECT_NE(av, av2);
    EXPECT_EQ(atom_getlong(&av2[0]), 5);
    EXPECT_EQ(atom_getlong(&av2[1]), 6);
    sysmem_freeptr(av);
    sysmem_freeptr(av2);

    // A caller's own array is filled, within its count.
    zav_atom mine[2];
    // The call takes the address of a pointer, so the local array needs one. It must still point
    // at mine afterwards, which shows that nothing was allocated in its place.
    zav_atom *p = mine;
    ac = 2;
    ASSERT_EQ(object_attr_getvalueof(o, S("vec"), &ac, &p), ZAV_ERR_NONE);
    EXPECT_EQ(p, mine);
    EXPECT_EQ(ac, 2);
    EXPECT_EQ(atom_getlong(&mine[1]), 6);

    // A failed read leaves nothing to free.
    ac = 0;
    av = nullptr;
    // The getter of "broken" allocates and then fails. The count of 0 and null pointer show that
    // the array does not reach the caller.
    EXPECT_EQ(object_attr_getvalueof(o, S("broken"), &ac, &av), ZAV_ERR_GENERIC);
    EXPECT_EQ(ac, 0);
    EXPECT_EQ(av, nullptr);
    EXPECT_EQ(object_attr_getlong(o, S("broken")), 0);
    zav_atom stale;
    av = &stale;  // with a count of 0 the array is not the caller's
    ac = 0;
    EXPECT_EQ(object_attr_getvalueof(o, S("missing"), &ac, &av), ZAV_ERR_GENERIC);
    EXPECT_EQ(ac, 0);
    EXPECT_EQ(av, nullptr);
}

TEST_F(AttrTest, UserLevelSetHonoursUserFlagsCodeLevelSetDoesNot) {
    zav_atom v;
    atom_setlong(&v, 7);
    // Setting by atoms counts as the user's doing and respects 0x200, while the typed setter on
    // the next lines counts as code and gets through.
    EXPECT_EQ(object_attr_setvalueof(o, S("hidden"), 1, &v), ZAV_ERR_GENERIC);
    EXPECT_EQ(o->hidden, 0);
    EXPECT_EQ(object_attr_setlong(o, S("hidden"), 7), ZAV_ERR_NONE);
    EXPECT_EQ(o->hidden, 7);
    EXPECT_EQ(object_attr_getlong(o, S("hidden")), 7);
    // Not writable at all.
    EXPECT_EQ(object_attr_setvalueof(o, S("locked"), 1, &v), ZAV_ERR_GENERIC);
    EXPECT_EQ(object_attr_setlong(o, S("locked"), 7), ZAV_ERR_GENERIC);
    EXPECT_EQ(o->locked, 0);
    // Four writes were tried and only the typed one on "hidden" reached the setter; the others
    // were refused before it was called.
    EXPECT_EQ(g_sets, 1);

    // "locked" still answers 1 for canset: these questions look at the user bits, not at 0x2, so a
    // yes does not promise that a write succeeds.
    struct Case {
        const char *name;
        long canget, canset;
    } cases[] = {{"a", 1, 1}, {"hidden", 0, 0}, {"locked", 1, 1}, {"missing", 0, 0}};
    for (const Case &c : cases) {
        EXPECT_EQ(object_attr_usercanget(o, S(c.name)), c.canget) << c.name;
        EXPECT_EQ(object_attr_usercanset(o, S(c.name)), c.canset) << c.name;
    }
}

TEST_F(AttrTest, TypedSettersAndGettersConvert) {
    // The value travels as a float atom and is cut to 2 when fake_set reads it as a long, so
    // reading it back as a float gives 2.0 and not 2.7.
    EXPECT_EQ(object_attr_setfloat(o, S("a"), 2.7), ZAV_ERR_NONE);
    EXPECT_EQ(o->a, 2);
    EXPECT_DOUBLE_EQ(object_attr_getfloat(o, S("a")), 2.0);
    EXPECT_EQ(object_attr_getsym(o, S("a")), S(""));  // a value that holds no symbol
    EXPECT_EQ(object_attr_getsym(o, S("missing")), nullptr);

    // Stored as 1, -3, 300 and 4, since the fraction is cut towards zero. Read as bytes, 300 keeps
    // its low eight bits: 300 - 256 = 44.
    const double d[] = {1.5, -3.9, 300, 4};
    ASSERT_EQ(object_attr_setdouble_array(o, S("vec"), 4, d), ZAV_ERR_NONE);
    int64_t l[4] = {};
    EXPECT_EQ(object_attr_getlong_array(o, S("vec"), 4, l), 4);
    EXPECT_EQ(l[0], 1);
    EXPECT_EQ(l[1], -3);
    uint8_t c[4] = {};
    EXPECT_EQ(object_attr_getchar_array(o, S("vec"), 4, c), 4);
    EXPECT_EQ(c[2], 300 & 0xff);
    double back[8] = {};
    EXPECT_EQ(object_attr_getdouble_array(o, S("vec"), 8, back), 4);  // answers what it copied
    EXPECT_DOUBLE_EQ(back[3], 4.0);
    float f[2] = {};
    EXPECT_EQ(object_attr_getfloat_array(o, S("vec"), 2, f), 2);
    EXPECT_FLOAT_EQ(f[1], -3.0f);
    EXPECT_EQ(object_attr_getlong_array(o, S("vec"), 0, l), 0);

    const uint8_t bytes[] = {250, 7};
    // Two values go into an attribute of four, and the setter clears the other two, so the earlier
    // 300 is gone.
    ASSERT_EQ(object_attr_setchar_array(o, S("vec"), 2, bytes), ZAV_ERR_NONE);
    EXPECT_EQ(o->vec[0], 250);
    EXPECT_EQ(o->vec[2], 0);

    // A host value attribute keeps floats; reading it as longs truncates.
    ASSERT_EQ(object_addattr_parse(o, "ratio", S("float64"), 0, "0.25 7.5"), ZAV_ERR_NONE);
    EXPECT_DOUBLE_EQ(object_attr_getfloat(o, S("ratio")), 0.25);
    // Room for four, but the attribute holds two, so 2 is answered. 7.5 becomes 7.
    EXPECT_EQ(object_attr_getlong_array(o, S("ratio"), 4, l), 2);
    EXPECT_EQ(l[1], 7);
    zav_symbol *const syms[] = {S("x"), S("y")};
    ASSERT_EQ(object_addattr_parse(o, "names", S("symbol"), 0, ""), ZAV_ERR_NONE);
    ASSERT_EQ(object_attr_setsym_array(o, S("names"), 2, syms), ZAV_ERR_NONE);
    zav_symbol *got[3] = {};
    EXPECT_EQ(object_attr_getsym_array(o, S("names"), 3, got), 2);
    EXPECT_EQ(got[1], S("y"));
    // One symbol replaces both earlier ones, and the single getter then reads the first value.
    EXPECT_EQ(object_attr_setsym(o, S("names"), S("z")), ZAV_ERR_NONE);
    EXPECT_EQ(object_attr_getsym(o, S("names")), S("z"));
}

TEST_F(AttrTest, LargeWritesReachTheSetterWhole) {
    // A count this large would show up a fixed-size buffer on the way to the setter. Room for 1200
    // is offered on reading, and the answer is the 1000 that exist.
    std::vector<int64_t> many(1000, 3);
    ASSERT_EQ(object_addattr_parse(o, "big", S("long"), 0, ""), ZAV_ERR_NONE);
    ASSERT_EQ(object_attr_setlong_array(o, S("big"), long(many.size()), many.data()), ZAV_ERR_NONE);
    std::vector<int64_t> back(1200);
    EXPECT_EQ(object_attr_getlong_array(o, S("big"), long(back.size()), back.data()), 1000);
    EXPECT_EQ(back[999], 3);
}

TEST_F(AttrTest, BadArgumentsAnswerErrors) {
    long ac = 0;
    zav_atom *av = nullptr;
    zav_atom v;
    atom_setlong(&v, 1);
    EXPECT_EQ(object_attr_get(nullptr, S("a")), nullptr);
    EXPECT_EQ(object_attr_get(o, nullptr), nullptr);
    // A bad argument answers ZAV_ERR_INVALID_PTR, while a good call for a name the object lacks
    // answers ZAV_ERR_GENERIC.
    EXPECT_EQ(object_attr_getvalueof(nullptr, S("a"), &ac, &av), ZAV_ERR_INVALID_PTR);
    EXPECT_EQ(object_attr_getvalueof(o, S("a"), nullptr, &av), ZAV_ERR_INVALID_PTR);
    EXPECT_EQ(object_attr_setvalueof(o, S("a"), 1, nullptr), ZAV_ERR_INVALID_PTR);
    EXPECT_EQ(object_attr_setvalueof(o, S("a"), -1, &v), ZAV_ERR_INVALID_PTR);
    EXPECT_EQ(object_attr_setlong_array(o, S("vec"), 2, nullptr), ZAV_ERR_INVALID_PTR);
    EXPECT_EQ(object_attr_setlong(o, S("missing"), 1), ZAV_ERR_GENERIC);
    EXPECT_EQ(object_attr_getlong_array(o, S("vec"), 4, nullptr), 0);
    EXPECT_EQ(object_attr_getnames(o, nullptr, nullptr), ZAV_ERR_INVALID_PTR);
    EXPECT_EQ(object_addattr(o, nullptr), ZAV_ERR_INVALID_PTR);
    // A valid object that is not an attribute is refused as well, here the owner itself.
    EXPECT_EQ(object_addattr(o, o), ZAV_ERR_INVALID_PTR);
    EXPECT_EQ(object_addattr_parse(o, nullptr, S("long"), 0, "1"), ZAV_ERR_INVALID_PTR);
    EXPECT_EQ(object_attr_touch(nullptr, S("a")), ZAV_ERR_INVALID_PTR);
    EXPECT_EQ(object_attr_touch_parse(o, nullptr), ZAV_ERR_INVALID_PTR);
    // A freed object is no longer an owner.
    Owner *gone = static_cast<Owner *>(object_alloc(owner_class()));
    object_free(gone);
    EXPECT_EQ(object_attr_get(gone, S("a")), nullptr);
    EXPECT_EQ(object_attr_setlong(gone, S("a"), 1), ZAV_ERR_GENERIC);
    // None of the calls above may have reached a setter, including those naming attributes that
    // exist.
    EXPECT_EQ(g_sets, 0);
}

// ---- notification ----

TEST_F(AttrTest, TouchNotifiesAttachedClientsWithTheAttribute) {
    void *client = keep(object_alloc(client_class()));
    ASSERT_EQ(object_attach_byptr(client, o), ZAV_ERR_NONE);
    ASSERT_EQ(object_attr_touch(o, S("a")), ZAV_ERR_NONE);
    ASSERT_EQ(g_notes.size(), 1u);
    EXPECT_EQ(g_notes[0].msg, S("attr_modified"));
    EXPECT_EQ(g_notes[0].sender, o);
    EXPECT_EQ(g_notes[0].data, object_attr_get(o, S("a")));

    g_notes.clear();
    // A name the object lacks is reported, and the others are still touched.
    EXPECT_EQ(object_attr_touch_parse(o, " b  nope\tvec "), ZAV_ERR_GENERIC);
    ASSERT_EQ(g_notes.size(), 2u);
    EXPECT_EQ(g_notes[0].data, object_attr_get(o, S("b")));
    EXPECT_EQ(g_notes[1].data, object_attr_get(o, S("vec")));
    EXPECT_EQ(object_attr_touch(o, S("nope")), ZAV_ERR_GENERIC);
    // Undone while both objects still exist, before TearDown frees them.
    object_detach_byptr(client, o);
}

// ---- messages named after attributes ----

TEST_F(AttrTest, AttributeNamedMessagesSetAndGetThroughTheAttribute) {
    zav_atom v[2];
    atom_setlong(&v[0], 12);
    atom_setlong(&v[1], 13);
    EXPECT_EQ(object_method(o, S("vec"), 2, v), nullptr);  // answers the setter's 0
    EXPECT_EQ(o->vec[1], 13);
    EXPECT_EQ(g_sets, 1);
    // A pointer in the place of the count is refused before anything reads atoms.
    EXPECT_EQ(object_method(o, S("vec"), v, v), reinterpret_cast<void *>(intptr_t(ZAV_ERR_INVALID_PTR)));
    EXPECT_EQ(g_sets, 1);

    long ac = 0;
    zav_atom *av = nullptr;
    // "get" in front of the attribute's name reads it. The count of 0 makes the getter allocate,
    // so the array is freed below.
    EXPECT_EQ(object_method(o, S("getvec"), &ac, &av), nullptr);
    ASSERT_EQ(ac, 4);
    EXPECT_EQ(atom_getlong(&av[0]), 12);
    EXPECT_EQ(g_gets, 1);
    sysmem_freeptr(av);

    // Typed calls: set with the atoms, get into the result atom (several values: an atom array).
    atom_setlong(&v[0], 21);
    EXPECT_EQ(object_method_typed(o, S("a"), 1, v, nullptr), ZAV_ERR_NONE);
    EXPECT_EQ(o->a, 21);
    zav_atom rv{};
    EXPECT_EQ(object_method_typed(o, S("geta"), 0, nullptr, &rv), ZAV_ERR_NONE);
    EXPECT_EQ(rv.a_type, A_LONG);
    EXPECT_EQ(atom_getlong(&rv), 21);
    rv = {};
    // Four values do not fit in one result atom, so the atom holds an object instead, which the
    // caller has to free once its values are copied out.
    EXPECT_EQ(object_method_typed(o, S("getvec"), 0, nullptr, &rv), ZAV_ERR_NONE);
    ASSERT_EQ(rv.a_type, A_OBJ);
    long n = 0;
    zav_atom *copy = nullptr;
    EXPECT_EQ(object_getvalueof(atom_getobj(&rv), &n, &copy), ZAV_ERR_NONE);
    EXPECT_EQ(n, 4);
    EXPECT_EQ(atom_getlong(&copy[1]), 13);
    sysmem_freeptr(copy);
    object_free(atom_getobj(&rv));

    // A method of the class wins over an attribute of the same name; other names do nothing.
    g_sets = 0;
    EXPECT_EQ(object_method_typed(o, S("b"), 1, v, nullptr), ZAV_ERR_NONE);
    EXPECT_EQ(o->b_method_calls, 1);
    EXPECT_EQ(g_sets, 0);
    EXPECT_EQ(object_method_typed(o, S("getnope"), 0, nullptr, &rv), ZAV_ERR_GENERIC);
    // "get" with no name after it is not a request for an attribute, and the answer is null.
    EXPECT_EQ(object_method(o, S("get"), &ac, &av), nullptr);
}

TEST_F(AttrTest, AttrMethodAnswersTheFunctionBehindAMessage) {
    void *attr = nullptr;
    // Starts at -1, so the 0 for a setter is seen to have been written. A getter gives 1.
    long get = -1;
    zav_method set_fn = object_attr_method(o, S("a"), &attr, &get);
    EXPECT_EQ(reinterpret_cast<void *>(set_fn), reinterpret_cast<void *>(&fake_set));
    EXPECT_EQ(attr, object_attr_get(o, S("a")));
    EXPECT_EQ(get, 0);
    // The same question put to the class, with no object at hand.
    zav_method get_fn = class_attr_method(owner_class(), S("geta"), &attr, &get);
    EXPECT_EQ(reinterpret_cast<void *>(get_fn), reinterpret_cast<void *>(&fake_get));
    EXPECT_EQ(get, 1);
    EXPECT_EQ(object_attr_method(o, S("getnope"), &attr, &get), nullptr);
    // A failed lookup also clears attr, which still held the attribute from the call before.
    EXPECT_EQ(attr, nullptr);
}

// ---- host value attributes and attributes of attributes ----

TEST_F(AttrTest, ParsedValuesReadBack) {
    // The "symbol" type takes the whole text as one symbol without its outer blanks or quotes.
    // "atom" splits at blanks, keeps quoted parts together and tells longs from floats. The
    // numeric types convert every word, even "x".
    struct Case {
        const char *type, *text;
        std::vector<std::string> want;
    } cases[] = {
        {"symbol", "  Use Source Dim ", {"Use Source Dim"}},
        {"symbol", "\"Op\"", {"Op"}},
        {"atom", "\"No Output\" Normal \"Pass \\\"In\\\"\"", {"No Output", "Normal", "Pass \"In\""}},
        {"atom", "char long 3 -2.5", {"char", "long", "<1>", "<2>"}},
        {"long", "1 2.9 x", {"<1>", "<1>", "<1>"}},
        {"float32", "1", {"<2>"}},
        {"atom", "", {}},
    };
    for (const Case &c : cases) {
        // Each round uses the same name, so it also replaces the attribute of the round before.
        ASSERT_EQ(object_addattr_parse(o, "prop", S(c.type), 0, c.text), ZAV_ERR_NONE) << c.text;
        long ac = 0;
        zav_atom *av = nullptr;
        EXPECT_EQ(object_attr_getvalueof(o, S("prop"), &ac, &av), ZAV_ERR_NONE);
        EXPECT_EQ(texts(ac, av), c.want) << c.type << " " << c.text;
        sysmem_freeptr(av);
    }
    EXPECT_EQ(object_attr_getlong(o, S("prop")), 0);
    object_addattr_parse(o, "prop", S("long"), 0, "1 2.9 x");
    // Filled with -1 so that an unwritten place cannot pass for a converted one: 2.9 gives 2 and
    // "x" gives 0.
    int64_t l[3] = {-1, -1, -1};
    EXPECT_EQ(object_attr_getlong_array(o, S("prop"), 3, l), 3);
    EXPECT_EQ(l[1], 2);
    EXPECT_EQ(l[2], 0);
    void *attr = object_attr_get(o, S("prop"));
    EXPECT_EQ(object_method(attr, S("getname")), S("prop"));
    EXPECT_EQ(object_method(attr, S("gettype")), S("long"));
}

TEST_F(AttrTest, ParsedValueFlagsGuardUserAccess) {
    // These are the same bits as in the fake attribute, here enforced by the host's own kind: the
    // user is refused and code still reads 5.
    ASSERT_EQ(object_addattr_parse(o, "secret", S("long"), 0x300, "5"), ZAV_ERR_NONE);
    EXPECT_EQ(object_attr_usercanget(o, S("secret")), 0);
    EXPECT_EQ(object_attr_getlong(o, S("secret")), 5);
    zav_atom v;
    atom_setlong(&v, 6);
    EXPECT_EQ(object_attr_setvalueof(o, S("secret"), 1, &v), ZAV_ERR_GENERIC);
    ASSERT_EQ(object_addattr_parse(o, "frozen", S("long"), 0x2, "5"), ZAV_ERR_NONE);
    // 0x2 stops even the typed setter, so the parsed 5 remains.
    EXPECT_EQ(object_attr_setlong(o, S("frozen"), 6), ZAV_ERR_GENERIC);
    EXPECT_EQ(object_attr_getlong(o, S("frozen")), 5);
}

TEST_F(AttrTest, AttributesOfAttributes) {
    ASSERT_EQ(object_attr_addattr_parse(o, "a", "label", S("symbol"), 0, "Alpha"), ZAV_ERR_NONE);
    ASSERT_EQ(object_attr_addattr_parse(o, "a", "style", S("symbol"), 0, "enum"), ZAV_ERR_NONE);
    // Replaces the first label. The list of names below shows that it keeps its place ahead of
    // "style".
    ASSERT_EQ(object_attr_addattr_parse(o, "a", "label", S("symbol"), 0, "Alpha 2"), ZAV_ERR_NONE);
    long ac = 0;
    zav_atom *av = nullptr;
    ASSERT_EQ(object_attr_attr_getvalueof(o, S("a"), S("label"), &ac, &av), ZAV_ERR_NONE);
    EXPECT_EQ(texts(ac, av), std::vector<std::string>{"Alpha 2"});
    sysmem_freeptr(av);
    // They live on the attribute object, where the ordinary functions find them.
    void *attr = object_attr_get(o, S("a"));
    EXPECT_EQ(names_of(attr), (std::vector<std::string>{"label", "style"}));
    EXPECT_EQ(object_attr_getsym(attr, S("style")), S("enum"));
    zav_atom v;
    atom_setsym(&v, S("onoff"));
    // Sets through the owner and attribute name; the next line reads the same value directly from
    // the attribute object.
    EXPECT_EQ(object_attr_attr_setvalueof(o, S("a"), S("style"), 1, &v), ZAV_ERR_NONE);
    EXPECT_EQ(object_attr_getsym(attr, S("style")), S("onoff"));
    EXPECT_EQ(object_attr_addattr_parse(o, "nope", "label", S("symbol"), 0, "x"), ZAV_ERR_GENERIC);
    ac = 0;
    av = nullptr;
    EXPECT_EQ(object_attr_attr_getvalueof(o, S("nope"), S("label"), &ac, &av), ZAV_ERR_GENERIC);
    EXPECT_EQ(av, nullptr);
}

TEST_F(AttrTest, MethodEntriesAndMethodObjectsShareTheirAttributes) {
    // The class keeps its method entries in a table stored under "methods", keyed by message name.
    auto *methods = static_cast<zav_hashtab *>(class_extra_lookup(owner_class(), S("methods")));
    ASSERT_NE(methods, nullptr);
    void *entry = nullptr;
    ASSERT_EQ(hashtab_lookup(methods, S("b"), &entry), ZAV_ERR_NONE);
    ASSERT_EQ(object_addattr_parse(entry, "undocumented", S("long"), 0, "1"), ZAV_ERR_NONE);
    void *mo = object_getmethod_object(o, S("b"));
    ASSERT_NE(mo, nullptr);
    EXPECT_EQ(object_attr_getlong(mo, S("undocumented")), 1);
    EXPECT_EQ(object_attr_getlong(entry, S("undocumented")), 1);
    // Sharing is checked both ways: "undocumented" was added to the entry and read from the method
    // object, and "order" goes in through the method object and appears on the entry.
    ASSERT_EQ(object_addattr_parse(mo, "order", S("long"), 0, "4"), ZAV_ERR_NONE);
    EXPECT_EQ(names_of(entry), (std::vector<std::string>{"undocumented", "order"}));
}

// ---- whole-object values ----

TEST_F(AttrTest, ObjectValueOfAnAtomArray) {
    zav_atom v[3];
    for (int i = 0; i < 3; i++) atom_setlong(&v[i], 10 + i);
    zav_atomarray *arr = keep(atomarray_new(3, v));
    long n = 0;
    zav_atom *copy = nullptr;
    ASSERT_EQ(object_getvalueof(arr, &n, &copy), ZAV_ERR_NONE);
    ASSERT_EQ(n, 3);
    EXPECT_EQ(atom_getlong(&copy[2]), 12);
    sysmem_freeptr(copy);
    // Setting replaces the whole content, so the array shrinks from three atoms to two.
    ASSERT_EQ(object_setvalueof(arr, 2, v), ZAV_ERR_NONE);
    EXPECT_EQ(atomarray_getsize(arr), 2);
    // An attribute's own "getvalueof" reads an owner's value and is never taken for this.
    n = 0;
    copy = nullptr;
    // An attribute answers ZAV_ERR_INVALID_PTR, while an owner with no value of its own answers
    // ZAV_ERR_GENERIC. Neither call may write to copy.
    EXPECT_EQ(object_getvalueof(object_attr_get(o, S("a")), &n, &copy), ZAV_ERR_INVALID_PTR);
    EXPECT_EQ(object_getvalueof(o, &n, &copy), ZAV_ERR_GENERIC);
    EXPECT_EQ(copy, nullptr);
}

}  // namespace
