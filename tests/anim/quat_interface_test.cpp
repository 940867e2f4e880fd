// The quaternion interface: the three forms derived from each other, the orders, the owner's box.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "anim/anim_support.h"

using namespace animtest;

namespace {

// Checks that an orientation kept as a quaternion, as angle and axis, and as three angles stays
// the same in all three forms. Writing one form derives the other two at once, with the rotation
// order deciding how the three angles are read, and raises quatdirty for whoever uses the
// quaternion. The table drives one write and up to three reads on a fresh interface; the tests
// after it cover the orders, the state flag and the touches on the box of the interface's owner.
struct SetCase {
    const char *attr;
    std::vector<float> values;
    const char *order;
    std::vector<float> quat, rotate, rotatexyz;  // empty: not checked
};

// A missing axis reads as x, and an axis of length 2 is kept as written while the quaternion comes
// out at unit length. A w just above 1 must still give an angle of 0, though an arc cosine is not
// defined there. For 30, 45, 60 the product of the half-angle cosines is 0.7729 and of the sines
// 0.0495: "auto" and "xyz" subtract them for w = 0.7233, "zyx" adds them for 0.8224.
const SetCase kSetCases[] = {
    {"rotate", {90}, "auto", {0.7071068f, 0, 0, 0.7071068f}, {90, 1, 0, 0}, {}},
    {"rotate", {90, 0, 0, 2}, "auto", {0, 0, 0.7071068f, 0.7071068f}, {90, 0, 0, 2}, {}},
    // A zero axis is kept as given, and the quaternion is built from the guard's axis.
    {"rotate", {90, 0, 0, 0}, "auto", {7.071068e-06f, 7.071068e-06f, 7.071068e-06f, 0.7071068f},
     {90, 0, 0, 0}, {}},
    {"quat", {0, 0, 0}, "auto", {0, 0, 0, 0}, {0, 0, 0, 1}, {}},
    {"quat", {0, 0, 0, 1}, "auto", {0, 0, 0, 1}, {0, 0, 0, 1}, {0, 0, 0}},
    {"quat", {0.0001f, 0, 0, 1.0000001f}, "auto", {}, {0, 1, 0, 0}, {}},
    {"rotatexyz", {90}, "auto", {0.7071068f, 0, 0, 0.7071068f}, {90, 1, 0, 0}, {90, 0, 0}},
    {"rotatexyz", {30, 45, 60}, "auto", {0.3919038f, 0.4396797f, 0.3604234f, 0.7233174f},
     {87.34189f, 0.5675524f, 0.6367411f, 0.5219626f}, {30, 45, 60}},
    {"rotatexyz", {30, 45, 60}, "xyz", {0.3919039f, 0.2005621f, 0.5319757f, 0.7233174f}, {}, {30, 45, 60}},
    {"rotatexyz", {30, 45, 60}, "zyx", {0.02226003f, 0.4396798f, 0.3604234f, 0.8223631f}, {}, {30, 45, 60}},
};

void PrintTo(const SetCase &c, std::ostream *os) {
    *os << c.attr << " (" << c.values.size() << " values, " << c.order << ")";
}

class QuatInterface : public ::testing::TestWithParam<SetCase> {
  protected:
    void SetUp() override {
        start_library();
        // Made without an owner, so there is no box to touch.
        x = make_interface(nullptr);
        ASSERT_NE(x, nullptr);
    }
    void TearDown() override { kvd_object_free(x); }
    kvd_quat_interface *x = nullptr;
};

TEST_P(QuatInterface, SettingOneFormDerivesTheOthers) {
    const SetCase &c = GetParam();
    // Set before the values, as the order applies while the angles are being converted.
    ASSERT_EQ(set_sym(x, "rotate_order", c.order), KVD_ERR_NONE);
    EXPECT_EQ(set_floats(x, c.attr, c.values), KVD_ERR_NONE);
    if (!c.quat.empty()) {
        EXPECT_TRUE(near(get_floats(x, "quat", 4), c.quat, 1e-5f));
    }
    if (!c.rotate.empty()) {
        EXPECT_TRUE(near(get_floats(x, "rotate", 4), c.rotate, 1e-4f));
    }
    if (!c.rotatexyz.empty()) {
        EXPECT_TRUE(near(get_floats(x, "rotatexyz", 3), c.rotatexyz, 1e-4f));
    }
    // The flag is raised whichever form was written; it starts at 0 on a new interface.
    EXPECT_EQ(x->quatdirty, 1);
}

INSTANTIATE_TEST_SUITE_P(Table, QuatInterface, ::testing::ValuesIn(kSetCases));

// Setting the quaternion that an order's angles gave brings the angles back, in all six orders.
TEST(QuatInterfaceOrders, QuaternionOfAnglesGivesTheAnglesBack) {
    start_library();
    for (const char *order : {"xyz", "xzy", "yxz", "yzx", "zxy", "zyx", "auto"}) {
        SCOPED_TRACE(order);
        kvd_quat_interface *x = make_interface(nullptr);
        ASSERT_EQ(set_sym(x, "rotate_order", order), KVD_ERR_NONE);
        set_floats(x, "rotatexyz", {30, 45, 60});
        const std::vector<float> q = get_floats(x, "quat", 4);
        // Clears the stored angles, so the ones read back must come from the quaternion.
        set_floats(x, "rotatexyz", {0, 0, 0});
        set_floats(x, "quat", q);
        EXPECT_TRUE(near(get_floats(x, "rotatexyz", 3), {30, 45, 60}, 1e-4f));
        kvd_object_free(x);
    }
}

// An order that repeats an axis returns an error, prints one message and leaves the earlier order
// in place.
TEST(QuatInterfaceOrders, UnknownOrderIsRefusedAndKept) {
    start_library();
    ConsoleTexts console;
    kvd_quat_interface *x = make_interface(nullptr);
    set_sym(x, "rotate_order", "xzy");
    EXPECT_EQ(set_sym(x, "rotate_order", "xxy"), KVD_ERR_GENERIC);
    EXPECT_EQ(x->rotate_order, gensym("xzy"));
    EXPECT_EQ(console.count("bad rotate_order xxy"), 1);
    kvd_object_free(x);
}

// "auto" is a valid value for the attribute, but the conversions do not take it as an order. One
// leaves the caller's angles as they were, the other the quaternion.
TEST(QuatInterfaceOrders, EulerConversionsLeaveAnUnknownOrderAlone) {
    start_library();
    kvd_quat_interface *x = make_interface(nullptr);
    kvd_vec3 a = {7, 8, 9};
    kvd_quat_interface_to_rotatexyz(x, &a, gensym("auto"));
    EXPECT_TRUE(near(a, {7, 8, 9}));
    const kvd_quat before = x->quat;
    kvd_quat_interface_from_rotatexyz(x, &a, gensym("abc"));
    EXPECT_TRUE(near(x->quat, comps(before)));
    kvd_object_free(x);
}

TEST(QuatInterfaceState, SetterWithoutAtomsChangesNothing) {
    start_library();
    kvd_quat_interface *x = make_interface(nullptr);
    // A count of zero is accepted without an error, yet must not raise the flag, or the owner
    // would compute for nothing.
    for (auto setter : {kvd_quat_interface_quat_set, kvd_quat_interface_rotate_set,
                        kvd_quat_interface_rotatexyz_set}) {
        EXPECT_EQ(setter(x, nullptr, 0, nullptr), KVD_ERR_NONE);
        EXPECT_EQ(x->quatdirty, 0);
        EXPECT_TRUE(near(x->quat, {0, 0, 0, 1}));
    }
    kvd_object_free(x);
}

TEST(QuatInterfaceState, ResetKeepsTheOrderAndRaisesTheFlag) {
    start_library();
    kvd_quat_interface *x = make_interface(nullptr);
    set_sym(x, "rotate_order", "zyx");
    set_floats(x, "rotatexyz", {10, 20, 30});
    // Lowered by hand because setting the angles raised it; otherwise the check below would pass
    // without the reset.
    x->quatdirty = 0;
    EXPECT_EQ(kvd_object_method(x, gensym("reset")), nullptr);
    EXPECT_TRUE(near(x->quat, {0, 0, 0, 1}));
    EXPECT_TRUE(near(get_floats(x, "rotate", 4), {0, 0, 0, 1}));
    EXPECT_TRUE(near(get_floats(x, "rotatexyz", 3), {0, 0, 0}));
    EXPECT_EQ(x->quatdirty, 1);
    EXPECT_EQ(x->rotate_order, gensym("zyx"));
    kvd_object_free(x);
}

// Each setter touches the two forms it derived on the owner's box, and nothing on a box that is
// the owner itself.
TEST(QuatInterfaceBox, SettersTouchTheDerivedFormsOnTheOwnersBox) {
    start_library();
    Boxed owner("quat rotate rotatexyz");
    kvd_quat_interface *x = make_interface(owner.object);
    struct {
        const char *attr;
        std::vector<std::string> touched;
    } cases[] = {{"quat", {"rotate", "rotatexyz"}},
                 {"rotate", {"quat", "rotatexyz"}},
                 {"rotatexyz", {"quat", "rotate"}}};
    for (auto &c : cases) {
        owner.box.clear();
        // The numbers do not matter here, as only the touches are compared; three values are
        // accepted by all three setters.
        set_floats(x, c.attr, {10, 0, 1});
        EXPECT_EQ(owner.box.touched(), c.touched) << c.attr;
    }
    // The interface goes before the owner it refers to, which is destroyed at the end of the test.
    kvd_object_free(x);
}

TEST(QuatInterfaceBox, ABoxThatIsTheOwnerIsNotTouched) {
    start_library();
    Boxed owner("quat rotate rotatexyz");
    // Replaces the box recorded by Boxed with the owner itself. The owner's former box still
    // records, so any touch that reached it would be seen.
    owner.wrap_in(owner.object);
    kvd_quat_interface *x = make_interface(owner.object);
    set_floats(x, "quat", {0, 0, 1, 0});
    EXPECT_TRUE(owner.box.touched().empty());
    kvd_object_free(x);
}

}  // namespace
