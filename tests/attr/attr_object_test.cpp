// Attribute objects: flags, storage of every element type in the three classes, the default
// getters and setters, filters as seen by get and set, format, text and clones.
#include "attr_support.h"

#include <cmath>
#include <cstring>

#include "kvd_zav.h"

using namespace attrtest;

namespace {

// Fetches the set-side filter without taking it over. The clone tests compare these pointers to
// tell a copied filter from a shared one.
void *common_filterset(void *a) { return kvd_object_method(a, S("get_filterset")); }
// Procedure filters run only for a real owner.
int g_owner;

// ---- flags ----

TEST(AttrFlags, MethodTypeFollowsTheFirstBitInTestOrder) {
    // For each side the answer is the type of the first bit found set, or 8 when none is.
    struct Case {
        long flags;
        long get, set;
    };
    // The get side tests 0x80000, 0x20000, 0x40000, 0x10000 in that order, which is not numeric
    // order, and answers 0x44, 0x42, 0x43, 0x41. The set side uses the same bits shifted left by
    // eight. So 0x8040000 gives 0x43 for get and 0x44 for set.
    const Case cases[] = {
        {0, 8, 8},
        {0x8040000, 0x43, 0x44},  // the usual box attribute
        {0x80000 | 0x20000 | 0x40000 | 0x10000, 0x44, 8},
        {0x20000 | 0x40000 | 0x10000, 0x42, 8},
        {0x40000 | 0x10000, 0x43, 8},
        {0x10000, 0x41, 8},
        {0x8000000 | 0x2000000 | 0x4000000 | 0x1000000, 8, 0x44},
        {0x2000000 | 0x4000000 | 0x1000000, 8, 0x42},
        {0x4000000 | 0x1000000, 8, 0x43},
        {0x1000000, 8, 0x41},
        {0x300 | 0x3, 8, 8},  // access bits do not choose a method type
    };
    for (const Case &c : cases) {
        void *a = new_attribute("x", "long", c.flags);
        ASSERT_NE(a, nullptr);
        EXPECT_EQ(long(intptr_t(kvd_object_method(a, S("getmethodtype"), S("get")))), c.get) << std::hex << c.flags;
        EXPECT_EQ(long(intptr_t(kvd_object_method(a, S("getmethodtype"), S("set")))), c.set) << std::hex << c.flags;
        // A selector that is neither get nor set answers 8, the same as a side without a type bit.
        EXPECT_EQ(long(intptr_t(kvd_object_method(a, S("getmethodtype"), S("other")))), 8);
        kvd_object_free(a);
    }
    EXPECT_EQ(kvd_attr_getmethodtype(nullptr, S("get")), 8);
}

// The bits forbid, so 0 allows everything: 0x1 and 0x2 block get and set, 0x100 and 0x200 block
// them for the user. The pairs are independent: with 0x1 alone canget is 0 but usercanget stays 1.
TEST(AttrFlags, UserAccessFollowsOnlyTheUserBits) {
    struct Case {
        long flags;
        long canget, canset, usercanget, usercanset;
    };
    const Case cases[] = {
        {0, 1, 1, 1, 1},      {0x1, 0, 1, 1, 1},     {0x2, 1, 0, 1, 1},     {0x100, 1, 1, 0, 1},
        {0x200, 1, 1, 1, 0},  {0x300, 1, 1, 0, 0},   {0x302, 1, 0, 0, 0},
    };
    for (const Case &c : cases) {
        void *a = new_offset("x", "long", 0, c.flags);
        auto ask = [&](const char *m) { return long(intptr_t(kvd_object_method(a, S(m)))); };
        EXPECT_EQ(ask("canget"), c.canget) << std::hex << c.flags;
        EXPECT_EQ(ask("canset"), c.canset) << std::hex << c.flags;
        EXPECT_EQ(ask("usercanget"), c.usercanget) << std::hex << c.flags;
        EXPECT_EQ(ask("usercanset"), c.usercanset) << std::hex << c.flags;
        kvd_object_free(a);
    }
}

// Queries fall back to the empty symbol, null or 0, while calls that would change the attribute
// answer KVD_ERR_INVALID_PTR. The plain get and set are the exception and answer 0.
TEST(AttrObject, QueriesOnANullAttributeAnswerEmpty) {
    initialize();
    zav_symbol *empty = S("");
    EXPECT_EQ(kvd_attr_getname(nullptr), empty);
    EXPECT_EQ(kvd_attr_gettype(nullptr), empty);
    EXPECT_EQ(kvd_attr_getmethod(nullptr, S("get")), nullptr);
    EXPECT_EQ(kvd_attr_usercanget(nullptr), 0);
    EXPECT_EQ(kvd_attr_filterset(nullptr, nullptr), KVD_ERR_INVALID_PTR);
    EXPECT_EQ(kvd_attr_get(nullptr, nullptr, nullptr, nullptr), 0);
    EXPECT_EQ(kvd_attr_set(nullptr, nullptr, 0, nullptr), 0);
    EXPECT_EQ(kvd_attr_offset_offset(nullptr, 8), KVD_ERR_INVALID_PTR);
    EXPECT_EQ(kvd_attr_offset_array_size(nullptr, 8), KVD_ERR_INVALID_PTR);
    EXPECT_EQ(kvd_attr_symcompare(nullptr, S("x")), 0);
}

TEST(AttrObject, NameTypeAndSymcompare) {
    void *a = new_offset_array("planes", "float32", 4, 0, 0);
    EXPECT_EQ(kvd_object_method(a, S("getname")), S("planes"));
    EXPECT_EQ(kvd_object_method(a, S("gettype")), S("float32"));
    EXPECT_EQ(long(intptr_t(kvd_object_method(a, S("class_kvd_attribute")))), 1);
    EXPECT_EQ(kvd_attr_symcompare(a, S("planes")), 1);
    // The whole name must match; a leading part such as "plane" is not enough.
    EXPECT_EQ(kvd_attr_symcompare(a, S("plane")), 0);
    kvd_object_free(a);
}

// ---- storage ----

TEST(AttrStorage, SizeofGivesTheStoredWidth) {
    initialize();
    struct Case {
        const char *type;
        long width;
    };
    const Case cases[] = {{"char", 1},   {"long", 8},   {"float32", 4}, {"float64", 8},
                          {"symbol", 8}, {"object", 8}, {"pointer", 8}, {"atom", 16}};
    for (const Case &c : cases) EXPECT_EQ(kvd_attribute_sizeof(S(c.type)), c.width) << c.type;
    // Set up before the failing call so that the message is there to be found. An unknown type has
    // width 0 and is reported on the console.
    Console con;
    EXPECT_EQ(kvd_attribute_sizeof(S("list")), 0);
    EXPECT_TRUE(con.saw("kvd.attribute: unknown type"));
}

// Every element type through each of the three classes: what is written and what is read.
TEST(AttrStorage, EveryTypeRoundTripsThroughEveryClass) {
    initialize();
    int dummy = 0;
    // The object case compares pointers only. The object has to stay alive until the attributes
    // holding it are gone, so it is freed after the loop.
    void *obj = kvd_object_new(S("kvd_attribute"), "o", S("long"), 0, 0, 0);  // any live object
    struct Case {
        const char *type;
        zav_atom in, out;
    };
    const Case cases[] = {
        {"char", L(300), L(44)},  // low 8 bits
        {"char", F(7.9), L(7)},
        {"long", F(-2.7), L(-2)},
        {"long", L(INT64_MIN), L(INT64_MIN)},
        {"float32", F(2.5), F(2.5)},
        {"float32", L(3), F(3.0)},
        {"float32", F(0.1), F(double(0.1f))},  // narrowed, widened again
        {"float64", F(0.1), F(0.1)},
        {"symbol", Y(S("red")), Y(S("red"))},
        {"symbol", Y(nullptr), Y(S(""))},  // a missing symbol is the empty one
        {"symbol", L(5), Y(S(""))},
        {"object", O(obj), O(obj)},
        {"pointer", O(&dummy), O(&dummy)},
        {"atom", Y(S("any")), Y(S("any"))},
        {"atom", F(1.5), F(1.5)},
    };
    // The offset attributes write at byte 16 and the widest element, an atom, takes 16 bytes, so
    // bytes 16 to 31 are used. The alignment suits every element type in the table.
    alignas(16) char owner[64];
    for (const Case &c : cases) {
        // Clearing the memory keeps one case from reading back what the case before it left.
        std::memset(owner, 0, sizeof owner);
        // The first attribute keeps its values itself and ignores the owner's memory; the other
        // two store inside the owner. The array has size 1 and count offset 0, meaning no count
        // field, so all three give back exactly one atom.
        void *attrs[] = {new_attribute("v", c.type), new_offset("v", c.type, 16),
                         new_offset_array("v", c.type, 1, 0, 16)};
        for (void *a : attrs) {
            ASSERT_NE(a, nullptr);
            set_values(a, owner, {c.in});
            std::vector<zav_atom> got = get_values(a, owner);
            ASSERT_EQ(got.size(), 1u) << c.type << " " << kvd_object_classname(a)->s_name;
            EXPECT_TRUE(same_atom(got[0], c.out))
                << c.type << " " << kvd_object_classname(a)->s_name << ": got " << text_of(got) << ", want "
                << text_of({c.out});
            kvd_object_free(a);
        }
    }
    kvd_object_free(obj);
}

TEST(AttrStorage, OwnedArrayConvertsAndKeepsItsValues) {
    void *a = new_attribute("gain", "float32");
    // A null owner works here because this class stores its values in the attribute itself.
    std::vector<zav_atom> none = get_values(a, nullptr);
    EXPECT_TRUE(none.empty());  // starts without values
    set_values(a, nullptr, {L(1), F(2.5)});
    std::vector<zav_atom> got = get_values(a, nullptr);
    ASSERT_EQ(got.size(), 2u);
    EXPECT_TRUE(same_atom(got[0], F(1.0)));
    EXPECT_TRUE(same_atom(got[1], F(2.5)));
    EXPECT_EQ(long(intptr_t(kvd_object_method(a, S("getsize")))), 2);

    // A write of no values keeps what is there.
    EXPECT_EQ(kvd_attribute_method_set(nullptr, static_cast<kvd_attribute *>(a), 0, nullptr), 0);
    EXPECT_EQ(get_values(a, nullptr).size(), 2u);

    // A caller's array of 3 takes the first 3 of 5.
    set_values(a, nullptr, {L(1), L(2), L(3), L(4), L(5)});
    zav_atom buf[3] = {L(0), L(0), L(0)};
    zav_atom *p = buf;
    // On the way in n is the room in the caller's array, on the way out the number of atoms
    // filled. With room for 3 and five values stored, the getter stops at the third.
    long n = 3;
    EXPECT_EQ(kvd_attribute_method_get(nullptr, static_cast<kvd_attribute *>(a), &n, &p), 0);
    EXPECT_EQ(n, 3);
    // The getter used the array it was given and allocated nothing, so there is nothing to free.
    EXPECT_EQ(p, buf);
    EXPECT_TRUE(same_atom(buf[2], F(3.0)));
    kvd_object_free(a);
}

TEST(AttrStorage, OwnedArrayKeepsItsOldValuesWhenTheNewOnesCannotBeStored) {
    void *a = new_attribute("v", "long");
    set_values(a, nullptr, {L(1), L(2)});
    // Three values need more room than the two already stored, which makes the setter allocate.
    std::vector<zav_atom> more = {L(7), L(8), L(9)};
    zav_test_fail_allocation(1);
    // The setter is called directly because the "set" message would drop its error code.
    kvd_err e = kvd_attribute_method_set(nullptr, static_cast<kvd_attribute *>(a), 3, more.data());
    // The failure must be switched off before the checks, since reading the values back allocates
    // too.
    zav_test_fail_allocation(0);
    EXPECT_EQ(e, KVD_ERR_OUT_OF_MEMORY);
    EXPECT_EQ(text_of(get_values(a, nullptr)), "1 2");
    kvd_object_free(a);
}

TEST(AttrStorage, GetterAllocationFailureAnswersOutOfMemory) {
    alignas(16) char owner[32] = {};
    void *attrs[] = {new_attribute("v", "long"), new_offset("v", "long", 0), new_offset_array("v", "long", 2, 0, 0)};
    // This class starts without values, so it gets one to make its getter need memory. The other
    // two read from the owner.
    set_values(attrs[0], nullptr, {L(1)});
    for (void *a : attrs) {
        // A count of 0 with a null pointer asks the getter to allocate the atoms itself, which is
        // the step made to fail below.
        long n = 0;
        zav_atom *p = nullptr;
        auto g = reinterpret_cast<kvd_attr_getter>(reinterpret_cast<void (*)()>(kvd_attr_getmethod(a, S("get"))));
        zav_test_fail_allocation(1);
        kvd_err e = g(owner, a, &n, &p);
        zav_test_fail_allocation(0);
        EXPECT_EQ(e, KVD_ERR_OUT_OF_MEMORY) << kvd_object_classname(a)->s_name;
        // After a failure the outputs are still empty, so the caller has nothing to free.
        EXPECT_EQ(n, 0);
        EXPECT_EQ(p, nullptr);
        kvd_object_free(a);
    }
}

TEST(AttrStorage, AnUnknownTypeStoresNothingAndReadsLongZero) {
    Console con;
    void *a = new_attribute("v", "list");
    set_values(a, nullptr, {F(1.5), Y(S("x"))});
    EXPECT_TRUE(con.saw("kvd.attribute: unknown type"));
    // The number of values survives although their contents do not: two atoms written, two zeros
    // read.
    EXPECT_EQ(text_of(get_values(a, nullptr)), "0 0");
    alignas(16) char owner[16] = {1, 2, 3};
    void *off = new_offset("v", "list", 0);
    set_values(off, owner, {L(9)});
    // The first byte still holds the 1 it started with, so the write did not touch the owner.
    EXPECT_EQ(owner[0], 1);
    EXPECT_EQ(text_of(get_values(off, owner)), "0");
    kvd_object_free(off);
    kvd_object_free(a);
}

TEST(AttrStorage, OffsetWriteOfNothingIsRefused) {
    struct {
        // The padding moves v to byte 8, so an attribute that ignored its offset would miss it.
        int64_t pad, v;
    } owner{0, 42};
    auto *a = static_cast<kvd_attr_offset *>(new_offset("v", "long", 8));
    zav_atom one = L(1);
    // An empty count, null atoms and a null owner are each refused before anything is stored, and
    // v keeps its 42.
    EXPECT_EQ(kvd_attr_offset_set(&owner, a, 0, &one), KVD_ERR_INVALID_PTR);
    EXPECT_EQ(kvd_attr_offset_set(&owner, a, 1, nullptr), KVD_ERR_INVALID_PTR);
    EXPECT_EQ(kvd_attr_offset_set(nullptr, a, 1, &one), KVD_ERR_INVALID_PTR);
    EXPECT_EQ(owner.v, 42);
    EXPECT_EQ(kvd_attr_offset_set(&owner, a, 1, &one), 0);
    EXPECT_EQ(owner.v, 1);
    EXPECT_EQ(long(intptr_t(kvd_object_method(a, S("getsize")))), 1);
    EXPECT_EQ(long(intptr_t(kvd_object_method(a, S("getoffset")))), 8);
    kvd_object_free(a);
}

// The count field lies behind the four values, at byte 32. It could not come first, because a
// count offset of 0 means that the array has no count.
struct ArrayOwner {
    int64_t v[4];
    int64_t count;
};

TEST(AttrStorage, OffsetArrayWrites) {
    struct Case {
        bool counted;
        std::vector<int64_t> write;
        std::vector<int64_t> holds;
        int64_t count;  // count field afterwards (counted arrays)
        const char *reads;
    };
    // A fixed array clears the elements that were not written: 7 8 over 1 2 3 4 leaves 7 8 0 0. A
    // counted one keeps them and records the length: 7 8 3 4 with count 2, read as "7 8". Both
    // drop whatever exceeds the size of 4.
    const Case cases[] = {
        {false, {7, 8}, {7, 8, 0, 0}, 0, "7 8 0 0"},
        {false, {7, 8, 9, 10, 11, 12}, {7, 8, 9, 10}, 0, "7 8 9 10"},
        {false, {}, {0, 0, 0, 0}, 0, "0 0 0 0"},
        {true, {7, 8}, {7, 8, 3, 4}, 2, "7 8"},
        {true, {7, 8, 9, 10, 11, 12}, {7, 8, 9, 10}, 4, "7 8 9 10"},
    };
    for (const Case &c : cases) {
        ArrayOwner o{{1, 2, 3, 4}, 4};
        void *a = new_offset_array("v", "long", 4, c.counted ? long(offsetof(ArrayOwner, count)) : 0, 0);
        std::vector<zav_atom> atoms;
        for (int64_t x : c.write) atoms.push_back(L(x));
        set_values(a, &o, atoms);
        EXPECT_EQ(std::vector<int64_t>(o.v, o.v + 4), c.holds);
        // A fixed array never touches the count field, so the table's 0 says nothing about it.
        if (c.counted) {
            EXPECT_EQ(o.count, c.count);
        }
        EXPECT_EQ(text_of(get_values(a, &o)), c.reads);
        kvd_object_free(a);
    }
}

TEST(AttrStorage, OffsetArrayNeverReadsPastItsSize) {
    struct Case {
        int64_t count;
        size_t reads;
    };
    // The count comes from the owner's memory and may hold anything. It is limited to 0..size: 99
    // reads four values and -5 reads none.
    const Case cases[] = {{2, 2}, {4, 4}, {99, 4}, {-5, 0}};
    for (const Case &c : cases) {
        ArrayOwner o{{1, 2, 3, 4}, c.count};
        void *a = new_offset_array("v", "long", 4, offsetof(ArrayOwner, count), 0);
        EXPECT_EQ(get_values(a, &o).size(), c.reads) << c.count;
        // A caller's array larger than the attribute.
        zav_atom buf[8];
        zav_atom *p = buf;
        // The caller offers room for eight, yet n must come back as the number really read, at
        // most four.
        long n = 8;
        kvd_attr_offset_array_get(&o, static_cast<kvd_attr_offset_array *>(a), &n, &p);
        EXPECT_EQ(size_t(n), c.reads);
        kvd_object_free(a);
    }
}

TEST(AttrStorage, ClearedFixedElementsByType) {
    initialize();
    // Sized for three atoms of 16 bytes, the widest type in the table; narrower types use the
    // front part.
    alignas(16) char owner[3 * 16];
    struct Case {
        const char *type;
        zav_atom value, cleared;
    };
    const Case cases[] = {
        {"char", L(5), L(0)},
        {"long", L(5), L(0)},
        {"float32", F(1.5), F(0.0)},
        {"float64", F(1.5), F(0.0)},
        {"symbol", Y(S("a")), Y(S(""))},
        {"atom", L(5), L(5)},  // atoms keep what they held
    };
    for (const Case &c : cases) {
        // Fills the memory with nonzero bytes so that a cleared element differs from memory that
        // merely started as zero.
        std::memset(owner, 0xff, sizeof owner);
        void *a = new_offset_array("v", c.type, 3, 0, 0);
        set_values(a, owner, {c.value, c.value, c.value});
        // The second write supplies one value for three elements, so elements 1 and 2 show what
        // clearing does. The full write before it gives the atom case a known value to keep.
        set_values(a, owner, {c.value});
        std::vector<zav_atom> got = get_values(a, owner);
        ASSERT_EQ(got.size(), 3u);
        EXPECT_TRUE(same_atom(got[0], c.value)) << c.type << ": " << text_of(got);
        EXPECT_TRUE(same_atom(got[1], c.cleared)) << c.type << ": " << text_of(got);
        EXPECT_TRUE(same_atom(got[2], c.cleared)) << c.type << ": " << text_of(got);
        kvd_object_free(a);
    }
    // A cleared symbol element holds the empty symbol itself, not a null that reads as empty.
    zav_symbol *syms[3] = {};
    void *a = new_offset_array("v", "symbol", 3, 0, 0);
    set_values(a, syms, {Y(S("a"))});
    EXPECT_EQ(syms[1], S(""));
    EXPECT_EQ(syms[2], S(""));
    kvd_object_free(a);
}

TEST(AttrStorage, OffsetArraySettersOfTheShape) {
    auto *a = static_cast<kvd_attr_offset_array *>(new_offset_array("v", "long", 4, 0, 0));
    // No owner is read or written in this test, so the numbers need not fit a real struct. A
    // setter answers null, which is error code 0.
    EXPECT_EQ(kvd_object_method(a, S("size"), ZAV_W_(6)), nullptr);
    EXPECT_EQ(long(intptr_t(kvd_object_method(a, S("getsize")))), 6);
    kvd_object_method(a, S("offsetcount"), ZAV_W_(48));
    EXPECT_EQ(long(intptr_t(kvd_object_method(a, S("getoffsetcount")))), 48);
    kvd_object_method(a, S("offset"), ZAV_W_(8));
    EXPECT_EQ(long(intptr_t(kvd_object_method(a, S("getoffset")))), 8);
    kvd_object_free(a);
}

// ---- getters, setters and filters as the host sees them ----

struct Seen {
    // The calls add up, while count and first describe the latest call only. A test resets the
    // whole record before each call it wants to look at.
    long calls = 0;
    long count = 0;
    zav_atom first{};
} g_seen;

// Takes the place of a real setter and stores nothing in the attribute. The test on argc keeps it
// from reading argv[0] of an empty list.
kvd_err recording_setter(void *, void *, long argc, zav_atom *argv) {
    g_seen.calls++;
    g_seen.count = argc;
    if (argc) g_seen.first = argv[0];
    return KVD_ERR_OUT_OF_BOUNDS;  // any error: "set" drops it, the wrapped setter passes it on
}
// Works in place and is easy to trace: each pass doubles, so a filter run twice by mistake would
// give 4 for 1.
kvd_err doubling(void *, void *, long argc, zav_atom *argv) {
    for (long i = 0; i < argc; i++) atom_setlong(&argv[i], atom_getlong(&argv[i]) * 2);
    return KVD_ERR_NONE;
}

TEST(AttrFilters, SetPassesAtMost256ValuesThroughAFilter) {
    void *a = new_attribute("v", "long", 0, nullptr, W(recording_setter));
    std::vector<zav_atom> many(300, L(1));
    g_seen = {};
    EXPECT_EQ(kvd_object_method(a, S("set"), &g_owner, ZAV_W_(300L), many.data()), nullptr);
    // Without a filter the atoms are not limited, and all 300 arrive.
    EXPECT_EQ(g_seen.count, 300);

    ASSERT_EQ(kvd_attr_addfilterset_proc(a, doubling), 0);
    g_seen = {};
    EXPECT_EQ(kvd_object_method(a, S("set"), &g_owner, ZAV_W_(300L), many.data()), nullptr);
    // With a filter the values go through a copy of at most 256 atoms, so the last 44 are dropped.
    // The setter sees 1 doubled to 2 while the caller's array keeps its 1.
    EXPECT_EQ(g_seen.count, 256);
    EXPECT_TRUE(same_atom(g_seen.first, L(2)));
    EXPECT_TRUE(same_atom(many[0], L(1)));  // the caller's atoms are untouched

    // The wrapped setter that getmethod hands out answers the setter's result.
    auto set = reinterpret_cast<kvd_attr_setter>(kvd_object_method(a, S("getmethod"), S("set")));
    EXPECT_EQ(reinterpret_cast<void *>(set), W(kvd_attr_filterset_wrap));
    // The same setter error that "set" turned into null above comes through here, so code that
    // needs the result must call the function from getmethod.
    EXPECT_EQ(set(&g_owner, a, 1, many.data()), KVD_ERR_OUT_OF_BOUNDS);
    kvd_object_free(a);
}

TEST(AttrFilters, GetmethodHandsOutTheWrappedFormsOnlyWithAFilter) {
    void *a = new_offset("v", "long", 0);
    EXPECT_EQ(reinterpret_cast<void *>(kvd_attr_getmethod(a, S("get"))), W(kvd_attr_offset_get));
    EXPECT_EQ(reinterpret_cast<void *>(kvd_attr_getmethod(a, S("set"))), W(kvd_attr_offset_set));
    EXPECT_EQ(kvd_attr_getmethod(a, S("other")), nullptr);
    // The wrapped getter depends on an installed filter and refuses to run without one.
    EXPECT_EQ(kvd_attr_filterget_wrap(nullptr, a, nullptr, nullptr), KVD_ERR_INVALID_PTR);  // no filter
    ASSERT_EQ(kvd_attr_addfilterget_proc(a, doubling), 0);
    EXPECT_EQ(reinterpret_cast<void *>(kvd_attr_getmethod(a, S("get"))), W(kvd_attr_filterget_wrap));
    // The sides are separate: a filter on get leaves the plain setter in place.
    EXPECT_EQ(reinterpret_cast<void *>(kvd_attr_getmethod(a, S("set"))), W(kvd_attr_offset_set));

    // setmethod swaps the getter; a null function changes nothing.
    kvd_object_method(a, S("setmethod"), S("set"), W(recording_setter));
    kvd_object_method(a, S("setmethod"), S("set"), nullptr);
    EXPECT_EQ(reinterpret_cast<void *>(kvd_attr_getmethod(a, S("set"))), W(recording_setter));
    kvd_object_free(a);
}

TEST(AttrFilters, InstallingSomethingThatIsNoFilterKeepsThePreviousOne) {
    void *a = new_attribute("v", "long");
    // A live object of the wrong class, to tell this refusal from the one for memory that is no
    // object at all.
    void *notfilter = new_attribute("w", "long");
    ASSERT_EQ(kvd_attr_addfilterset_proc(a, doubling), 0);
    void *f = kvd_object_method(a, S("get_filterset"));
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(long(intptr_t(kvd_object_method(a, S("filterset"), notfilter))), KVD_ERR_GENERIC);
    int plain = 0;
    EXPECT_EQ(kvd_attr_filterset(a, &plain), KVD_ERR_GENERIC);  // not even an object
    // Both refusals come before the old filter is given up, so it is still the same pointer.
    EXPECT_EQ(kvd_object_method(a, S("get_filterset")), f);
    // Removing hands the filter back to the caller.
    EXPECT_EQ(long(intptr_t(kvd_object_method(a, S("filterset"), nullptr))), 0);
    EXPECT_EQ(kvd_object_method(a, S("get_filterset")), nullptr);
    // After the removal the attribute no longer owns the filter, so the test has to free it.
    kvd_object_free(f);
    kvd_object_free(notfilter);
    kvd_object_free(a);
}

// ---- format and text ----

TEST(AttrText, FormatIsOneDollarAtomPerValueUpToNine) {
    ArrayOwner small{{1, 2, 3, 4}, 0};
    struct Big {
        int64_t v[32];
        int64_t count;
    } big{};
    struct Case {
        void *attr;
        void *owner;
        int64_t count;
        long n;
    };
    // A long array stops at nine atoms, so 12 values give 9. An empty one still gets one atom, so
    // the format is never empty.
    const Case cases[] = {
        {new_offset("v", "long", 0), &small, 0, 1},
        {new_offset_array("v", "long", 3, 0, 0), &small, 0, 3},
        {new_offset_array("v", "long", 32, offsetof(Big, count), 0), &big, 12, 9},
        {new_offset_array("v", "long", 32, offsetof(Big, count), 0), &big, 6, 6},
        {new_offset_array("v", "long", 32, offsetof(Big, count), 0), &big, 0, 1},
    };
    for (const Case &c : cases) {
        // Three cases share one owner, so the count is set just before the format is asked for.
        big.count = c.count;
        long n = 0;
        zav_atom *f = nullptr;
        EXPECT_EQ(long(intptr_t(kvd_object_method(c.attr, S("getformat"), c.owner, &n, &f))), 0);
        ASSERT_EQ(n, c.n);
        for (long i = 0; i < n; i++) {
            EXPECT_EQ(f[i].a_type, A_DOLLAR);
            // The numbering starts at 1, so the atoms stand for $1 up to $9.
            EXPECT_EQ(f[i].a_w.w_long, i + 1);
        }
        // The call started with n at 0 and a null pointer, so the array was allocated for the
        // caller, who frees it.
        sysmem_freeptr(f);
        kvd_object_free(c.attr);
    }
}

struct TextCase {
    const char *attr;
    std::vector<zav_atom> value;
    // Zero means no limit. The two limits differ in unit: maxatoms counts values, maxchars counts
    // characters of the text.
    long maxatoms, maxchars;
    const char *text;
    // The expected size counts bytes. A cut text needs its kept bytes plus 5, for " ..." and the
    // terminator; an uncut one needs 1 more than its length. The three characters kept of the
    // symbol take 4 bytes, because the last is two bytes in UTF-8, so its size is 4 + 5 = 9.
    long bufsize;
};

TEST(AttrText, TextIsCutToItsLimits) {
    Owner *o = make_owner();
    ASSERT_NE(o, nullptr);
    const TextCase cases[] = {
        {"arr", {L(1), L(2), L(3), L(4)}, 2, 0, "1 2 ...", 3 + 5},
        {"arr", {L(1), L(2), L(3), L(4)}, 0, 0, "1 2 3 4", 7 + 1},
        {"arr", {L(1), L(2), L(3), L(4)}, 4, 0, "1 2 3 4", 7 + 1},
        {"arr", {L(10), L(20), L(30)}, 0, 4, "10 2 ...", 4 + 5},
        {"sval", {Y(S("gr\xc3\xbcn"))}, 0, 3, "gr\xc3\xbc ...", 4 + 5},  // cut counts characters
        {"fval", {F(2.5)}, 0, 0, "2.5", 3 + 1},
    };
    for (const TextCase &c : cases) {
        // The cases run in order on one owner, so the last "arr" row leaves 10 20 30 behind for
        // the buffer check after the loop.
        kvd_attr_user_setvalueof(o, S(c.attr), long(c.value.size()), const_cast<zav_atom *>(c.value.data()));
        void *a = object_attr_get(o, S(c.attr));
        long size = 0;
        char *text = nullptr;
        EXPECT_EQ(long(intptr_t(kvd_object_method(a, S("gettext"), o, &size, &text, ZAV_W_(c.maxatoms),
                                                   ZAV_W_(c.maxchars), 0))),
                  0);
        ASSERT_NE(text, nullptr);
        EXPECT_STREQ(text, c.text);
        EXPECT_EQ(size, c.bufsize) << c.text;
        // The text was allocated by the call and is released with the size it reported.
        kvd_freebytes(text, size);
    }
    // Into the caller's buffer, cut to its size.
    void *arr = object_attr_get(o, S("arr"));
    // Six bytes hold five characters and the terminator, so "10 20 30" is cut to "10 20". No "
    // ..." is added in this form, and size stays at 6.
    char buf[6];
    char *p = buf;
    long size = sizeof buf;
    kvd_attr_gettext(arr, o, &size, &p, 0, 0, 0);
    EXPECT_STREQ(buf, "10 20");
    EXPECT_EQ(size, long(sizeof buf));
    EXPECT_EQ(kvd_attr_gettext(arr, o, &size, nullptr, 0, 0, 0), KVD_ERR_GENERIC);
    EXPECT_EQ(kvd_attr_gettext(arr, nullptr, &size, &p, 0, 0, 0), KVD_ERR_GENERIC);
    kvd_object_free(o);
}

TEST(AttrText, ABoxShowsTheValueOfItsInnerObject) {
    Owner *o = make_owner();
    void *box = make_box();
    zav_kvd_obex_kvdob_set(box, o);
    kvd_attr_setlong(o, S("lval"), 7);
    // The box gets a different number in its own member, so a text of "99" would show that the
    // value was read from the box and not from the object inside it.
    static_cast<Box *>(box)->l = 99;
    void *a = object_attr_get(o, S("lval"));
    long size = 0;
    char *text = nullptr;
    kvd_attr_gettext(a, box, &size, &text, 0, 0, 0);
    ASSERT_NE(text, nullptr);
    EXPECT_STREQ(text, "7");
    kvd_freebytes(text, size);
    kvd_object_free(o);
    kvd_object_free(box);
}

// ---- clones ----

TEST(AttrClone, ClonesOwnTheirValuesAndFilters) {
    void *a = new_attribute("v", "long");
    // The values are stored before the filters are installed, so they go in unfiltered.
    set_values(a, nullptr, {L(1), L(2)});
    ASSERT_EQ(kvd_attr_addfilterset_clip(a, 0, 10, 1, 1), 0);
    ASSERT_EQ(kvd_attr_addfilterget_proc(a, doubling), 0);
    void *b = kvd_object_method(a, S("object_clone"));
    ASSERT_NE(b, nullptr);
    ASSERT_NE(b, a);
    EXPECT_EQ(kvd_object_method(b, S("getname")), S("v"));
    EXPECT_NE(common_filterset(b), common_filterset(a));
    EXPECT_NE(static_cast<kvd_attribute *>(b)->data, static_cast<kvd_attribute *>(a)->data);

    // Writing to the original must not reach the clone. It still holds 1 and 2, which its own
    // doubling filter turns into "2 4".
    set_values(a, &g_owner, {L(5)});
    EXPECT_EQ(text_of(get_values(b, &g_owner)), "2 4");  // the clone keeps its values, filtered
    kvd_object_free(a);                                   // and its filters outlive the original
    // Both cloned filters run after the original is gone: 50 is clipped to 10 and 3 passes, then
    // the read doubles them to 20 and 6. The real owner is needed for the procedure filter to run.
    set_values(b, &g_owner, {L(50), L(3)});
    EXPECT_EQ(text_of(get_values(b, &g_owner)), "20 6");
    kvd_object_free(b);
}

// These classes keep their values in the owner, so a clone copies the offset and the filters but
// still writes to the same memory.
TEST(AttrClone, OffsetClonesGetTheirOwnFilters) {
    ArrayOwner o{{1, 2, 3, 4}, 4};
    void *attrs[] = {new_offset("v", "long", 0), new_offset_array("v", "long", 4, offsetof(ArrayOwner, count), 0)};
    for (void *a : attrs) {
        ASSERT_EQ(kvd_attr_addfilterset_clip(a, 0, 5, 1, 1), 0);
        void *b = kvd_object_method(a, S("object_clone"));
        ASSERT_NE(b, nullptr);
        EXPECT_NE(common_filterset(b), common_filterset(a));
        EXPECT_EQ(kvd_object_method(b, S("getoffset")), kvd_object_method(a, S("getoffset")));
        // The original goes first, so the clone's clip filter must stand alone when it cuts 9 to 5
        // in the write that follows.
        kvd_object_free(a);
        set_values(b, &o, {L(9)});
        EXPECT_EQ(o.v[0], 5);
        kvd_object_free(b);
    }
}

}  // namespace
