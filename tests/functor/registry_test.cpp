// Completing functor classes, the registry's names and lookups, objects with their interface,
// the default evaluators, "eval" and "setattr".
#include <vector>

#include "functor_support.h"
#include "support/atoms.h"

namespace {

using namespace functortest;
using kvdsupport::F;
using kvdsupport::L;
using kvdsupport::S;
using kvdsupport::Y;

// Checks how functor classes are found by name and category, what completing a class adds to it,
// and how objects made from it answer evaluation and "setattr". Tests register small fixture
// classes first, because lookups, lists and object creation all read the shared registry. Since
// that registry outlives a single test, categories and names are chosen so that the exact counts
// hold. Later tests send messages to a probe or to a composite that owns one, and compare what
// they return with the fields and the interface functions.
long list_count(zav_linklist *l, void *entry) {
    long n = 0;
    for (long i = 0; l && i < linklist_getsize(l); i++) n += linklist_getindex(l, i) == entry;
    return n;
}

TEST(FunctorRegistry, NamesLookupsAndCategories) {
    void *alpha = probe_class("fixture", "alpha");
    void *second = probe_class("fixture2", "alpha");  // a second holder of the plain name
    void *dotted = probe_class("fixture", "beta.gamma");
    ASSERT_TRUE(alpha && second && dotted);
    struct Case {
        const char *category;
        const char *name;
        void *expect;
    };
    // A class is reachable by its plain name and by its category and name joined with a dot. The
    // category argument filters what the name finds and does not steer the search, so "alpha"
    // under "fixture2" finds the first holder and is then refused.
    const Case cases[] = {
        {nullptr, "alpha", alpha},
        {nullptr, "fixture.alpha", alpha},
        {nullptr, "fixture2.alpha", second},
        {"fixture2", "alpha", nullptr},  // the plain name is the first holder's
        {"fixture2", "fixture2.alpha", second},
        {"fixture", "alpha", alpha},
        {"curve", "fixture.alpha", nullptr},  // a category the class lacks
        {nullptr, "beta.gamma", dotted},
        {nullptr, "fixture.beta.gamma", dotted},
        {nullptr, "gamma", nullptr},
        {nullptr, "nothing.registered", nullptr},
    };
    for (const Case &c : cases)
        EXPECT_EQ(kvd_functor_lookup(c.category ? S(c.category) : nullptr, S(c.name)), c.expect)
            << (c.category ? c.category : "-") << " " << c.name;

    // The relaxed lookup tries the text after each "." from left to right.
    const Case relaxed[] = {
        {nullptr, "alpha", alpha},
        {nullptr, "zzz.fixture2.alpha", second},  // "fixture2.alpha" comes before "alpha"
        {nullptr, "zzz.yyy.alpha", alpha},
        {nullptr, "curve.beta.gamma", dotted},
        {nullptr, "zzz.gamma", nullptr},
        {nullptr, "", nullptr},
        {nullptr, "alpha.", nullptr},
    };
    // For "zzz.yyy.alpha" the whole name fails, then "yyy.alpha", and "alpha" succeeds.
    // "zzz.gamma" fails because "gamma" alone is no name of the dotted class, and "alpha." leaves
    // just an empty text after its dot.
    for (const Case &c : relaxed) EXPECT_EQ(kvd_functor_lookup_relaxed(nullptr, S(c.name)), c.expect) << c.name;
    EXPECT_EQ(kvd_functor_lookup_relaxed(nullptr, nullptr), nullptr);

    EXPECT_TRUE(kvd_functor_category_match(alpha, S("fixture")));
    EXPECT_FALSE(kvd_functor_category_match(alpha, S("fixture2")));
    EXPECT_FALSE(kvd_functor_category_match(nullptr, S("fixture")));
    EXPECT_EQ(kvd_functor_getcategorylist(nullptr), nullptr);
}

TEST(FunctorRegistry, ClassListHoldsEachClassOncePerName) {
    void *a = probe_class("fixturelist", "one");
    void *b = probe_class("fixturelist", "two");
    zav_linklist *l = kvd_functor_classlist_in_category(S("fixturelist"));
    ASSERT_NE(l, nullptr);
    // Two classes with a plain and a full name each make four entries, so a caller that walks the
    // list meets each class twice.
    EXPECT_EQ(linklist_getsize(l), 4);
    EXPECT_EQ(list_count(l, a), 2);
    EXPECT_EQ(list_count(l, b), 2);
    object_free(l);  // the list does not own its classes
    // An unknown category gives a null pointer and not an empty list, so callers have to check
    // before they read or free it.
    EXPECT_EQ(kvd_functor_classlist_in_category(S("no-such-category")), nullptr);
    // Without a category the list covers the whole registry. Its size depends on which tests ran
    // before, so just the entries of one class are counted.
    zav_linklist *all = kvd_functor_classlist_in_category(nullptr);
    ASSERT_NE(all, nullptr);
    EXPECT_EQ(list_count(all, a), 2);
    object_free(all);
}

TEST(FunctorRegistry, AddedCategoryMatchesButRegistersNothing) {
    void *c = probe_class("fixture", "extra");
    EXPECT_EQ(kvd_functor_addcategory(c, S("fixturecat")), 0);
    EXPECT_TRUE(kvd_functor_category_match(c, S("fixturecat")));
    // The added category makes no joined name, but it does work as a filter: the plain name
    // "extra" finds the class, and the match then accepts it.
    EXPECT_EQ(kvd_functor_lookup(nullptr, S("fixturecat.extra")), nullptr);
    EXPECT_EQ(kvd_functor_lookup(S("fixturecat"), S("extra")), c);
    EXPECT_EQ(kvd_functor_addcategory(nullptr, S("x")), KVD_ERR_GENERIC);
}

TEST(FunctorRegistry, CompletionAddsDefaultsAliasesAndMessages) {
    void *c = probe_class("fixture", "probe");
    kvd_functor_interface *fi = interface_of(c);
    ASSERT_NE(fi, nullptr);
    // The class's own float64 evaluator is expected under every float64 name in the table below,
    // whereas the fixed and float32 names are expected to hold the default converters.
    const zav_method f64 = kvd_class_method(c, _kvd_sym_evalfloat64);
    const zav_method def_fixed = KVD_METHOD(kvd_functor_eval_fixed);
    const zav_method def_f32 = KVD_METHOD(kvd_functor_eval_float32);
    const struct {
        zav_symbol *name;
        zav_method fn;
        void *entry;
    } rows[] = {
        {_kvd_sym_evalfixed, def_fixed, (void *)fi->evalfixed},
        {_kvd_sym_evalfixed_1d, def_fixed, (void *)fi->evalfixed_1d},
        {_kvd_sym_evalfixed_3d, def_fixed, (void *)fi->evalfixed_3d},
        {_kvd_sym_evalfloat32, def_f32, (void *)fi->evalfloat32},
        {_kvd_sym_evalfloat32_2d, def_f32, (void *)fi->evalfloat32_2d},
        {_kvd_sym_evalfloat64, f64, (void *)fi->evalfloat64},
        {_kvd_sym_evalfloat64_1d, f64, (void *)fi->evalfloat64_1d},
        {_kvd_sym_evalfloat64_2d, f64, (void *)fi->evalfloat64_2d},
        {_kvd_sym_evalfloat64_3d, f64, (void *)fi->evalfloat64_3d},
    };
    // Both ways to reach an evaluator, the message on the class and the pointer in the interface,
    // have to give the same function. If they differed, a caller's result would depend on which
    // one it used.
    for (const auto &r : rows) {
        EXPECT_EQ(kvd_class_method(c, r.name), r.fn) << r.name->s_name;
        EXPECT_EQ((void *)r.fn, r.entry) << r.name->s_name;
    }
    for (const char *m : {"eval", "evaluate", "setattr"}) EXPECT_NE(kvd_class_method(c, S(m)), nullptr) << m;
    // Completing again adds nothing.
    EXPECT_EQ(kvd_functor_setup_class(c, "fixture", "probe"), 0);
    // The same interface pointer has to come back after a second completion, because wrappers and
    // callers keep that pointer.
    EXPECT_EQ(interface_of(c), fi);
    EXPECT_EQ(kvd_functor_setup_class(nullptr, "fixture", "probe"), KVD_ERR_INVALID_PTR);
}

TEST(FunctorRegistry, ObjectsAndWrappersByName) {
    probe_class("fixture", "probe");
    Made m("fixture.probe");
    ASSERT_EQ(m.err, 0);
    // The class name is the prefix "kvd_functor_" followed by the full name with its dot turned
    // into an underscore.
    EXPECT_EQ(kvd_object_classname(m.object), S("kvd_functor_fixture_probe"));
    EXPECT_EQ(m.fi, interface_of_object(m.object));

    // The address 1 is a marker that is compared but not dereferenced. It shows whether a failed
    // call wrote to the out pointers, which a null start value could not show.
    void *o = reinterpret_cast<void *>(1);
    kvd_functor_interface *fi = reinterpret_cast<kvd_functor_interface *>(1);
    EXPECT_EQ(kvd_functor_new_object_with_interface(&o, &fi, nullptr, S("nothing.here")), KVD_ERR_INVALID_PTR);
    EXPECT_EQ(o, reinterpret_cast<void *>(1));  // no class: the out pointers are not reached
    EXPECT_EQ(kvd_functor_new_object_with_interface(nullptr, &fi, nullptr, S("probe")), KVD_ERR_INVALID_PTR);
    EXPECT_EQ(kvd_functor_new_object_with_interface(&o, &fi, nullptr, nullptr), KVD_ERR_INVALID_PTR);

    // Both fields have to start as null, because the initialiser frees the object it finds in the
    // wrapper before it fills it again.
    kvd_functor_wrapper w = {nullptr, nullptr};
    EXPECT_EQ(kvd_functor_wrapper_init(&w, nullptr, S("probe")), 0);
    ASSERT_NE(w.object, nullptr);
    EXPECT_EQ(w.interface, interface_of_object(w.object));
    // A name that makes nothing frees the object held and leaves the wrapper empty.
    EXPECT_EQ(kvd_functor_wrapper_init(&w, nullptr, S("nothing.here")), KVD_ERR_INVALID_PTR);
    EXPECT_EQ(w.object, nullptr);
    EXPECT_EQ(w.interface, nullptr);
    EXPECT_EQ(kvd_functor_wrapper_init(nullptr, nullptr, S("probe")), KVD_ERR_INVALID_PTR);
    // The wrapper was emptied by the failed name above, so the test has no object left to free at
    // its end.
    EXPECT_EQ(kvd_functor_wrapper_init(&w, nullptr, nullptr), KVD_ERR_INVALID_PTR);
}

TEST(FunctorDefaults, FixedEvaluatorConvertsTruncatesAndSaturates) {
    Probe *p = new_probe();
    ASSERT_NE(p, nullptr);
    kvd_functor_interface *fi = interface_of_object(p);
    // The value is multiplied by 65536 and cut towards zero: -0.00001 becomes -0.65536 and then 0,
    // where rounding down would give -1. 32768 would be 2147483648, one more than fits, so it
    // stops at 2147483647, while -32768 fits exactly.
    const struct {
        double value;
        int32_t expect;
    } cases[] = {
        {1.0, 65536}, {-0.5, -32768}, {32768.0, 2147483647}, {1e300, 2147483647},
        {-32768.0, INT32_MIN}, {-1e300, INT32_MIN}, {-0.00001, 0}, {0.00001, 0},
    };
    for (const auto &c : cases) {
        p->value = c.value;
        // With a count of 0 the coordinate pointer may be null, and the probe answers its value
        // alone.
        EXPECT_EQ(fi->evalfixed(p, 0, nullptr), c.expect) << c.value;
    }
    // Coordinates arrive as value / 65536 and the count as given.
    p->value = 0;
    const int32_t coords[] = {65536, 32768, -16384};
    // The probe adds its coordinates to its value, so 1.0 + 0.5 - 0.25 = 1.25 comes back as 81920.
    // The sum in raw units is the same number, which shows that scaling in and out cancel.
    EXPECT_EQ(fi->evalfixed(p, 3, coords), 65536 + 32768 - 16384);
    EXPECT_EQ(probe_seen, 3);
    EXPECT_FLOAT_EQ(fi->evalfloat32(p, 2, std::vector<float>{0.5f, 0.25f}.data()), 0.75f);
    kvd_object_free(p);
}

TEST(FunctorDefaults, EvalIsFloat32AndPassesAtMost256Coordinates) {
    Probe *p = new_probe(0.125);
    ASSERT_NE(p, nullptr);
    kvd_functor_interface *fi = interface_of_object(p);
    // More atoms than the limit of 256 are prepared, so that the cut can be seen in the sum as
    // well as in the count.
    zav_atom args[300];
    for (zav_atom &a : args) a = F(1.0);
    args[0] = F(0.5);
    args[1] = L(2);  // a long counts as its value
    zav_atom rv;
    for (const char *msg : {"eval", "evaluate"}) {
        EXPECT_EQ(kvd_object_method_typed(p, S(msg), 2, args, &rv), 0);
        const float coords[] = {0.5f, 2.0f};
        EXPECT_EQ(rv.a_type, A_FLOAT);
        // The atom's number is narrowed to float before the comparison, because the message and
        // the direct call have to agree in float32.
        EXPECT_EQ(float(atom_getfloat(&rv)), fi->evalfloat32(p, 2, coords)) << msg;
    }
    EXPECT_EQ(kvd_object_method_typed(p, S("eval"), 300, args, &rv), 0);
    EXPECT_EQ(probe_seen, 256);
    // Of the 256 coordinates passed on, two are 0.5 and 2 and the other 254 are 1, which makes
    // 256.625 with the value 0.125. The last 44 atoms are dropped without an error.
    EXPECT_FLOAT_EQ(float(atom_getfloat(&rv)), 0.125f + 0.5f + 2.0f + 254.0f);
    EXPECT_EQ(kvd_object_method_typed(p, S("eval"), 0, nullptr, &rv), 0);
    EXPECT_EQ(probe_seen, 0);
    EXPECT_FLOAT_EQ(float(atom_getfloat(&rv)), 0.125f);
    kvd_object_free(p);
}

// A composite holds a probe as its "basis" sub-functor.
void *composite_subfunctor(Composite *x, zav_symbol *name) { return name == S("basis") ? x->sub : nullptr; }
// Stores the symbol and leaves the held probe as it is, so the tests can tell whether "setattr"
// reached this attribute or went through to the sub-functor. The hold is taken before any write
// and lasts until the return; without it the setter refuses.
kvd_err composite_set_basis(Composite *x, void *, long argc, zav_atom *argv) {
    kvd::functor::SetterHold hold;
    if (!hold) return KVD_ERR_GENERIC;
    if (argc > 0) x->basis = atom_getsym(argv);
    return 0;
}
// Follows the same pattern as the basis setter: hold first, then write. An empty argument list is
// a success that changes nothing.
kvd_err composite_set_seed(Composite *x, void *, long argc, zav_atom *argv) {
    kvd::functor::SetterHold hold;
    if (!hold) return KVD_ERR_GENERIC;
    if (argc > 0) x->seed = atom_getlong(argv);
    return 0;
}
double composite_eval64(Composite *, long, const double *) { return 0; }
// Looks the class up by name, so it has to be registered before the first object is made. The
// probe is created just when the allocation succeeded, and the composite owns it from then on.
void *composite_new() {
    auto *x = static_cast<Composite *>(kvd_object_alloc(kvd_class_findbyname(S("kvd_functor_fixture_composite"))));
    if (x) x->sub = new_probe();
    return x;
}
// Frees the owned probe; the composite's own memory is not released here.
void composite_free(Composite *x) { kvd_object_free(x->sub); }

// Registers the class with its constructor, destructor, messages and attributes before it asks for
// an object, since creation by name needs the class. The caller owns the result and frees it with
// kvd_object_free.
Composite *new_composite() {
    fixture_class("fixture", "composite", sizeof(Composite), as_method(composite_new), as_method(composite_free),
                  [](void *c) {
                      kvd_class_addmethod(c, as_method(composite_eval64), "evalfloat64", A_CANT, 0);
                      kvd_class_addmethod(c, as_method(composite_subfunctor), "subfunctor", A_CANT, 0);
                      add_attr(c, "basis", _kvd_sym_symbol, offsetof(Composite, basis), as_setter(composite_set_basis));
                      add_attr(c, "seed", _kvd_sym_long, offsetof(Composite, seed), as_setter(composite_set_seed));
                  });
    return static_cast<Composite *>(kvd_object_new(S("kvd_functor_fixture_composite")));
}

TEST(FunctorSetattr, ReachesTheFunctorOrItsSubFunctor) {
    Composite *x = new_composite();
    ASSERT_NE(x, nullptr);
    ASSERT_NE(x->sub, nullptr);
    auto *sub = static_cast<Probe *>(x->sub);
    // The start value 5 differs from the 12 sent next, so a write to the wrong object would show.
    x->seed = 5;

    // The first atom names the sub-functor, the second its attribute and the third the value. The
    // probe's seed becomes 12, while the composite's seed and basis stay untouched.
    EXPECT_EQ(send_list(x, "setattr", {Y("basis"), Y("seed"), L(12)}), 0);
    EXPECT_EQ(sub->seed, 12);
    EXPECT_EQ(x->seed, 5);
    EXPECT_EQ(x->basis, nullptr);

    // Here "basis" is followed by a plain value, so the message sets the composite's own attribute
    // although a sub-functor of that name exists.
    EXPECT_EQ(send_list(x, "setattr", {Y("basis"), Y("noise.simplex")}), 0);
    EXPECT_EQ(x->basis, S("noise.simplex"));

    EXPECT_EQ(send_list(x, "setattr", {Y("seed")}), 0);  // no value: nothing changes
    EXPECT_EQ(x->seed, 5);
    EXPECT_EQ(send_list(x, "setattr", {Y("seed"), L(9)}), 0);
    EXPECT_EQ(x->seed, 9);

    // A class without "subfunctor" sets its own attribute.
    EXPECT_EQ(send_list(sub, "setattr", {Y("seed"), L(3)}), 0);
    EXPECT_EQ(sub->seed, 3);

    const struct {
        const char *what;
        std::vector<zav_atom> atoms;
    } refused[] = {
        {"no atoms", {}},
        {"a number first", {L(1), L(2)}},
        {"a float first", {F(1.5)}},
        {"the empty symbol", {Y(""), L(2)}},
    };
    // The function is called directly, so that its own error code is compared. The cast is needed
    // because it takes atoms that are not const; the empty case passes a count of 0.
    for (const auto &r : refused)
        EXPECT_EQ(kvd_functor_setattr(x, S("setattr"), long(r.atoms.size()), const_cast<zav_atom *>(r.atoms.data())),
                  KVD_ERR_GENERIC)
            << r.what;
    // A count without atoms is refused before anything is read through the null pointer.
    EXPECT_EQ(kvd_functor_setattr(x, S("setattr"), 2, nullptr), KVD_ERR_GENERIC);
    EXPECT_EQ(send_list(x, "setattr", {Y("nosuchattr"), L(1)}), KVD_ERR_GENERIC);
    // None of the refused messages may have touched the composite, so its seed is still the 9 set
    // before them.
    EXPECT_EQ(x->seed, 9);
    // Freeing the composite also frees its probe, after which the sub pointer must not be used.
    kvd_object_free(x);
}

}  // namespace
