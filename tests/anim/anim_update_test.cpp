// The transform node's update: inheritance down a chain, facing, the boxes, and the update's
// limits (automatic, focus, loops, nodes freed while it runs).
#include <gtest/gtest.h>

#include "anim/anim_support.h"

using namespace animtest;

namespace {

// Checks how transform nodes turn their own position, rotation and scale into world values. A test
// sets attributes by name, links a child by writing the parent's name to its anim, runs an update
// and reads the results back. The work happens in the update: setters leave a node dirty, and an
// update with flag 1 computes the node and carries on to its children, while flag 0 brings the
// parents up to date first and then the node asked for. Later tests hang a recording box on a node
// to see which attributes an update touches and in what order, and free or rename nodes to see
// that it still ends.
constexpr float kTol = 1e-5f;
// Half the square root of two, the sine and cosine of 45 degrees, so a quarter turn about z is the
// quaternion (0, 0, kS, kS), with w last.
const float kS = 0.7071068f;

// A at (10, 0, 0), a quarter turn about z, scale 2; B its child at (1, 0, 0); C B's child at
// (0, 1, 0), a quarter turn about x, scale (1, 0.5, 3), anchor (0, 0, 1).
class Chain : public ::testing::Test {
  protected:
    // The anim names are set after all three nodes have their names, and no link exists until the
    // update of c climbs to b and a. rotate takes the angle in degrees first and then the axis; a
    // scale of one value fills all three components, so {2} reads back as (2, 2, 2).
    void SetUp() override {
        a = nodes.make("chain_a");
        b = nodes.make("chain_b");
        c = nodes.make("chain_c");
        set_floats(a, "position", {10, 0, 0});
        set_floats(a, "rotate", {90, 0, 0, 1});
        set_floats(a, "scale", {2});
        set_floats(b, "position", {1, 0, 0});
        set_floats(c, "position", {0, 1, 0});
        set_floats(c, "rotate", {90, 1, 0, 0});
        set_floats(c, "scale", {1, 0.5f, 3});
        set_floats(c, "anchor", {0, 0, 1});
        set_sym(b, "anim", "chain_a");
        set_sym(c, "anim", "chain_b");
        // Each child links at its own first update, which updates its parents first.
        update(c, 0);
        ASSERT_TRUE(has_child(a, b));
        ASSERT_TRUE(has_child(b, c));
    }
    // Marking a dirty is what makes the whole chain compute again; without it an update of a clean
    // chain does nothing. Flag 1 then carries the new values from a through b to c.
    void run() {
        kvd_object_method(a, gensym("dirty"));
        update(a, 1);
    }
    // Owns the three nodes and starts the library before any is made; the pointers below are
    // borrowed and must not be freed without it noticing through object_valid.
    Nodes nodes;
    kvd_anim_node *a, *b, *c;
};

// b is scaled by 2 and turned onto y, so (1, 0, 0) becomes (0, 2, 0) and lands at (10, 2, 0). For
// c, (0, 1, 0) becomes (-2, 0, 0), giving (8, 2, 0); its anchor (0, 0, 1) is scaled by the
// parent's 2 and turned by c's world rotation to (2, 0, 0), which brings it back to (10, 2, 0).
TEST_F(Chain, WorldValuesFollowThePartents) {
    run();
    EXPECT_TRUE(near(get_floats(b, "worldpos", 3), {10, 2, 0}, kTol));
    EXPECT_TRUE(near(get_floats(b, "worldscale", 3), {2, 2, 2}, kTol));
    EXPECT_TRUE(near(get_floats(b, "worldquat", 4), {0, 0, kS, kS}, kTol));
    EXPECT_TRUE(near(get_floats(c, "worldpos", 3), {10, 2, 0}, kTol));
    EXPECT_TRUE(near(get_floats(c, "worldquat", 4), {0.5f, 0.5f, 0.5f, 0.5f}, kTol));
    EXPECT_TRUE(near(get_floats(c, "worldscale", 3), {2, 1, 6}, kTol));
    // Four values per axis: the images of x, y and z come first, each scaled by the world scale
    // (2, 1, 6), and the translation sits at indices 12 to 14.
    EXPECT_TRUE(near(get_floats(c, "worldtransform", 16), {0, 2, 0, 0, 0, 0, 1, 0, 6, 0, 0, 0, 10, 2, 0, 1}, kTol));
    EXPECT_TRUE(near(get_floats(c, "invtransform", 16),
                     {0, 0, 0.1666667f, 0, 0.5f, 0, 0, 0, 0, 1, 0, 0, -1, 0, -1.666667f, 1}, kTol));
    EXPECT_TRUE(near(get_floats(c, "parentpos", 3), {10, 2, 0}, kTol));
    // The quaternion (0.5, 0.5, 0.5, 0.5) has a half angle of 60 degrees, hence 120 degrees about
    // the diagonal. The looser tolerance allows for values in degrees.
    EXPECT_TRUE(near(get_floats(c, "worldrot", 4), {120, 0.5773503f, 0.5773503f, 0.5773503f}, 1e-4f));
    EXPECT_TRUE(near(get_floats(c, "parentrot", 4), {90, 0, 0, 1}, 1e-4f));
}

// One attribute changed on c, and one attribute to read afterwards. The length of want is also the
// number of components asked for.
struct Variant {
    const char *attr;
    std::vector<float> value;
    const char *read;
    std::vector<float> want;
};

// Without the anchor c stays at (8, 2, 0). Without inherited rotation its own quarter turn about x
// sends the scaled anchor (0, 0, 2) to (0, -2, 0), so it ends at (8, 0, 0), though the parent
// still turns the position. Without inherited position the local (0, 1, 0) is used as it is, plus
// the anchor's (2, 0, 0). Without inherited scale the world scale is c's own, but the position and
// anchor are still scaled by the parent.
const Variant kVariants[] = {
    {"anchor", {0, 0, 0}, "worldpos", {8, 2, 0}},
    {"inherit_rotate", {0}, "worldquat", {kS, 0, 0, kS}},
    {"inherit_rotate", {0}, "worldpos", {8, 0, 0}},
    {"inherit_rotate", {0}, "worldtransform", {2, 0, 0, 0, 0, 0, 1, 0, 0, -6, 0, 0, 8, 0, 0, 1}},
    {"inherit_position", {0}, "worldpos", {2, 1, 0}},
    {"inherit_scale", {0}, "worldscale", {1, 0.5f, 3}},
    {"inherit_scale", {0}, "worldpos", {10, 2, 0}},
};

// GoogleTest finds this by argument type and uses it to describe a parameter; otherwise it would
// fall back to printing raw bytes.
void PrintTo(const Variant &v, std::ostream *os) { *os << v.attr << " -> " << v.read; }

// Chain is already a Test, so the parameter comes in through WithParamInterface. Each row gets a
// freshly built chain and cannot see another row's change.
class ChainVariants : public Chain, public ::testing::WithParamInterface<Variant> {};

TEST_P(ChainVariants, OneChangeOnTheGrandchild) {
    const Variant &v = GetParam();
    // The inherit switches are integer attributes and go through the long setter; the rest of the
    // table holds float arrays.
    if (v.value.size() == 1 && std::string(v.attr).rfind("inherit", 0) == 0)
        set_long(c, v.attr, long(v.value[0]));
    else
        set_floats(c, v.attr, v.value);
    run();
    EXPECT_TRUE(near(get_floats(c, v.read, long(v.want.size())), v.want, kTol));
}

INSTANTIATE_TEST_SUITE_P(Table, ChainVariants, ::testing::ValuesIn(kVariants));

// b keeps its own scale of 1, yet its offset (1, 0, 0) is still stretched by a's 2 to (0, 2, 0),
// so it stays at (10, 2, 0).
TEST_F(Chain, ScaleNotInheritedStillScalesThePosition) {
    set_long(b, "inherit_scale", 0);
    run();
    EXPECT_TRUE(near(get_floats(b, "worldscale", 3), {1, 1, 1}, kTol));
    EXPECT_TRUE(near(get_floats(b, "worldpos", 3), {10, 2, 0}, kTol));
}

TEST_F(Chain, ConversionsOnTheGrandchild) {
    run();
    // Using the axes of the world matrix: 1 * (0, 2, 0) + 2 * (0, 0, 1) + 3 * (6, 0, 0) + (10, 2,
    // 0) = (28, 4, 2).
    EXPECT_TRUE(near(ask(c, "localtoworld", {1, 2, 3}), {28, 4, 2}, kTol));
    EXPECT_TRUE(near(ask(c, "worldtolocal", {28, 4, 2}), {1, 2, 3}, kTol));
    EXPECT_TRUE(near(ask(c, "worldtolocal", {0, 0, 0}), {-1, 0, -1.666667f}, kTol));
    EXPECT_TRUE(near(ask(c, "localtoworld_quat", {0, 0, 0, 1}), {0.5f, 0.5f, 0.5f, 0.5f}, kTol));
    // Taking the identity into local space gives the inverse of the world rotation, which for a
    // unit quaternion is the vector part negated.
    EXPECT_TRUE(near(ask(c, "worldtolocal_quat", {0, 0, 0, 1}), {-0.5f, -0.5f, -0.5f, 0.5f}, kTol));
    // The same as the world matrix applied to the point.
    const std::vector<float> m = get_floats(c, "worldtransform", 16);
    const float p[3] = {1, 2, 3};
    std::vector<float> want(3);
    for (int r = 0; r < 3; r++) want[r] = m[r] * p[0] + m[4 + r] * p[1] + m[8 + r] * p[2] + m[12 + r];
    EXPECT_TRUE(near(ask(c, "localtoworld", {1, 2, 3}), want, kTol));
}

// Concat composes onto the local transform: the node keeps its place under its parent.
TEST_F(Chain, ConcatOfTheIdentityKeepsTheChild) {
    run();
    send(b, "concat", {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1});
    EXPECT_TRUE(near(get_floats(b, "worldpos", 3), {10, 2, 0}, kTol));
    EXPECT_TRUE(near(get_floats(b, "worldscale", 3), {2, 2, 2}, kTol));
    // Had the matrix been applied to the world transform and stored as local, this would read (10,
    // 2, 0) instead of (1, 0, 0).
    EXPECT_TRUE(near(get_floats(b, "position", 3), {1, 0, 0}, kTol));
}

TEST_F(Chain, NothingDirtyComputesNothingAndHandsNothingDown) {
    run();
    Box box(node_box_attrs());
    wrap(b, box.object);
    // Written straight into the field, past the setter, so nothing turns dirty. The value survives
    // unless the update hands parent values down, which would overwrite it.
    c->parentpos = {99, 99, 99};
    update(a, 1);
    EXPECT_TRUE(box.touched().empty());
    EXPECT_TRUE(near(c->parentpos, {99, 99, 99}));
    // The box is destroyed before the fixture's nodes, so the node must let go of its pointer
    // first.
    wrap(b, nullptr);
}

// Only c is asked to update, but the change was made two levels up. With a at the origin, b lands
// at (0, 2, 0), and c's offset and anchor cancel out as before.
TEST_F(Chain, AFlagZeroUpdateBringsTheChainDownToTheNode) {
    set_floats(a, "position", {0, 0, 0});
    update(c, 0);
    EXPECT_TRUE(near(get_floats(c, "worldpos", 3), {0, 2, 0}, kTol));
}

TEST_F(Chain, HandDownGivesParentValuesThatCountAsTheParents) {
    run();
    EXPECT_EQ(c->flags & KVD_ANODE_LOCAL_ONLY, 0u);
    EXPECT_EQ(c->flags & (KVD_ANODE_HAS_PARENTPOS | KVD_ANODE_HAS_PARENTQUAT | KVD_ANODE_HAS_PARENTSCALE),
              (unsigned long)(KVD_ANODE_HAS_PARENTPOS | KVD_ANODE_HAS_PARENTQUAT | KVD_ANODE_HAS_PARENTSCALE));
    EXPECT_EQ(c->dirty, 0);
    // The setters of the quaternion interface raise this flag, and the update lowers it once the
    // rotation has been taken in.
    EXPECT_EQ(c->quat_iface->quatdirty, 0);
}

// ---- a node on its own ----

TEST(AnimNodeUpdate, TransformReadsTheLocalMatrix) {
    Nodes nodes;
    kvd_anim_node *x = nodes.make();
    set_floats(x, "position", {1, 2, 3});
    set_floats(x, "rotate", {90, 0, 0, 1});
    set_floats(x, "scale", {2});
    update(x, 1);
    EXPECT_TRUE(near(get_floats(x, "transform", 16), {0, 2, 0, 0, -2, 0, 0, 0, 0, 0, 2, 0, 1, 2, 3, 1}, kTol));
    // Without a parent the world matrix is the same, and the anchor does nothing.
    set_floats(x, "anchor", {5, 5, 5});
    update(x, 1);
    EXPECT_TRUE(near(get_floats(x, "worldtransform", 16), {0, 2, 0, 0, -2, 0, 0, 0, 0, 0, 2, 0, 1, 2, 3, 1}, kTol));
}

// With automatic at 0 a plain update leaves the world position at its start value. The update_node
// message computes the node anyway and does not switch automatic back on.
TEST(AnimNodeUpdate, AutomaticOffLeavesItToUpdateNode) {
    Nodes nodes;
    kvd_anim_node *x = nodes.make();
    set_long(x, "automatic", 0);
    set_floats(x, "position", {1, 2, 3});
    update(x, 1);
    EXPECT_TRUE(near(get_floats(x, "worldpos", 3), {0, 0, 0}));
    send(x, "update_node");
    EXPECT_TRUE(near(get_floats(x, "worldpos", 3), {1, 2, 3}));
    EXPECT_EQ(get_long(x, "automatic"), 0);
}

// The lookup is tried again, and reported again, on each update, hence two messages. While the
// parent is missing the node's world values stay as they were; once it exists a flag 0 update both
// links the child and brings the parent's (0, 5, 0) in.
TEST(AnimNodeUpdate, AMissingParentStopsTheUpdateUntilItExists) {
    Nodes nodes;
    ConsoleTexts console;
    kvd_anim_node *x = nodes.make("up_child");
    set_floats(x, "position", {1, 0, 0});
    set_sym(x, "anim", "up_later");
    update(x, 1);
    update(x, 1);
    EXPECT_EQ(console.count("parent anim up_later not found"), 2);
    EXPECT_TRUE(near(get_floats(x, "worldpos", 3), {0, 0, 0}));
    kvd_anim_node *p = nodes.make("up_later");
    set_floats(p, "position", {0, 5, 0});
    update(x, 0);
    EXPECT_TRUE(has_child(p, x));
    EXPECT_TRUE(near(get_floats(x, "worldpos", 3), {1, 5, 0}));
}

// ---- facing ----

struct FaceCase {
    const char *what;
    bool camera;
    bool tripod;
    std::vector<float> position, lookat, direction;
    std::vector<float> quat;
};

// The forward axis is +z, or -z for a camera, and the turn is the shortest one. Looking from (1,
// 2, 3) at (4, 6, 3) gives the direction (0.6, 0.8, 0); crossing z with it gives the axis (-0.8,
// 0.6, 0), and times 0.7071 for a quarter turn that is (-0.5657, 0.4243, 0). Facing -z leaves no
// cross product to use, and the half turn goes about y. The tripod row differs because it must
// keep the x axis level.
const FaceCase kFaceCases[] = {
    {"lookat", false, false, {1, 2, 3}, {4, 6, 3}, {}, {-0.5656855f, 0.4242641f, 0, kS}},
    {"lookat as a camera", true, false, {1, 2, 3}, {4, 6, 3}, {}, {0.5656855f, -0.4242641f, 0, kS}},
    {"direction +x", false, false, {}, {}, {1, 0, 0}, {0, kS, 0, kS}},
    {"direction +x as a camera", true, false, {}, {}, {1, 0, 0}, {0, -kS, 0, kS}},
    {"direction -z", false, false, {}, {}, {0, 0, -1}, {0, 1, 0, -4.371139e-08f}},
    {"tripod", false, true, {}, {}, {3, 4, 0}, {-0.3162278f, 0.6324555f, 0.3162278f, 0.6324555f}},
};

void PrintTo(const FaceCase &c, std::ostream *os) { *os << c.what; }

class Facing : public ::testing::TestWithParam<FaceCase> {};

TEST_P(Facing, TurnsTheForwardAxisOntoTheDirection) {
    const FaceCase &c = GetParam();
    Nodes nodes;
    kvd_anim_node *x = nodes.make();
    // The type decides which way is forward, so it is set before the update that resolves the
    // direction.
    if (c.camera) kvd_anim_node_set_type(x, gensym("kvd_gl_camera"));
    if (c.tripod) set_long(x, "tripod", 1);
    if (!c.position.empty()) set_floats(x, "position", c.position);
    if (!c.lookat.empty()) set_floats(x, "lookat", c.lookat);
    if (!c.direction.empty()) set_floats(x, "direction", c.direction);
    update(x, 1);
    EXPECT_TRUE(near(get_floats(x, "quat", 4), c.quat, kTol));
    // Both requests are used up by the update, so a later update does not turn the node again.
    EXPECT_EQ(x->direction_set, 0);
    EXPECT_EQ(x->lookat_set, 0);
}

INSTANTIATE_TEST_SUITE_P(Table, Facing, ::testing::ValuesIn(kFaceCases));

TEST(AnimNodeFacing, LookAtGivesTheWorldFrame) {
    Nodes nodes;
    kvd_anim_node *x = nodes.make();
    set_floats(x, "position", {1, 2, 3});
    set_floats(x, "lookat", {4, 6, 3});
    update(x, 1);
    EXPECT_TRUE(near(get_floats(x, "worlddir", 3), {0.6f, 0.8f, 0}, kTol));
    EXPECT_TRUE(near(get_floats(x, "worldtransform", 16),
                     {0.64f, -0.48f, -0.6f, 0, -0.48f, 0.36f, -0.8f, 0, 0.6f, 0.8f, 0, 0, 1, 2, 3, 1}, kTol));
    // The place from which the node last took an orientation, which the tripod and locklook cases
    // go back to.
    EXPECT_TRUE(near(x->lastpos, {1, 2, 3}));
}

TEST(AnimNodeFacing, ATripodKeepsItsXAxisLevel) {
    Nodes nodes;
    kvd_anim_node *x = nodes.make();
    set_long(x, "tripod", 1);
    set_floats(x, "direction", {3, 4, 0});
    update(x, 1);
    const std::vector<float> m = get_floats(x, "worldtransform", 16);
    // The x axis is up crossed with forward: (0, 1, 0) x (0.6, 0.8, 0) points along -z, so it has
    // no y component.
    EXPECT_TRUE(near({m[0], m[1], m[2]}, {0, 0, -1}, kTol));
}

// Under a parent turned about z, a child at the origin looking at (1, 0, 0) faces +x, and keeps
// facing it when the world values are computed again.
TEST(AnimNodeFacing, LookAtUnderATurnedParentFacesTheWorldPoint) {
    Nodes nodes;
    kvd_anim_node *p = nodes.make("face_parent"), *x = nodes.make("face_child");
    set_floats(p, "rotate", {90, 0, 0, 1});
    Nodes::follow(x, "face_parent");
    set_floats(x, "lookat", {1, 0, 0});
    update(p, 1);
    // The local quaternion is the world facing with the parent's turn taken out: it sends z to -y,
    // which the parent's quarter turn then carries to +x.
    EXPECT_TRUE(near(get_floats(x, "quat", 4), {kS, 0, 0, kS}, kTol));
    EXPECT_TRUE(near(get_floats(x, "worldquat", 4), {0.5f, 0.5f, 0.5f, 0.5f}, kTol));
    EXPECT_TRUE(near(get_floats(x, "worlddir", 3), {1, 0, 0}, kTol));
    // A move by zero keeps the position but makes the node compute again, this time without a
    // pending lookat.
    send(x, "move", {0, 0, 0});
    update(p, 1);
    EXPECT_TRUE(near(get_floats(x, "worlddir", 3), {1, 0, 0}, kTol));
}

TEST(AnimNodeFacing, AZeroDirectionIsIgnored) {
    Nodes nodes;
    kvd_anim_node *x = nodes.make();
    set_floats(x, "direction", {0, 0, 0});
    update(x, 1);
    EXPECT_TRUE(near(get_floats(x, "quat", 4), {0, 0, 0, 1}));
}

// Forward along up or down leaves no level x axis, as the cross product with up is zero. The
// starting turn of 30 degrees is there so that keeping the orientation can be told apart from
// resetting it.
TEST(AnimNodeFacing, ATripodRefusesTheUpAxis) {
    Nodes nodes;
    kvd_anim_node *x = nodes.make();
    set_long(x, "tripod", 1);
    set_floats(x, "rotate", {30, 0, 1, 0});
    update(x, 1);
    const std::vector<float> q = get_floats(x, "quat", 4);
    set_floats(x, "direction", {0, 1, 0});
    update(x, 1);
    EXPECT_TRUE(near(get_floats(x, "quat", 4), q, 1e-6f));
    // Moved since the last accepted orientation: the node goes back.
    send(x, "move", {1, 0, 0});
    set_floats(x, "direction", {0, -1, 0});
    update(x, 1);
    EXPECT_TRUE(near(get_floats(x, "position", 3), {0, 0, 0}));
    EXPECT_TRUE(near(get_floats(x, "quat", 4), q, 1e-6f));
}

// The target stays in force without being set again. At (0.05, 0.05, -4.95) the node is about
// 0.087 from it, too near to aim, and goes back to lastpos; at (0, 1, 0) it is about 5.1 away, so
// that place is accepted and remembered.
TEST(AnimNodeFacing, LockLookReturnsToTheLastPlaceThatLookedAt) {
    Nodes nodes;
    kvd_anim_node *x = nodes.make();
    set_long(x, "locklook", 1);
    set_floats(x, "lookat", {0, 0, -5});
    set_floats(x, "position", {0, 0, 0});
    update(x, 1);
    EXPECT_TRUE(near(x->lastpos, {0, 0, 0}));
    set_floats(x, "position", {0.05f, 0.05f, -4.95f});
    update(x, 1);
    EXPECT_TRUE(near(get_floats(x, "position", 3), {0, 0, 0}));
    set_floats(x, "position", {0, 1, 0});
    update(x, 1);
    EXPECT_TRUE(near(x->lastpos, {0, 1, 0}));
}

// ---- boxes ----

TEST(AnimNodeBoxes, TheUpdateTouchesTheBoxThenTheTarget) {
    Nodes nodes;
    kvd_anim_node *x = nodes.make("boxes_x");
    Box box(node_box_attrs());
    wrap(x, box.object);
    set_floats(x, "position", {1, 0, 0});
    // Drops whatever the setters touched, so the list below holds just the update's own touches,
    // in order.
    box.clear();
    update(x, 1);
    EXPECT_EQ(box.touched(), (std::vector<std::string>{"worldpos", "worldquat", "worldscale", "position",
                                                        "scale", "quat", "rotate", "rotatexyz"}));
    // While an attribute of the box has the focus, the update leaves the box alone.
    kvd_object_method(x, gensym("attrui_focusgained"), gensym("position"));
    box.clear();
    set_floats(x, "direction", {1, 0, 0});
    box.clear();
    update(x, 1);
    EXPECT_TRUE(box.touched().empty());
    wrap(x, nullptr);
}

// With flag 0 the parent hands its values down but the child does not compute, so its world
// attributes are not touched.
TEST(AnimNodeBoxes, AChildsBoxHearsTheHandDown) {
    Nodes nodes;
    kvd_anim_node *p = nodes.make("hand_p"), *c = nodes.make("hand_c");
    Nodes::follow(c, "hand_p");
    Box box(node_box_attrs());
    wrap(c, box.object);
    set_floats(p, "position", {1, 0, 0});
    box.clear();
    update(p, 0);
    EXPECT_EQ(box.touched(), (std::vector<std::string>{"parentpos", "parentquat", "parentscale"}));
    wrap(c, nullptr);
}

// A child found without a box in one frame still finds the box it has in the next, whichever
// way the update reaches it.
TEST(AnimNodeBoxes, ABoxAddedBetweenFramesIsTouched) {
    Nodes nodes;
    kvd_anim_node *p = nodes.make("later_p"), *c = nodes.make("later_c");
    Nodes::follow(c, "later_p");
    update(p, 1);
    Box box(node_box_attrs());
    wrap(c, box.object);
    kvd_object_method(p, gensym("dirty"));
    update(p, 1);
    EXPECT_EQ(box.count("parentpos"), 1);
    EXPECT_EQ(box.count("worldpos"), 1);
    box.clear();
    kvd_object_method(p, gensym("dirty"));
    update(c, 0);
    EXPECT_EQ(box.count("parentpos"), 1);
    EXPECT_EQ(box.count("worldpos"), 1);
    wrap(c, nullptr);
}

// Patch code that frees nodes while the update touches: the update goes on without them.
TEST(AnimNodeBoxes, NodesFreedByATouchAreNotCalledAgain) {
    Nodes nodes;
    kvd_anim_node *p = nodes.make("freed_p"), *c1 = nodes.make("freed_c1"), *c2 = nodes.make("freed_c2");
    for (kvd_anim_node *c : {c1, c2}) {
        Nodes::follow(c, "freed_p");
    }
    Box box(node_box_attrs());
    wrap(p, box.object);
    box.on_touch = [&](const std::string &name) {
        // The check keeps a second touch from freeing the node twice. The free happens while p is
        // being updated, before c2 has its values.
        if (name == "worldpos" && object_valid(c1)) kvd_object_free(c1);
    };
    set_floats(p, "position", {3, 0, 0});
    update(p, 1);
    EXPECT_FALSE(object_valid(c1));
    EXPECT_TRUE(near(get_floats(c2, "worldpos", 3), {3, 0, 0}));
    wrap(p, nullptr);
}

// Here the touched node itself goes away in the middle of its update. The update must stop there,
// and the child outlives its parent. There is no box to unwrap at the end, as p no longer exists.
TEST(AnimNodeBoxes, ANodeFreedByItsOwnTouchStops) {
    Nodes nodes;
    kvd_anim_node *p = nodes.make("self_p"), *c = nodes.make("self_c");
    Nodes::follow(c, "self_p");
    Box box(node_box_attrs());
    wrap(p, box.object);
    set_floats(p, "position", {3, 0, 0});
    box.on_touch = [&](const std::string &name) {
        if (name == "worldpos" && object_valid(p)) kvd_object_free(p);
    };
    update(p, 1);
    EXPECT_FALSE(object_valid(p));
    EXPECT_EQ(box.count("worldpos"), 1);
    EXPECT_TRUE(object_valid(c));
}

// ---- model nodes and loops ----

TEST(AnimNodeModel, UpdateNodeTakesTheParentsWorldValues) {
    Nodes nodes;
    kvd_anim_node *p = nodes.make("model_parent"), *m = nodes.make("model_node");
    set_floats(p, "position", {4, 0, 0});
    update(p, 1);
    kvd_anim_node_set_type(m, gensym("kvd_gl_model_node"));
    set_sym(m, "anim", "model_parent");
    set_floats(m, "position", {0, 1, 0});
    // The node was never linked by an update; the message itself finds the parent by name and
    // takes its world position, so (0, 1, 0) becomes (4, 1, 0).
    send(m, "update_node");
    EXPECT_TRUE(near(get_floats(m, "parentpos", 3), {4, 0, 0}));
    EXPECT_TRUE(near(get_floats(m, "worldpos", 3), {4, 1, 0}));
    EXPECT_EQ(p->dirty, 0);
}

// m2 links to m1; m1's anim and m2's name then name each other. A flag-0 update returns.
TEST(AnimNodeModel, ALoopClosedByARenameEnds) {
    Nodes nodes;
    kvd_anim_node *p = nodes.make("loop_p"), *m1 = nodes.make("loop_m1"), *m2 = nodes.make("loop_m2");
    for (kvd_anim_node *m : {m1, m2}) kvd_anim_node_set_type(m, gensym("kvd_gl_model_node"));
    Nodes::follow(m1, "loop_p");
    ASSERT_TRUE(has_child(p, m1));
    // No node has this name yet, so the loop stays open until m2 is renamed below.
    set_sym(m1, "anim", "loop_x");
    Nodes::follow(m2, "loop_m1");
    ASSERT_TRUE(has_child(m1, m2));
    ASSERT_EQ(set_sym(m2, "name", "loop_x"), KVD_ERR_NONE);
    update(m2, 0);
    update(m1, 0);
    // Returning from both updates is the whole check; a walk up the parents that followed the loop
    // would never get here.
    SUCCEED();
}

}  // namespace
