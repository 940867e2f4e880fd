// Attribute access by name: host attributes and the message fallback, the box that follows
// changes, touch and clean, per-object attributes and their notifications.
#include "attr_support.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <functional>
#include <thread>
#include <utility>

using namespace attrtest;

namespace {

struct AttrAccess : ::testing::Test {
    Owner *o = nullptr;
    void SetUp() override {
        o = make_owner();
        ASSERT_NE(o, nullptr);
    }
    void TearDown() override { kvd_object_free(o); }
    void answer(std::vector<zav_atom> v) { *o->legacy_get = std::move(v); }
    kvd_attr_common *common_of(const char *name) {
        return &static_cast<kvd_attr_offset *>(object_attr_get(o, S(name)))->common;
    }
};

TEST_F(AttrAccess, ScalarsThroughHostAttributes) {
    EXPECT_EQ(kvd_attr_setlong(o, S("lval"), 12), 0);
    EXPECT_EQ(o->l, 12);
    EXPECT_EQ(kvd_attr_getlong(o, S("lval")), 12);
    EXPECT_EQ(kvd_attr_setfloat(o, S("fval"), 2.5), 0);
    EXPECT_EQ(kvd_attr_getfloat(o, S("fval")), 2.5);
    EXPECT_EQ(kvd_attr_setsym(o, S("sval"), S("blue")), 0);
    EXPECT_EQ(kvd_attr_getsym(o, S("sval")), S("blue"));
    // Code may set what the user may not.
    EXPECT_EQ(kvd_attr_setlong(o, S("ro"), 3), 0);
    EXPECT_EQ(o->ro, 3);
    EXPECT_EQ(o->legacy_calls, 0);
}

TEST_F(AttrAccess, WithoutAnAttributeTheGetMessageAnswers) {
    answer({L(7), L(8)});
    EXPECT_EQ(kvd_attr_getlong(o, S("legacy")), 7);
    EXPECT_EQ(kvd_attr_getfloat(o, S("legacy")), 7.0);
    EXPECT_EQ(o->legacy_calls, 2);

    struct Case {
        std::vector<zav_atom> answer;
        zav_symbol *sym;
    };
    const Case cases[] = {
        {{Y(S("on"))}, S("on")},
        {{L(1)}, S("")},  // no symbol in the atom: the empty symbol
        {{}, nullptr},    // nothing at all: null
    };
    for (const Case &c : cases) {
        answer(c.answer);
        EXPECT_EQ(kvd_attr_getsym(o, S("legacy")), c.sym);
    }
    answer({});
    EXPECT_EQ(kvd_attr_getlong(o, S("legacy")), 0);
    EXPECT_EQ(kvd_attr_getlong(nullptr, S("legacy")), 0);
    EXPECT_EQ(kvd_attr_getsym(o, nullptr), nullptr);
    // A name whose message name would not fit sends nothing.
    std::string longname(300, 'x');
    long before = o->legacy_calls;
    EXPECT_EQ(kvd_attr_getlong_old(o, S(longname.c_str())), 0);
    EXPECT_EQ(o->legacy_calls, before);
}

// The array getters answer how many values there are and never write past max.
TEST_F(AttrAccess, ArrayGettersAnswerTheCountAvailableAndStopAtMax) {
    answer({L(1), L(2), L(3), L(4), L(5)});
    int64_t arr4[4] = {10, 20, 30, 40};
    kvd_attr_setlong_array(o, S("arr"), 4, arr4);
    struct Case {
        const char *name;
        long answer;
        int64_t first, second;
    };
    const Case cases[] = {{"legacy", 5, 1, 2}, {"arr", 4, 10, 20}};
    for (const Case &c : cases) {
        int64_t l[3] = {-1, -1, -1};
        EXPECT_EQ(kvd_attr_getlong_array(o, S(c.name), 2, l), c.answer) << c.name;
        EXPECT_EQ(l[0], c.first);
        EXPECT_EQ(l[1], c.second);
        EXPECT_EQ(l[2], -1) << c.name << ": wrote past max";
        double d[3] = {-1, -1, -1};
        EXPECT_EQ(kvd_attr_getdouble_array(o, S(c.name), 2, d), c.answer);
        EXPECT_EQ(d[1], double(c.second));
        EXPECT_EQ(d[2], -1);
        float f[3] = {-1, -1, -1};
        EXPECT_EQ(kvd_attr_getfloat_array(o, S(c.name), 2, f), c.answer);
        EXPECT_EQ(f[2], -1);
        uint8_t ch[3] = {9, 9, 9};
        EXPECT_EQ(kvd_attr_getchar_array(o, S(c.name), 2, ch), c.answer);
        EXPECT_EQ(ch[1], uint8_t(c.second));
        EXPECT_EQ(ch[2], 9);
    }
    answer({L(300), F(2.75), Y(S("x"))});
    uint8_t ch[3];
    EXPECT_EQ(kvd_attr_getchar_array(o, S("legacy"), 3, ch), 3);
    EXPECT_EQ(ch[0], 44);  // cut to 8 bits
    EXPECT_EQ(ch[1], 2);
    zav_symbol *s[3];
    EXPECT_EQ(kvd_attr_getsym_array(o, S("legacy"), 3, s), 3);
    EXPECT_EQ(s[0], S(""));
    EXPECT_EQ(s[2], S("x"));
    EXPECT_EQ(kvd_attr_getsym_array(o, S("legacy"), 3, nullptr), 0);
}

TEST_F(AttrAccess, SettersWithoutAnAttributeSendTheMessage) {
    EXPECT_EQ(kvd_attr_setlong(o, S("legacy"), 5), 0);
    EXPECT_EQ(text_of(*o->legacy_set), "5");
    EXPECT_EQ(kvd_attr_setsym(o, S("legacy"), S("up")), 0);
    EXPECT_EQ(text_of(*o->legacy_set), "up");
    const zav_symbol *syms[] = {S("a"), S("b")};
    EXPECT_EQ(kvd_attr_setsym_array(o, S("legacy"), 2, const_cast<zav_symbol *const *>(syms)), 0);
    EXPECT_EQ(text_of(*o->legacy_set), "a b");
    const uint8_t ch[] = {1, 255};
    EXPECT_EQ(kvd_attr_setchar_array(o, S("legacy"), 2, ch), 0);
    EXPECT_EQ(text_of(*o->legacy_set), "1 255");

    // At most 256 values, as floats.
    std::vector<float> many(300, 0.5f);
    EXPECT_EQ(kvd_attr_setfloat_array(o, S("legacy"), 300, many.data()), 0);
    ASSERT_EQ(o->legacy_set->size(), 256u);
    EXPECT_TRUE(same_atom((*o->legacy_set)[255], F(0.5)));

    // Missing pieces are an error, and nothing is sent.
    long before = o->legacy_calls;
    EXPECT_EQ(kvd_attr_setdouble_array(o, S("legacy"), 2, nullptr), KVD_ERR_GENERIC);
    EXPECT_EQ(kvd_attr_setlong(nullptr, S("legacy"), 1), KVD_ERR_GENERIC);
    EXPECT_EQ(kvd_attr_setlong_old(o, nullptr, 1), KVD_ERR_GENERIC);
    EXPECT_EQ(o->legacy_calls, before);
}

TEST_F(AttrAccess, HostSetterErrorsAreMapped) {
    // The array attribute takes any count; a failed host set answers a library code.
    EXPECT_EQ(kvd_attr_setlong_array(o, S("arr"), 2, nullptr), KVD_ERR_INVALID_PTR);
}

// A change made from code reaches the box only when the box shows an attribute of that name.
TEST_F(AttrAccess, SettersTouchTheBoxAttributeOfTheSameName) {
    void *box = make_box();
    wrap(box, o);
    Client *c = make_client(box);
    struct Case {
        const char *name;
        std::function<kvd_err()> set;
        long touches;
    };
    const Case cases[] = {
        {"lval", [&] { return kvd_attr_setlong(o, S("lval"), 1); }, 1},
        {"lval old", [&] { return kvd_attr_setlong_old(o, S("lval"), 2); }, 0},  // message only, no box
        {"fval", [&] { return kvd_attr_setfloat(o, S("fval"), 1); }, 0},         // the box has no fval
        {"legacy", [&] { return kvd_attr_setlong(o, S("legacy"), 1); }, 0},
    };
    for (const Case &k : cases) {
        c->heard->clear();
        EXPECT_EQ(k.set(), 0) << k.name;
        EXPECT_EQ(heard(c, "attr_modified"), k.touches) << k.name;
    }
    EXPECT_EQ(o->l, 2);
    EXPECT_EQ(static_cast<Box *>(box)->l, 0);  // touched, not written

    // An object whose "zavwrapper" names itself has no box.
    object_obex_storeflags(o, S("zavwrapper"), o, ZAV_OBEX_NOT_OWNED);
    Client *self = make_client(o);
    kvd_attr_setlong(o, S("lval"), 3);
    EXPECT_EQ(heard(self, "attr_modified"), 0);
    EXPECT_EQ(kvd_attr_user_touch(o, S("lval")), 0);
    EXPECT_EQ(heard(self, "attr_modified"), 0);
    kvd_object_free(self);
    kvd_object_free(c);
    kvd_object_free(box);
}

TEST_F(AttrAccess, UserTouchAndTopmost) {
    EXPECT_EQ(kvd_object_gettopmost(o), o);
    EXPECT_EQ(kvd_attr_user_touch(o, S("lval")), 0);  // no box: nothing to do
    void *box = make_box();
    wrap(box, o);
    EXPECT_EQ(kvd_object_gettopmost(o), box);
    Client *c = make_client(box);
    EXPECT_EQ(kvd_attr_user_touch(o, S("lval")), 0);
    EXPECT_EQ(kvd_attr_user_touch(o, S("fval")), 0);  // the box has no such attribute
    EXPECT_EQ(heard(c, "attr_modified"), 1);
    // The names go to the box as they are; one it lacks is the host's error.
    EXPECT_EQ(kvd_attr_user_touch_parse(o, "lval fval"), KVD_ERR_GENERIC);
    EXPECT_EQ(heard(c, "attr_modified"), 2);
    // User-level sets go to the box and respect what the user may set.
    EXPECT_EQ(kvd_attr_user_setvalueof(o, S("lval"), 1, std::vector<zav_atom>{L(4)}.data()), 0);
    EXPECT_EQ(static_cast<Box *>(box)->l, 4);
    unwrap(box);
    kvd_object_free(c);
    kvd_object_free(box);
    zav_atom v = L(9);
    EXPECT_EQ(kvd_attr_user_setvalueof(o, S("ro"), 1, &v), KVD_ERR_GENERIC);
    EXPECT_EQ(o->ro, 0);
    EXPECT_EQ(kvd_attr_user_setvalueof(o, S("lval"), 1, &v), 0);
    EXPECT_EQ(o->l, 9);
}

TEST_F(AttrAccess, CleanClearsOnlyTheTouchedBit) {
    const char *names[] = {"lval", "fval", "sval", "arr"};
    for (const char *n : names) common_of(n)->flags |= KVD_ATTR_TOUCHED | KVD_ATTR_USER_NO_GET;
    kvd_attr_clean(o, S("lval"));
    EXPECT_EQ(common_of("lval")->flags, long(KVD_ATTR_USER_NO_GET));
    EXPECT_TRUE(common_of("fval")->flags & KVD_ATTR_TOUCHED);
    kvd_attr_clean(o, S("nosuch"));
    kvd_attr_cleanall(o);
    for (const char *n : names) EXPECT_EQ(common_of(n)->flags, long(KVD_ATTR_USER_NO_GET)) << n;
    for (const char *n : names) common_of(n)->flags &= ~long(KVD_ATTR_USER_NO_GET);
    // A host-made attribute carries no such record and is left alone.
    ASSERT_EQ(object_addattr_parse(o, "hosted", S("long"), 0, "5"), 0);
    kvd_attr_clean(o, S("hosted"));
    kvd_attr_cleanall(o);
    EXPECT_EQ(kvd_attr_getlong(o, S("hosted")), 5);
}

TEST_F(AttrAccess, PerObjectAttributesNotifyADistinctBox) {
    void *box = make_box();
    wrap(box, o);
    Client *c = make_client(box);
    void *a = new_attribute("extra", "long");
    EXPECT_EQ(kvd_object_addattr(o, a), 0);
    ASSERT_EQ(heard(c, "attr_added"), 1);
    EXPECT_EQ(c->heard->back().second, a);
    EXPECT_EQ(kvd_attr_setlong(o, S("extra"), 6), 0);
    EXPECT_EQ(kvd_attr_getlong(o, S("extra")), 6);

    // A failed add is not announced.
    void *nameless = new_attribute("", "long");
    EXPECT_NE(kvd_object_addattr(o, nameless), 0);
    EXPECT_EQ(heard(c, "attr_added"), 1);
    kvd_object_free(nameless);

    EXPECT_EQ(kvd_object_deleteattr(o, S("extra")), 0);
    ASSERT_EQ(heard(c, "attr_deleted"), 1);
    EXPECT_EQ(c->heard->back().second, a);
    EXPECT_EQ(object_attr_get(o, S("extra")), nullptr);

    // Deleting what is not there still tells the box, with no attribute.
    EXPECT_EQ(kvd_object_deleteattr(o, S("extra")), KVD_ERR_GENERIC);
    ASSERT_EQ(heard(c, "attr_deleted"), 2);
    EXPECT_EQ(c->heard->back().second, nullptr);
    unwrap(box);
    kvd_object_free(c);
    kvd_object_free(box);

    // Without a box nobody hears of it.
    EXPECT_EQ(kvd_object_addattr(o, new_attribute("extra2", "long")), 0);
    EXPECT_EQ(kvd_object_deleteattr(o, S("extra2")), 0);
}

TEST_F(AttrAccess, ClassAttributeNames) {
    long n = 0;
    zav_symbol **names = nullptr;
    ASSERT_EQ(kvd_class_attr_getnames(owner_class(), &n, &names), 0);
    std::vector<std::string> got;
    for (long i = 0; i < n; i++) got.push_back(names[i]->s_name);
    std::sort(got.begin(), got.end());
    EXPECT_EQ(got, (std::vector<std::string>{"arr", "fval", "lval", "ro", "sval"}));
    sysmem_freeptr(names);
    EXPECT_EQ(kvd_class_attr_getnames(nullptr, &n, &names), KVD_ERR_GENERIC);
}

// Objects used from several threads at once: by-name access keeps no shared state of its own.
TEST(AttrThreads, ByNameAccessFromManyThreads) {
    Owner *shared = make_owner();
    kvd_attr_setlong(shared, S("lval"), 42);
    std::atomic<long> bad{0};
    std::vector<std::thread> ts;
    for (int t = 0; t < 4; t++) {
        ts.emplace_back([&, t] {
            Owner *mine = make_owner();
            void *a = new_attribute("own", "float64");
            kvd_attr_addfilter_clip_scale(a, 0.5, 0, 100, 1, 1);
            kvd_object_addattr(mine, a);
            for (int i = 0; i < 200; i++) {
                if (kvd_attr_getlong(shared, S("lval")) != 42) bad++;
                kvd_attr_setlong(mine, S("lval"), t * 1000 + i);
                if (kvd_attr_getlong(mine, S("lval")) != t * 1000 + i) bad++;
                kvd_attr_setfloat(mine, S("own"), i);
                if (kvd_attr_getfloat(mine, S("own")) != double(i)) bad++;
                int64_t v[2] = {i, -i};
                kvd_attr_setlong_array(mine, S("arr"), 2, v);
                int64_t back[4];
                if (kvd_attr_getlong_array(mine, S("arr"), 4, back) != 2 || back[1] != -i) bad++;
            }
            kvd_object_free(mine);
        });
    }
    for (auto &t : ts) t.join();
    EXPECT_EQ(bad.load(), 0);
    kvd_object_free(shared);
}

}  // namespace
