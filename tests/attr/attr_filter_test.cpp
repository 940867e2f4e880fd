// Attribute filters: clipping, scaling, procedure filters and their installers.
#include "attr_support.h"

#include <cmath>
#include <limits>

using namespace attrtest;

namespace {

// The tests reach these members by the literal offsets 0, 8 and 16, so their order and their
// eight-byte widths are part of the contract: a member put in front would send the writes to the
// wrong place.
struct Holder {
    int64_t l;
    double f;
    zav_symbol *s;
};

// What a write of one value stores, through an attribute with a set clip filter.
struct ClipCase {
    const char *type;
    double min, max;
    // Each bound has its own switch. With usemin at 0 the value -3 is stored as it is, although
    // min is 0.
    long usemin, usemax;
    zav_atom in;
    zav_atom stored;
};

TEST(ClipFilter, ClipsAndMakesWholeNumbers) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const ClipCase cases[] = {
        {"long", 0, 10, 1, 1, F(12.7), L(10)},
        {"long", 0, 10, 1, 1, L(-3), L(0)},
        {"long", 0, 10, 1, 1, F(5.9), L(5)},
        {"long", 0, 10, 1, 1, F(-0.5), L(0)},
        {"long", 5, 3, 1, 1, L(4), L(3)},  // min above max: max wins
        {"long", 0, 10, 0, 1, L(-3), L(-3)},
        {"long", 0, 10, 1, 0, L(99), L(99)},
        {"long", 0, 0, 0, 0, F(1e30), L(INT64_MAX)},  // beyond the range: its nearest end
        {"long", 0, 0, 0, 0, F(-1e30), L(INT64_MIN)},
        {"long", 0, 10, 1, 1, F(nan), L(0)},  // NaN passes both bounds, truncates to 0
        {"long", 0, 10, 1, 1, Y(S("x")), L(0)},
        {"float64", 0, 1, 1, 1, F(0.25), F(0.25)},
        {"float64", 0, 1, 1, 1, L(3), F(1.0)},
        {"float64", -1, 1, 1, 1, F(-2.5), F(-1.0)},
        {"symbol", 0, 1, 1, 1, Y(S("x")), Y(S("x"))},  // other types pass unchanged
    };
    // The filter sits on the set side alone, so the read gives back exactly what was stored. For
    // example, 12.7 is cut to 10 on its way into h.l and comes back as 10.
    for (const ClipCase &c : cases) {
        Holder h{};
        // Picks the Holder member whose C type matches the attribute type, because the attribute
        // reads and writes raw memory at this offset.
        long off = std::string(c.type) == "long" ? 0 : std::string(c.type) == "float64" ? 8 : 16;
        void *a = new_offset("v", c.type, off);
        ASSERT_EQ(kvd_attr_addfilterset_clip(a, c.min, c.max, c.usemin, c.usemax), 0);
        set_values(a, &h, {c.in});
        std::vector<zav_atom> got = get_values(a, &h);
        ASSERT_EQ(got.size(), 1u);
        EXPECT_TRUE(same_atom(got[0], c.stored))
            << c.type << " [" << c.min << "," << c.max << "] " << text_of({c.in}) << " -> " << text_of(got);
        kvd_object_free(a);
    }
}

// Here the filter runs without an attribute or an owner, so its defaults, its settings and its
// arithmetic are seen apart from any storage.
TEST(ClipFilter, FilterWorksOnEveryAtomInPlace) {
    initialize();
    auto *f = static_cast<kvd_attr_filter_clip *>(kvd_object_new(S("kvd_attr_filter_clip")));
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(f->type, S("float64"));  // defaults
    EXPECT_EQ(f->min, 0.0);
    EXPECT_EQ(f->max, 1.0);
    EXPECT_EQ(f->scale, 1.0);
    EXPECT_EQ(f->usescale, 0);
    EXPECT_EQ(f->usemin, 1);
    EXPECT_EQ(f->usemax, 1);
    // Settings are attributes of the filter.
    kvd_attr_setsym(f, S("type"), S("char"));
    kvd_attr_setfloat(f, S("max"), 200);
    kvd_attr_setlong(f, S("usescale"), 1);
    kvd_attr_setfloat(f, S("scale"), 2);
    // Scaling comes before clipping, and the char type then drops the fraction: 10.6 * 2 = 21.2
    // gives 21, -4 * 2 = -8 is raised to 0, and 150 * 2 = 300 is cut to 200.
    zav_atom v[3] = {F(10.6), L(-4), L(150)};
    EXPECT_EQ(long(intptr_t(kvd_object_method(f, S("filter"), ZAV_W_(3L), v, nullptr, nullptr))), 0);
    EXPECT_EQ(text_of({v[0], v[1], v[2]}), "21 0 200");
    EXPECT_EQ(kvd_attr_filter_clip_filter(nullptr, 1, v, nullptr, nullptr), KVD_ERR_INVALID_PTR);
    // A count of zero is no error, while a null filter is refused.
    EXPECT_EQ(kvd_attr_filter_clip_filter(f, 0, v, nullptr, nullptr), 0);
    kvd_object_free(f);
}

