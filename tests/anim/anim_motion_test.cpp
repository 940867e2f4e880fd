// Moving, turning and growing transform nodes, concat, and the conversions on a single node.
#include <gtest/gtest.h>

#include "anim/anim_support.h"

using namespace animtest;

namespace {

// Absolute tolerance per comparison, for results that pass through trigonometry or matrix products
// in single precision.
constexpr float kTol = 1e-5f;

// One move message and the change of position it should cause, measured from the start point (5,
// 5, 5).
struct MoveCase {
    const char *movemode;
    // 0 locks nothing; in the table 1 holds x still and 2 holds y still, so {1, 2, 3} under 2
    // moves by {1, 0, 3}.
    long lockplane;
    // Values left out count as 0, and a fourth one multiplies the other three: {1, 2, 3, 2} with y
    // locked moves by {2, 0, 6}.
    std::vector<float> values;
    std::vector<float> delta;
};

// On a node turned a quarter about z.
const MoveCase kMoveCases[] = {
    {"local", 0, {1, 0, 0}, {0, 1, 0}},
    {"parent", 0, {1, 0, 0}, {1, 0, 0}},
    {"world", 0, {1, 0, 0}, {1, 0, 0}},  // without a parent transform, as "parent"
    {"parent", 2, {1, 2, 3}, {1, 0, 3}},
    {"parent", 2, {1, 2, 3, 2}, {2, 0, 6}},
    {"parent", 1, {1, 2}, {0, 2, 0}},
    {"parent", 3, {1}, {1, 0, 0}},
};

// GoogleTest finds this overload through the argument's namespace and uses it to describe the
// parameter, instead of dumping its bytes.
void PrintTo(const MoveCase &c, std::ostream *os) {
    *os << c.movemode << ", lockplane " << c.lockplane << ", " << c.values.size() << " values";
}

class Moves : public ::testing::TestWithParam<MoveCase> {};

TEST_P(Moves, MoveByTheMode) {
    const MoveCase &c = GetParam();
    Nodes nodes;
    kvd_anim_node *x = nodes.make();
    // The quarter turn about z separates the modes: a local step along x comes out along the
    // parent's y, while parent and world steps keep their direction.
    set_floats(x, "rotate", {90, 0, 0, 1});
    set_floats(x, "position", {5, 5, 5});
    set_sym(x, "movemode", c.movemode);
    set_long(x, "lockplane", c.lockplane);
    // Setting the attributes may already have raised the flag, so it is cleared here for the last
    // check to show that the move itself raises it.
    x->dirty = 0;
    std::vector<zav_atom> av;
    for (float f : c.values) av.push_back(kvdsupport::F(f));
    kvd_object_method(x, gensym("move"), ZAV_W_(av.size()), av.data());
    EXPECT_TRUE(near(get_floats(x, "position", 3), {5 + c.delta[0], 5 + c.delta[1], 5 + c.delta[2]}, kTol));
    // lastpos must hold the position from before the move, not the one just reached.
    EXPECT_TRUE(near(x->lastpos, {5, 5, 5}));
    EXPECT_EQ(x->dirty, 1);
}

INSTANTIATE_TEST_SUITE_P(Table, Moves, ::testing::ValuesIn(kMoveCases));

// World moves are in world units: divided by the parent's scale, and not at all along an axis
// it flattens.
TEST(AnimNodeMotion, WorldMovesUnderAParentScale) {
    Nodes nodes;
    kvd_anim_node *x = nodes.make();
    set_sym(x, "movemode", "world");
    set_floats(x, "parentscale", {2, 0, 1});
    send(x, "move", {1, 1, 1});
    EXPECT_TRUE(near(get_floats(x, "position", 3), {0.5f, 0, 1}, kTol));
}

TEST(AnimNodeMotion, WorldMovesUndoTheParentRotation) {
    Nodes nodes;
    kvd_anim_node *x = nodes.make();
    set_sym(x, "movemode", "world");
    set_floats(x, "parentrot", {90, 0, 0, 1});
    // The world step has to be taken back through the parent's rotation: turning y by -90 degrees
    // about z gives x, hence (1, 0, 0).
    send(x, "move", {0, 1, 0});
    EXPECT_TRUE(near(get_floats(x, "position", 3), {1, 0, 0}, kTol));
}

TEST(AnimNodeMotion, GrowAddsToTheScale) {
    Nodes nodes;
    kvd_anim_node *x = nodes.make();
    send(x, "grow", {1, 1, 1});
    EXPECT_TRUE(near(get_floats(x, "scale", 3), {2, 2, 2}));
    // The fourth value is a factor on the first three: the x scale goes from 2 to 2 + 1 * 0.5 =
    // 2.5, and the zeros leave y and z at 2.
    send(x, "anim_grow", {1, 0, 0, 0.5f});
    EXPECT_TRUE(near(get_floats(x, "scale", 3), {2.5f, 2, 2}));
}

TEST(AnimNodeMotion, NoValuesOnlyRaiseDirty) {
    Nodes nodes;
    kvd_anim_node *x = nodes.make();
    x->dirty = 0;
    for (const char *m : {"move", "turn", "grow", "anim_move"}) {
        send(x, m);
        EXPECT_EQ(x->dirty, 1) << m;
        // Cleared again on each pass, or the first message's flag would make the remaining checks
        // succeed by themselves.
        x->dirty = 0;
    }
    EXPECT_TRUE(near(get_floats(x, "position", 3), {0, 0, 0}));
    EXPECT_TRUE(near(get_floats(x, "quat", 4), {0, 0, 0, 1}));
}

// Values are degrees about x, y and z in that order, with missing ones taken as 0 and a fourth
// used as a factor: {5, 0, 0, 2} turns 10 degrees about x.
struct TurnCase {
    const char *turnmode;
    std::vector<float> values;
    std::vector<float> rotate;  // angle and axis after the turn, from the identity
};

const TurnCase kTurnCases[] = {
    {"parent", {30}, {30, 1, 0, 0}},
    {"parent", {0, 30}, {30, 0, 1, 0}},
    {"local", {0, 0, 30}, {30, 0, 0, 1}},
    {"world", {0, 0, 30}, {30, 0, 0, 1}},
    {"parent", {5, 0, 0, 2}, {10, 1, 0, 0}},
};

void PrintTo(const TurnCase &c, std::ostream *os) { *os << c.turnmode << ", " << c.values.size() << " values"; }

class Turns : public ::testing::TestWithParam<TurnCase> {};

// Starting from the identity there is no earlier rotation to compose with, so the mode does not
// alter the result; the order of composition is tested separately below.
TEST_P(Turns, TurnFromTheIdentity) {
    const TurnCase &c = GetParam();
    Nodes nodes;
    kvd_anim_node *x = nodes.make();
    set_sym(x, "turnmode", c.turnmode);
    std::vector<zav_atom> av;
    for (float f : c.values) av.push_back(kvdsupport::F(f));
    kvd_object_method(x, gensym("turn"), ZAV_W_(av.size()), av.data());
    // The angle is compared in degrees, where a tiny error in the quaternion grows, so the
    // tolerance is wider than kTol.
    EXPECT_TRUE(near(get_floats(x, "rotate", 4), c.rotate, 1e-4f));
}

INSTANTIATE_TEST_SUITE_P(Table, Turns, ::testing::ValuesIn(kTurnCases));

// The three turns run in order, each doubled by the factor: x by 20, then y by 40, then z by 60.
TEST(AnimNodeMotion, ThreeTurnsWithAFactor) {
    Nodes nodes;
    kvd_anim_node *x = nodes.make(), *y = nodes.make();
    send(x, "turn", {10, 20, 30, 2});
    // The leading zeros put each angle in its own axis slot, giving y one turn per message.
    // Comparing the two nodes tests the order without a quaternion worked out by hand.
    for (auto turn : std::vector<std::vector<float>>{{20}, {0, 40}, {0, 0, 60}}) {
        std::vector<zav_atom> av;
        for (float f : turn) av.push_back(kvdsupport::F(f));
        kvd_object_method(y, gensym("turn"), ZAV_W_(av.size()), av.data());
    }
    EXPECT_TRUE(near(get_floats(x, "quat", 4), get_floats(y, "quat", 4), 1e-6f));
}

TEST(AnimNodeMotion, LocalAndParentTurnsComposeOnOppositeSides) {
    Nodes nodes;
    kvd_anim_node *l = nodes.make(), *p = nodes.make();
    for (kvd_anim_node *x : {l, p}) set_floats(x, "rotate", {90, 0, 0, 1});
    set_sym(l, "turnmode", "local");
    send(l, "turn", {90});
    send(p, "turn", {90});
    // Local: about the node's own x, which the quarter turn about z took onto y.
    EXPECT_TRUE(near(get_floats(l, "quat", 4), {0.5f, 0.5f, 0.5f, 0.5f}, kTol));
    // Here the turn multiplies from the left: x turn times z turn gives y = -0.5, while the
    // reverse product above gives +0.5. The node p never sets turnmode, so this also fixes the
    // default.
    EXPECT_TRUE(near(get_floats(p, "quat", 4), {0.5f, -0.5f, 0.5f, 0.5f}, kTol));
}

// Pitched about x, a tripod node turned about y turns about the parent's vertical.
TEST(AnimNodeMotion, ATripodTurnsAboutTheParentsVertical) {
    Nodes nodes;
    kvd_anim_node *x = nodes.make();
    set_long(x, "tripod", 1);
    send(x, "turn", {30});
    update(x, 1);
    // A copy, taken after the update and before the second turn changes the node's quaternion.
    const kvd_quat pitched = x->quat_iface->quat;
    send(x, "turn", {0, 90});
    // A quarter turn about y: sine and cosine of 45 degrees. It is the first factor, so it acts in
    // the parent's space on the already pitched node.
    kvd_quat yaw = {0, 0.7071068f, 0, 0.7071068f}, want;
    kvd_quat_mult(&want, &yaw, &pitched);
    EXPECT_TRUE(near(get_floats(x, "quat", 4), comps(want), kTol));
}

TEST(AnimNodeMotion, ConcatOfTheIdentityKeepsTheWorldMatrix) {
    Nodes nodes;
    kvd_anim_node *x = nodes.make();
    set_floats(x, "position", {1, 2, 3});
    set_floats(x, "rotate", {40, 1, 1, 0});
    set_floats(x, "scale", {2, 3, 4});
    // The world matrix must be current before it is saved for comparison. Uneven scales and a
    // slanted axis give the matrix a mix of scale, rotation and translation to preserve.
    update(x, 1);
    const std::vector<float> before = get_floats(x, "worldtransform", 16);
    send(x, "concat", {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1});
    EXPECT_TRUE(near(get_floats(x, "worldtransform", 16), before, 1e-5f));
}

TEST(AnimNodeMotion, ConcatComposesAMatrixOntoTheNode) {
    Nodes nodes;
    kvd_anim_node *x = nodes.make();
    set_floats(x, "position", {1, 0, 0});
    set_floats(x, "scale", {2});
    // The matrix is listed column by column, so the last four values are the translation (0, 3,
    // 0). It acts in the node's own space, where the scale of 2 doubles it: y becomes 0 + 2 * 3 =
    // 6, while x stays 1.
    send(x, "concat", {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 3, 0, 1});
    EXPECT_TRUE(near(get_floats(x, "position", 3), {1, 6, 0}, kTol));
    EXPECT_TRUE(near(get_floats(x, "worldpos", 3), {1, 6, 0}, kTol));
    EXPECT_TRUE(near(get_floats(x, "scale", 3), {2, 2, 2}, kTol));
}

// ---- conversions on a single node ----

TEST(AnimNodeConversions, PointsAndRotationsGoBothWays) {
    Nodes nodes;
    kvd_anim_node *x = nodes.make();
    set_floats(x, "position", {1, 2, 3});
    set_floats(x, "scale", {2, 4, 8});
    update(x, 1);
    EXPECT_TRUE(near(ask(x, "worldtolocal", {1, 2, 3}), {0, 0, 0}, kTol));
    EXPECT_TRUE(near(ask(x, "localtoworld", {0, 0, 0}), {1, 2, 3}, kTol));
    // Each axis subtracts the position and divides by its own scale: (3 - 1) / 2, (6 - 2) / 4 and
    // (11 - 3) / 8 are all 1. Unequal scales would expose swapped axes.
    EXPECT_TRUE(near(ask(x, "worldtolocal", {3, 6, 11}), {1, 1, 1}, kTol));
    EXPECT_TRUE(near(ask(x, "localtoworld", {1, 1, 1}), {3, 6, 11}, kTol));

    set_floats(x, "rotate", {60, 0, 1, 0});
    update(x, 1);
    // The node's world rotation applied to the identity must be that rotation itself, and taking
    // it back to local space must return the identity.
    const std::vector<float> wq = get_floats(x, "worldquat", 4);
    EXPECT_TRUE(near(ask(x, "localtoworld_quat", {0, 0, 0, 1}), wq, kTol));
    EXPECT_TRUE(near(ask(x, "worldtolocal_quat", {wq[0], wq[1], wq[2], wq[3]}), {0, 0, 0, 1}, kTol));
    // Three values: w is 0.
    EXPECT_TRUE(near(ask(x, "localtoworld_quat", {1, 0, 0}), ask(x, "localtoworld_quat", {1, 0, 0, 0}), kTol));
}

TEST(AnimNodeConversions, ADirtyNodeIsUpdatedFirst) {
    Nodes nodes;
    kvd_anim_node *x = nodes.make();
    // No update call follows on purpose: the conversion has to bring the stale matrix up to date
    // itself, or it would miss the new position.
    set_floats(x, "position", {5, 0, 0});
    EXPECT_TRUE(near(ask(x, "localtoworld", {0, 0, 0}), {5, 0, 0}, kTol));
}

TEST(AnimNodeConversions, WithoutValuesOrAResultNothingIsMade) {
    Nodes nodes;
    kvd_anim_node *x = nodes.make();
    EXPECT_TRUE(ask(x, "localtoworld", {}).empty());
    zav_atom p[3] = {kvdsupport::F(1), kvdsupport::F(2), kvdsupport::F(3)};
    // Even with three usable values, null pointers for the second and last arguments must still
    // end in KVD_ERR_NONE.
    EXPECT_EQ(kvd_anim_node_localtoworld(x, nullptr, 3, p, nullptr), KVD_ERR_NONE);
}

}  // namespace
