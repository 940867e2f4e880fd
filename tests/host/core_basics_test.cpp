// Symbols, atoms, memory, the critical region and the console.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstring>
#include <limits>
#include <thread>

#include "core_testutil.h"

using namespace coretest;

namespace {

// Exercises the base services of the core library through their C entry points: interned symbols,
// 16-byte tagged atoms, pointer and handle memory, the global critical region and console output.
// The allocation tests arm zav_test_fail_allocation right before the call that is to fail, because
// it counts allocations in order and an extra one in between would move the failure elsewhere. The
// console test reads its lines through ConsoleCapture while that object is in scope, and from
// stderr afterwards.
TEST(CoreSymbols, OneSymbolPerText) {
    std::string text = "same_text";
    zav_symbol *a = gensym(text.c_str());
    std::string copy = text;  // a different buffer with the same text
    EXPECT_EQ(gensym(copy.c_str()), a);
    EXPECT_STREQ(a->s_name, "same_text");
    EXPECT_NE(gensym("other_text"), a);
    zav_symbol *empty = gensym("");
    ASSERT_NE(empty, nullptr);
    EXPECT_STREQ(empty->s_name, "");
    EXPECT_EQ(gensym(nullptr), empty);
    // s_thing lives on the one shared symbol, so a value written through a is seen by whoever
    // looks up the same text.
    a->s_thing = &text;
    EXPECT_EQ(gensym("same_text")->s_thing, &text);
    // The symbol outlives this test while text does not, so the pointer has to be cleared before
    // returning.
    a->s_thing = nullptr;
}

TEST(CoreSymbols, UniqueSymbolsNeverRepeat) {
    zav_symbol *u = symbol_unique();
    // A text that a later unique symbol might have chosen is taken already.
    std::string next = std::string(u->s_name);
    next.back() = char(next.back() + 1);
    zav_symbol *taken = gensym(next.c_str());
    // Seeding the list with both symbols makes the loop fail if symbol_unique ever hands out the
    // name that gensym already holds.
    std::vector<zav_symbol *> seen{u, taken};
    for (int i = 0; i < 100; i++) {
        zav_symbol *v = symbol_unique();
        EXPECT_EQ(std::find(seen.begin(), seen.end(), v), seen.end());
        // Unique symbols sit in the same table as ordinary ones: looking up their text gives the
        // same pointer back.
        EXPECT_EQ(gensym(v->s_name), v);
        seen.push_back(v);
    }
}

TEST(CoreSymbols, CommonTable) {
    zav_common_symbols *cs = common_symbols_gettable();
    ASSERT_NE(cs, nullptr);
    EXPECT_EQ(cs, common_symbols_gettable());
    // The entries are ordinary interned symbols, so they can be compared by pointer. A field name
    // need not match its text: s_nothing is the empty text and s_box_ex is "#B".
    EXPECT_EQ(cs->s_nothing, gensym(""));
    EXPECT_EQ(cs->s_free, gensym("free"));
    EXPECT_EQ(cs->s_box_ex, gensym("#B"));
    EXPECT_EQ(cs->s_zavwrapper, gensym("zavwrapper"));
    EXPECT_EQ(cs->s_decorator, gensym("decorator"));
    EXPECT_EQ(cs->s_notify, gensym("notify"));
}

TEST(CoreAtoms, LayoutAndAccessors) {
    static_assert(sizeof(zav_atom) == 16, "atoms are 16 bytes");
    zav_atom l, f, s, o, n{};
    atom_setlong(&l, -7);
    atom_setfloat(&f, 2.75);
    atom_setsym(&s, S("sym"));
    atom_setobj(&o, &l);
    EXPECT_EQ(l.a_type, A_LONG);
    EXPECT_EQ(atom_getlong(&l), -7);
    // The fraction is dropped, not rounded: 2.75 reads as 2.
    EXPECT_EQ(atom_getlong(&f), 2);
    EXPECT_EQ(atom_getfloat(&l), -7.0);
    EXPECT_EQ(atom_getfloat(&f), 2.75);
    // A getter that does not fit the stored type answers 0 or null instead of reinterpreting the
    // bits of the union.
    EXPECT_EQ(atom_getlong(&s), 0);
    EXPECT_EQ(atom_getsym(&s), S("sym"));
    EXPECT_EQ(atom_getsym(&l), nullptr);
    EXPECT_EQ(atom_getobj(&o), &l);
    EXPECT_EQ(atom_getobj(&s), nullptr);
    EXPECT_EQ(atom_getlong(&n), 0);
    EXPECT_EQ(atom_getlong(nullptr), 0);
    // With a null atom a getter answers 0, while a setter reports the bad pointer.
    EXPECT_EQ(atom_setlong(nullptr, 1), ZAV_ERR_INVALID_PTR);
    zav_atom big;
    atom_setfloat(&big, 1e300);
    // Values beyond the 64-bit range are held at the limit, since a plain C++ cast of 1e300 to an
    // integer is undefined.
    EXPECT_EQ(atom_getlong(&big), std::numeric_limits<int64_t>::max());
    atom_setfloat(&big, std::nan(""));
    EXPECT_EQ(atom_getlong(&big), 0);
}

// Integers are clipped to 0..255, while floats are first scaled by 255, cut to an integer and
// clipped. So 0.5 gives 127.5 and then 127, 3.0 stops at 255, and a symbol counts as 0.
TEST(CoreAtoms, Charfix) {
    struct {
        zav_atom a;
        long want;
    } cases[] = {{{A_LONG, {.w_long = 300}}, 255}, {{A_LONG, {.w_long = -5}}, 0},   {{A_LONG, {.w_long = 77}}, 77},
                 {{A_FLOAT, {.w_float = 1.0}}, 255}, {{A_FLOAT, {.w_float = 0.5}}, 127}, {{A_FLOAT, {.w_float = -1}}, 0},
                 {{A_FLOAT, {.w_float = 3.0}}, 255}, {{A_SYM, {.w_sym = nullptr}}, 0}};
    for (auto &c : cases) EXPECT_EQ(atom_getcharfix(&c.a), c.want) << "type " << c.a.a_type;
}

TEST(CoreAtoms, ArgumentGettersWriteOnlyWhenTheArgumentConverts) {
    zav_atom av[3];
    atom_setlong(av, 4);
    atom_setfloat(av + 1, 1.5);
    atom_setsym(av + 2, S("s"));
    int64_t l = -1;
    double d = -1;
    float fl = -1;
    zav_symbol *s = nullptr;
    // Indexes start at 0, so index 1 is the float 1.5, which converts to 1.
    EXPECT_EQ(atom_arg_getlong(&l, 1, 3, av), ZAV_ERR_NONE);
    EXPECT_EQ(l, 1);
    // Back to a marker value, so the check after the three failing calls can tell that none of
    // them wrote to l.
    l = -1;
    EXPECT_EQ(atom_arg_getlong(&l, 2, 3, av), ZAV_ERR_GENERIC);  // a symbol
    EXPECT_EQ(atom_arg_getlong(&l, 3, 3, av), ZAV_ERR_GENERIC);  // past the end
    EXPECT_EQ(atom_arg_getlong(&l, -1, 3, av), ZAV_ERR_GENERIC);
    EXPECT_EQ(l, -1);
    EXPECT_EQ(atom_arg_getdouble(&d, 0, 3, av), ZAV_ERR_NONE);
    EXPECT_EQ(d, 4.0);
    EXPECT_EQ(atom_arg_getfloat(&fl, 1, 3, av), ZAV_ERR_NONE);
    EXPECT_EQ(fl, 1.5f);
    EXPECT_EQ(atom_arg_getsym(&s, 0, 3, av), ZAV_ERR_GENERIC);
    EXPECT_EQ(s, nullptr);
    EXPECT_EQ(atom_arg_getsym(&s, 2, 3, av), ZAV_ERR_NONE);
    EXPECT_EQ(s, S("s"));
    // With a count of 0 even index 0 is past the end, so a null array is acceptable.
    EXPECT_EQ(atom_arg_getsym(&s, 0, 0, nullptr), ZAV_ERR_GENERIC);
}

TEST(CoreAtoms, AllocArray) {
    long argc = 0;
    zav_atom *argv = nullptr;
    char alloc = 0;
    // A zero count and a null array ask for a new block; alloc becomes 1 to tell the caller that
    // it must free it.
    ASSERT_EQ(atom_alloc_array(4, &argc, &argv, &alloc), ZAV_ERR_NONE);
    EXPECT_EQ(alloc, 1);
    EXPECT_EQ(argc, 4);
    EXPECT_EQ(argv[3].a_type, A_NOTHING);
    zav_atom *mine = argv;
    ASSERT_EQ(atom_alloc_array(2, &argc, &argv, &alloc), ZAV_ERR_NONE);  // big enough already
    EXPECT_EQ(alloc, 0);
    EXPECT_EQ(argv, mine);
    sysmem_freeptr(mine);
    // The old block is freed, so count and pointer are reset; otherwise the next call would be
    // offered freed memory for reuse.
    argc = 0;
    argv = nullptr;
    ASSERT_EQ(atom_alloc(&argc, &argv, &alloc), ZAV_ERR_NONE);
    EXPECT_EQ(argc, 1);
    sysmem_freeptr(argv);
    zav_test_fail_allocation(1);
    argv = nullptr;
    EXPECT_EQ(atom_alloc_array(3, &argc, &argv, &alloc), ZAV_ERR_OUT_OF_MEMORY);
    EXPECT_EQ(argv, nullptr);
}

TEST(CoreMemory, Pointers) {
    char *p = static_cast<char *>(sysmem_newptr(10));
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(sysmem_ptrsize(p), 10);
    // Nine letters and the terminator fill the ten bytes exactly, which lets the string comparison
    // after the resize work.
    std::memcpy(p, "abcdefghi", 10);
    // The block may move when it grows, so the old pointer must be replaced by the result.
    p = static_cast<char *>(sysmem_resizeptr(p, 1000));
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(sysmem_ptrsize(p), 1000);
    EXPECT_STREQ(p, "abcdefghi");
    char dst[4] = {};
    sysmem_copyptr(p, dst, 3);  // source first
    EXPECT_EQ(std::string(dst, 3), "abc");
    sysmem_freeptr(p);
    auto *z = static_cast<unsigned char *>(sysmem_newptrclear(64));
    for (int i = 0; i < 64; i++) ASSERT_EQ(z[i], 0);
    sysmem_freeptr(z);
    sysmem_freeptr(nullptr);
    EXPECT_EQ(sysmem_newptr(-1), nullptr);
    // Resizing a null pointer acts as a fresh allocation.
    void *fresh = sysmem_resizeptr(nullptr, 5);
    EXPECT_EQ(sysmem_ptrsize(fresh), 5);
    sysmem_freeptr(fresh);
}

TEST(CoreMemory, Handles) {
    zav_handle h = sysmem_newhandleclear(8);
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(sysmem_handlesize(h), 8);
    EXPECT_EQ((*h)[7], 0);
    std::memcpy(*h, "1234567", 8);
    // The handle itself stays the same across a resize, but the block behind it may move, so *h
    // has to be read again afterwards.
    EXPECT_EQ(sysmem_resizehandle(h, 4096), ZAV_ERR_NONE);
    EXPECT_EQ(sysmem_handlesize(h), 4096);
    EXPECT_STREQ(*h, "1234567");
    // The answer is the previous lock state, not the new one: 0, then 1, then 1 again for the call
    // that unlocks.
    EXPECT_EQ(sysmem_lockhandle(h, 1), 0);
    EXPECT_EQ(sysmem_lockhandle(h, 1), 1);
    EXPECT_EQ(sysmem_lockhandle(h, 0), 1);
    EXPECT_EQ(sysmem_resizehandle(nullptr, 4), ZAV_ERR_INVALID_PTR);
    sysmem_freehandle(h);
    sysmem_freehandle(nullptr);
}

TEST(CoreMemory, FailingAllocationAnswersNull) {
    zav_test_fail_allocation(2);  // the second from now
    void *first = sysmem_newptr(8);
    EXPECT_NE(first, nullptr);
    EXPECT_EQ(sysmem_newptr(8), nullptr);
    // The armed failure strikes once; the allocation after it succeeds again.
    void *third = sysmem_newptr(8);
    EXPECT_NE(third, nullptr);
    zav_test_fail_allocation(1);
    // The result is not assigned to third: on failure the old block stays valid and still has to
    // be freed.
    EXPECT_EQ(sysmem_resizeptr(third, 100), nullptr);
    EXPECT_EQ(sysmem_ptrsize(third), 8);  // unchanged
    sysmem_freeptr(first);
    sysmem_freeptr(third);
    zav_class *c = fresh_class("oom");
    zav_test_fail_allocation(1);
    EXPECT_EQ(object_alloc(c), nullptr);
    zav_test_fail_allocation(1);
    EXPECT_EQ(fresh_class("oom_class"), nullptr);
    zav_test_fail_allocation(1);
    EXPECT_EQ(sysmem_newhandle(4), nullptr);
    zav_test_fail_allocation(1);
    EXPECT_EQ(linklist_new(), nullptr);
    zav_handle h = sysmem_newhandle(4);
    // Armed after the handle exists, so that the failure hits the resize and not the creation.
    zav_test_fail_allocation(1);
    EXPECT_EQ(sysmem_resizehandle(h, 400), ZAV_ERR_OUT_OF_MEMORY);
    EXPECT_EQ(sysmem_handlesize(h), 4);
    sysmem_freehandle(h);
    zav_test_fail_allocation(5);
    zav_test_fail_allocation(0);  // off again
    // Ten allocations go past the cancelled count of 5, so a failure still pending would show up
    // here.
    for (int i = 0; i < 10; i++) {
        void *p = sysmem_newptr(1);
        EXPECT_NE(p, nullptr);
        sysmem_freeptr(p);
    }
}

TEST(CoreCritical, GlobalRegionIsRecursiveAndExclusive) {
    // A null argument selects the global region.
    critical_enter(nullptr);
    critical_enter(nullptr);  // the same thread may enter again
    std::atomic<bool> other_entered{false};
    std::thread t([&] {
        critical_enter(nullptr);
        other_entered = true;
        critical_exit(nullptr);
    });
    // Enters are counted, so after two enters this first exit does not yet let the other thread
    // in.
    critical_exit(nullptr);
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_FALSE(other_entered);  // still held once
    // The join below would wait forever without this second exit, as the thread is blocked in
    // critical_enter.
    critical_exit(nullptr);
    t.join();
    EXPECT_TRUE(other_entered);
}

TEST(CoreConsole, LinesReachTheHookWithKindAndOwner) {
    zav_class *c = fresh_class("talker");
    void *o = object_alloc(c);
    {
        ConsoleCapture cap;
        object_post(o, "hello %d", 1);
        object_warn(o, "careful");
        object_error(o, "broken %s", "thing");
        post("plain post");
        cpost("raw %s\n", "text");
        object_error(nullptr, "nobody's");
        auto lines = cap.lines();
        // Stops the test here if a line is missing, before the indexes below run past the end.
        ASSERT_EQ(lines.size(), 6u);
        EXPECT_EQ(lines[0].kind, ZAV_POST_NORMAL);
        EXPECT_EQ(lines[0].owner, o);
        EXPECT_EQ(lines[0].text, "hello 1");
        EXPECT_EQ(lines[1].kind, ZAV_POST_WARN);
        EXPECT_EQ(lines[2].kind, ZAV_POST_ERROR);
        EXPECT_EQ(lines[2].text, "broken thing");
        EXPECT_EQ(lines[3].owner, nullptr);
        EXPECT_EQ(lines[4].kind, ZAV_POST_PLAIN);
        // The newline that ended the cpost text is not part of the captured line.
        EXPECT_EQ(lines[4].text, "raw text");
        EXPECT_EQ(lines[5].owner, nullptr);
        // Long enough to show that a formatted line is not cut to a small fixed buffer.
        std::string long_text(5000, 'x');
        post("%s", long_text.c_str());
        EXPECT_EQ(cap.lines().back().text.size(), 5000u);
    }
    // Without a hook lines go to stderr, attributed ones with the owner's class name.
    testing::internal::CaptureStderr();
    object_error(o, "to stderr");
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find(object_classname(o)->s_name + std::string(": to stderr")), std::string::npos) << err;
    object_free(o);
}

}  // namespace