TEST(ClipFilter, ScaleOnTheWayInAndBackOnTheWayOut) {
    Holder h{};
    void *a = new_offset("v", "float64", 8);
    ASSERT_EQ(kvd_attr_addfilter_clip_scale(a, 0.01, 0, 1, 1, 1), 0);
    struct Case {
        double written, stored, read;
    };
    // Traced for 250: 250 * 0.01 = 2.5 is clipped to 1.0, and the read divides by 0.01 to give
    // 100. The bounds therefore apply to the scaled value on the way in; held to 0..1 on the way
    // out as well, 50 would read as 1.
    const Case cases[] = {{50, 0.5, 50}, {250, 1.0, 100}, {-10, 0.0, 0}};
    for (const Case &c : cases) {
        set_values(a, &h, {F(c.written)});
        // Looks at the member directly, because a read through the attribute would already have
        // undone the scaling.
        EXPECT_DOUBLE_EQ(h.f, c.stored) << c.written;
        std::vector<zav_atom> got = get_values(a, &h);
        ASSERT_EQ(got.size(), 1u);
        EXPECT_DOUBLE_EQ(got[0].a_w.w_float, c.read) << c.written;
    }
    kvd_object_free(a);
}

TEST(ClipFilter, TheFilterTakesTheAttributesTypeWhenInstalled) {
    Holder h{};
    void *a = new_offset("v", "long", 0);
    ASSERT_EQ(kvd_attr_addfilterget_clip(a, 0, 3, 1, 1), 0);
    // Writing the member directly puts 7 in storage past any filter, so the 3 in the next check
    // can come only from the get filter.
    h.l = 7;
    EXPECT_EQ(text_of(get_values(a, &h)), "3");
    auto *c = static_cast<kvd_attr_common *>(&static_cast<kvd_attr_offset *>(a)->common);
    // A new clip filter starts as float64, so finding long here shows that the installer copied
    // the attribute's type.
    EXPECT_EQ(static_cast<kvd_attr_filter_clip *>(c->filterget)->type, S("long"));
    kvd_object_free(a);
}

// ---- procedure filters ----

long g_proc_calls;
// One entry per call of watch, holding the values it was given. It is shared by the whole file, so
// a test must clear it together with the counter before it counts.
std::vector<std::vector<int64_t>> g_proc_saw;

// Records the atoms and leaves them unchanged, so it can be installed without altering what is
// read or written.
kvd_err watch(void *, void *, long argc, zav_atom *argv) {
    g_proc_calls++;
    std::vector<int64_t> v;
    for (long i = 0; i < argc; i++) v.push_back(atom_getlong(&argv[i]));
    g_proc_saw.push_back(v);
    return KVD_ERR_NONE;
}
// Changes the atoms in place, which is how a procedure filter hands back its result.
kvd_err negate(void *, void *, long argc, zav_atom *argv) {
    for (long i = 0; i < argc; i++) atom_setlong(&argv[i], -atom_getlong(&argv[i]));
    return KVD_ERR_DATA_UNAVAILABLE;  // its answer is lost by "set"
}

TEST(ProcFilter, GetFilterSeesWhatTheGetterProducedOnEveryRead) {
    Holder h{5, 0, nullptr};
    void *a = new_offset("v", "long", 0);
    ASSERT_EQ(kvd_attr_addfilterget_proc(a, watch), 0);
    g_proc_calls = 0;
    g_proc_saw.clear();
    get_values(a, &h);
    // A different value for the second read shows that the filter runs again on fresh data and not
    // on a kept result.
    h.l = 6;
    get_values(a, &h);
    EXPECT_EQ(g_proc_calls, 2);
    EXPECT_EQ(g_proc_saw, (std::vector<std::vector<int64_t>>{{5}, {6}}));
    kvd_object_free(a);
}

TEST(ProcFilter, SetFilterRewritesBeforeTheSetter) {
    Holder h{};
    void *a = new_offset("v", "long", 0);
    ASSERT_EQ(kvd_attr_addfilterset_proc(a, negate), 0);
    set_values(a, &h, {L(4)});
    // The filter turns 4 into -4 before the setter runs, and the error that negate answers does
    // not stop the store.
    EXPECT_EQ(h.l, -4);
    kvd_object_free(a);
}

TEST(ProcFilter, WithoutAProcedureTheValuesPassUnchanged) {
    Holder h{};
    void *a = new_offset("v", "long", 0);
    ASSERT_EQ(kvd_attr_addfilterset_proc(a, nullptr), 0);
    set_values(a, &h, {L(4)});
    EXPECT_EQ(h.l, 4);
    // The attribute still owns this filter, so freeing the attribute at the end is enough.
    auto *f = static_cast<kvd_attr_filter_proc *>(kvd_object_method(a, S("get_filterset")));
    ASSERT_NE(f, nullptr);
    zav_atom v = L(1);
    // Called directly, the filter reports the missing procedure, whereas the write above went
    // through in spite of it.
    EXPECT_EQ(kvd_attr_filter_proc_filter(f, 1, &v, &h, a), KVD_ERR_INVALID_PTR);
    kvd_object_method(f, S("setproc"), W(negate));
    EXPECT_EQ(kvd_object_method(f, S("getproc")), W(negate));
    // Once a procedure is set, a direct call passes on the procedure's own answer.
    EXPECT_EQ(kvd_attr_filter_proc_filter(f, 1, &v, &h, a), KVD_ERR_DATA_UNAVAILABLE);
    EXPECT_EQ(kvd_attr_filter_proc_filter(f, 1, &v, nullptr, a), KVD_ERR_INVALID_PTR);
    kvd_object_free(a);
}

// ---- installers ----

TEST(FilterInstallers, InstallOnTheRightSideOrRefuse) {
    initialize();
    struct Case {
        const char *name;
        kvd_err (*install)(void *);
        // Tells which sides must hold a filter after the install. Plain addfilter_clip fills the
        // set side alone; addfilter_clip_scale fills both.
        bool get, set;
    };
    const Case cases[] = {
        {"addfilterset_clip", [](void *a) { return kvd_attr_addfilterset_clip(a, 0, 1, 1, 1); }, false, true},
        {"addfilterget_clip", [](void *a) { return kvd_attr_addfilterget_clip(a, 0, 1, 1, 1); }, true, false},
        {"addfilter_clip", [](void *a) { return kvd_attr_addfilter_clip(a, 0, 1, 1, 1); }, false, true},
        {"addfilterset_clip_scale", [](void *a) { return kvd_attr_addfilterset_clip_scale(a, 2, 0, 1, 1, 1); },
         false, true},
        {"addfilterget_clip_scale", [](void *a) { return kvd_attr_addfilterget_clip_scale(a, 2, 0, 1, 1, 1); },
         true, false},
        {"addfilter_clip_scale", [](void *a) { return kvd_attr_addfilter_clip_scale(a, 2, 0, 1, 1, 1); }, true,
         true},
        {"addfilterset_proc", [](void *a) { return kvd_attr_addfilterset_proc(a, watch); }, false, true},
        {"addfilterget_proc", [](void *a) { return kvd_attr_addfilterget_proc(a, watch); }, true, false},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(c.install(nullptr), KVD_ERR_GENERIC) << c.name;
        void *a = new_attribute("v", "float64");
        kvd_attr_common *com = &static_cast<kvd_attribute *>(a)->common;
        EXPECT_EQ(c.install(a), 0) << c.name;
        EXPECT_EQ(com->filterget != nullptr, c.get) << c.name;
        EXPECT_EQ(com->filterset != nullptr, c.set) << c.name;
        // Installing again replaces the filters, and the installer frees the ones it replaced
        // (a freed filter's memory may come back as one of the new filters).
        void *olds[] = {com->filterget, com->filterset};
        EXPECT_EQ(c.install(a), 0) << c.name;
        for (void *old : olds) {
            if (!old) continue;
            bool current = old == com->filterget || old == com->filterset;
            EXPECT_TRUE(!object_valid(old) || current) << c.name << ": the replaced filter lives on";
        }
        // The pointers can be compared because the replaced filter still holds its memory while
        // its successor is created. Freed first, its address could be handed out again and the two
        // would look the same.
        EXPECT_TRUE(!c.get || com->filterget != olds[0]) << c.name;
        EXPECT_TRUE(!c.set || com->filterset != olds[1]) << c.name;
        kvd_object_free(a);
    }
}

}  // namespace
