// The transform node's data: creation, the getters and setters, reset, editor focus.
#include <gtest/gtest.h>

#include <cstring>

#include "anim/anim_support.h"

using namespace animtest;

namespace {

const std::vector<float> kIdentity = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};

TEST(AnimNodeCreate, NewNodeHoldsTheDefaults) {
    Nodes nodes;
    kvd_anim_node *x = nodes.make();
    EXPECT_TRUE(near(get_floats(x, "worldtransform", 16), kIdentity));
    EXPECT_TRUE(near(get_floats(x, "invtransform", 16), kIdentity));
    EXPECT_TRUE(near(get_floats(x, "direction", 3), {0, 0, 1}));
    EXPECT_TRUE(near(get_floats(x, "up", 3), {0, 1, 0}));
    EXPECT_TRUE(near(get_floats(x, "scale", 3), {1, 1, 1}));
    EXPECT_TRUE(near(get_floats(x, "quat", 4), {0, 0, 0, 1}));
    for (const char *mode : {"movemode", "turnmode", "animmode"}) EXPECT_EQ(get_sym(x, mode), gensym("parent"));
    EXPECT_EQ(get_sym(x, "anim"), _kvd_sym_nothing);
    EXPECT_EQ(get_long(x, "automatic"), 1);
    EXPECT_EQ(x->flags, (unsigned long)KVD_ANODE_LOCAL_ONLY);
    // Both marks start raised, which is why the tests below lower dirty before they check that a
    // setter raises it.
    EXPECT_EQ(x->dirty, 1);
    EXPECT_EQ(x->dirty_parent, 1);
    // The node was made without a name being given, yet it must have one that is both registered
    // and bound to its symbol.
    EXPECT_EQ(kvd_object_findregistered(x->name), x);
    EXPECT_EQ(x->name->s_thing, x);
    EXPECT_EQ(get_sym(x, "name"), x->name);
}

// Every allocation the node makes may fail: it is then not made at all, and its name is free.
TEST(AnimNodeCreate, CreationIsAllOrNothing) {
    Nodes nodes;
    // n chooses which allocation fails. Once n is larger than the number creation needs, the node
    // is made after all and is simply freed.
    for (long n = 1; n < 40; n++) {
        zav_test_fail_allocation(n);
        void *x = kvd_object_new(gensym("kvd_anim_node"));
        // Failing is switched off before anything else runs, or a failure still pending could hit
        // a later allocation.
        zav_test_fail_allocation(0);
        if (x) {
            kvd_object_free(x);
            continue;
        }
        // Nothing of it is left registered under a fresh name.
        EXPECT_EQ(nodes.make() != nullptr, true) << n;
    }
}

TEST(AnimNodeCreate, InterfacesBelongToTheNode) {
    Nodes nodes;
    kvd_anim_node *x = nodes.make();
    for (kvd_quat_interface *q : {x->quat_iface, x->parent_quat_iface, x->world_quat_iface}) {
        // ASSERT leaves the test here, so the owner is not read through a null pointer.
        ASSERT_NE(q, nullptr);
        EXPECT_EQ(q->owner, x);
    }
}

// attr is written and read is fetched back. They differ where one value has two forms, such as a
// rotation set through parentrot and read as parentquat.
struct SetterCase {
    const char *attr;
    std::vector<float> before;  // set first when not empty
    std::vector<float> values;
    const char *read;
    std::vector<float> want;
};

// Short lists are filled up in different ways. One scale value goes to all three axes, but two
// leave z at 0. For position and anchor the missing values become 0. The parent values keep what
// they had: {1, 2, 3} followed by {5} gives {5, 2, 3}. A turn of 90 degrees about z is the
// quaternion with sin 45 = 0.7071 in z and cos 45 = 0.7071 in w.
const SetterCase kSetterCases[] = {
    {"scale", {}, {2}, "scale", {2, 2, 2}},
    {"scale", {}, {2, 3}, "scale", {2, 3, 0}},
    {"position", {}, {4}, "position", {4, 0, 0}},
    {"parentpos", {1, 2, 3}, {5}, "parentpos", {5, 2, 3}},
    {"parentscale", {4, 5, 6}, {7, 8}, "parentscale", {7, 8, 6}},
    {"parentquat", {}, {0, 0, 1, 0}, "parentquat", {0, 0, 1, 0}},
    {"parentrot", {}, {90, 0, 0, 1}, "parentquat", {0, 0, 0.7071068f, 0.7071068f}},
    {"parentrot", {}, {90, 0, 0, 1}, "parentrot", {90, 0, 0, 1}},
    {"anchor", {}, {1, 2}, "anchor", {1, 2, 0}},
};

// GoogleTest finds this by argument lookup, so it has to stay in the namespace of SetterCase.
// Without it a failing case would be printed as raw bytes.
void PrintTo(const SetterCase &c, std::ostream *os) { *os << c.attr << " -> " << c.read; }

class AnimNodeSetters : public ::testing::TestWithParam<SetterCase> {};

TEST_P(AnimNodeSetters, StoreTheValuesAndRaiseDirty) {
    const SetterCase &c = GetParam();
    Nodes nodes;
    kvd_anim_node *x = nodes.make();
    if (!c.before.empty()) set_floats(x, c.attr, c.before);
    // Lowered after the first values are set, because that set raises it too.
    x->dirty = 0;
    EXPECT_EQ(set_floats(x, c.attr, c.values), KVD_ERR_NONE);
    EXPECT_TRUE(near(get_floats(x, c.read, long(c.want.size())), c.want, 1e-5f));
    EXPECT_EQ(x->dirty, 1);
}

INSTANTIATE_TEST_SUITE_P(Table, AnimNodeSetters, ::testing::ValuesIn(kSetterCases));

// The parent values: given ones take the node off local only; taking them all back puts it on.
TEST(AnimNodeParentValues, FlagsFollowWhatIsGiven) {
    Nodes nodes;
    kvd_anim_node *x = nodes.make();
    set_floats(x, "parentpos", {1});
    // The comparison is exact: one given value is enough to raise its own bit and drop
    // KVD_ANODE_LOCAL_ONLY.
    EXPECT_EQ(x->flags, (unsigned long)KVD_ANODE_HAS_PARENTPOS);
    set_floats(x, "parentquat", {0, 0, 0, 1});
    set_floats(x, "parentscale", {2});
    EXPECT_EQ(x->flags, (unsigned long)(KVD_ANODE_HAS_PARENTPOS | KVD_ANODE_HAS_PARENTQUAT |
                                        KVD_ANODE_HAS_PARENTSCALE));
    // A count of zero with no values takes a value back to its neutral form: zero for the
    // position, one for the scale and the identity for the rotation.
    kvd_attr_setfloat_array(x, gensym("parentpos"), 0, nullptr);
    EXPECT_TRUE(near(get_floats(x, "parentpos", 3), {0, 0, 0}));
    kvd_attr_setfloat_array(x, gensym("parentscale"), 0, nullptr);
    EXPECT_TRUE(near(get_floats(x, "parentscale", 3), {1, 1, 1}));
    // The rotation is still given at this point, so two values taken back out of three are not
    // enough.
    EXPECT_EQ(x->flags & KVD_ANODE_LOCAL_ONLY, 0u);
    // parentrot and parentquat are two forms of one rotation, so clearing either form also
    // withdraws what the other one set.
    kvd_attr_setfloat_array(x, gensym("parentrot"), 0, nullptr);
    EXPECT_TRUE(near(get_floats(x, "parentquat", 4), {0, 0, 0, 1}));
    EXPECT_EQ(x->flags, (unsigned long)KVD_ANODE_LOCAL_ONLY);
}

// Atoms of another type read as 0, or as the empty symbol.
TEST(AnimNodeSetters, AtomsOfTheWrongTypeReadAsZero) {
    Nodes nodes;
    kvd_anim_node *x = nodes.make("wrong_types");
    // A symbol, a float and an integer: the symbol counts as 0 and the integer is converted, which
    // gives {0, 2, 3}.
    zav_atom av[3] = {kvdsupport::Y("up"), kvdsupport::F(2), kvdsupport::L(3)};
    object_attr_setvalueof(x, gensym("position"), 3, av);
    EXPECT_TRUE(near(get_floats(x, "position", 3), {0, 2, 3}));
    zav_atom n = kvdsupport::L(7);
    ConsoleTexts console;
    // The integer reads as the empty symbol. The name setter refuses that, while the parent setter
    // below takes it as a request for no parent.
    EXPECT_EQ(kvd_anim_node_name_set(x, nullptr, 1, &n), KVD_ERR_GENERIC);
    EXPECT_EQ(console.count("empty name refused"), 1);
    EXPECT_EQ(x->name, gensym("wrong_types"));
    EXPECT_EQ(kvd_anim_node_parent_set(x, nullptr, 1, &n), KVD_ERR_NONE);
    EXPECT_EQ(x->anim, _kvd_sym_nothing);
}

TEST(AnimNodeDirection, FewerThanThreeValuesOnlyRaiseDirty) {
    Nodes nodes;
    kvd_anim_node *x = nodes.make();
    x->dirty = 0;
    // Two values are too few to store a direction. The forward axis must still be read back, and
    // direction_set must stay 0 so that no half-given direction is left waiting.
    set_floats(x, "direction", {1, 0});
    EXPECT_EQ(x->dirty, 1);
    EXPECT_EQ(x->direction_set, 0);
    EXPECT_TRUE(near(get_floats(x, "direction", 3), {0, 0, 1}));
}

TEST(AnimNodeDirection, ValuesSetAreReadBackUntilTheUpdate) {
    Nodes nodes;
    kvd_anim_node *x = nodes.make();
    set_floats(x, "direction", {1, 2, 3});
    // The vector comes back as it was given, not scaled to length one, although its length is
    // about 3.74.
    EXPECT_TRUE(near(get_floats(x, "direction", 3), {1, 2, 3}));
    set_floats(x, "lookat", {4, 5, 6});
    EXPECT_EQ(x->lookat_set, 1);
    EXPECT_TRUE(near(get_floats(x, "lookat", 3), {4, 5, 6}));
    set_floats(x, "up", {0, 0, 1});
    EXPECT_TRUE(near(get_floats(x, "up", 3), {0, 0, 1}));
    EXPECT_EQ(x->direction_set, 1);
}

// Without a direction waiting, direction reads the forward axis turned by the local rotation,
// worlddir by the world rotation, and lookat the point one unit ahead of the world position.
TEST(AnimNodeDirection, ReadsFollowTheRotations) {
    Nodes nodes;
    kvd_anim_node *x = nodes.make();
    // The fields are written directly, so no setter leaves a direction waiting that the getters
    // would answer with instead.
    x->localquat = {0, 0.7071068f, 0, 0.7071068f};  // a quarter turn about y: +z onto +x
    x->worldquat = {0.7071068f, 0, 0, 0.7071068f};  // about x: +z onto -y
    x->worldpos = {1, 2, 3};
    EXPECT_TRUE(near(get_floats(x, "direction", 3), {1, 0, 0}, 1e-6f));
    EXPECT_TRUE(near(get_floats(x, "worlddir", 3), {0, -1, 0}, 1e-6f));
    // The world position {1, 2, 3} plus the world direction {0, -1, 0} gives {1, 1, 3}.
    EXPECT_TRUE(near(get_floats(x, "lookat", 3), {1, 1, 3}, 1e-6f));
    // The forward axis is now -z, and the same quarter turn carries it onto -x.
    x->faces_neg_z = 1;
    EXPECT_TRUE(near(get_floats(x, "direction", 3), {-1, 0, 0}, 1e-6f));
}

// The values run column by column. The first column sends x to y and the second sends y to -x, a
// quarter turn about z. Each axis has length 2, which is the scale, and the last column holds the
// position {1, 2, 3}.
const std::vector<float> kTurnedMatrix = {0, 2, 0, 0, -2, 0, 0, 0, 0, 0, 2, 0, 1, 2, 3, 1};

TEST(AnimNodeTransform, SettingAMatrixSplitsIt) {
    Nodes nodes;
    kvd_anim_node *x = nodes.make();
    x->dirty = 0;
    set_floats(x, "transform", kTurnedMatrix);
    EXPECT_TRUE(near(get_floats(x, "position", 3), {1, 2, 3}, 1e-5f));
    EXPECT_TRUE(near(get_floats(x, "scale", 3), {2, 2, 2}, 1e-5f));
    EXPECT_TRUE(near(get_floats(x, "quat", 4), {0, 0, 0.7071068f, 0.7071068f}, 1e-5f));
    EXPECT_TRUE(near(get_floats(x, "rotate", 4), {90, 0, 0, 1}, 1e-4f));
    // The quaternion was changed through the matrix, so its interface has to be marked as out of
    // date.
    EXPECT_EQ(x->quat_iface->quatdirty, 1);
    EXPECT_EQ(x->dirty, 1);
    EXPECT_TRUE(near(get_floats(x, "transform", 16), kTurnedMatrix, 1e-5f));
}

TEST(AnimNodeTransform, ABufferOfFourAtomsGetsTheFirstColumn) {
    Nodes nodes;
    kvd_anim_node *x = nodes.make();
    set_floats(x, "transform", kTurnedMatrix);
    // The getter must not write past a buffer smaller than the matrix. The four values that fit
    // are the first column of kTurnedMatrix.
    EXPECT_TRUE(near(get_floats(x, "transform", 4), {0, 2, 0, 0}, 1e-5f));
}

TEST(AnimNodeTransform, NoValuesSetTheIdentity) {
    Nodes nodes;
    kvd_anim_node *x = nodes.make();
    set_floats(x, "transform", kTurnedMatrix);
    // An empty list is a command here, not a set that is skipped: it replaces the turned matrix
    // with the identity.
    kvd_attr_setfloat_array(x, gensym("transform"), 0, nullptr);
    EXPECT_TRUE(near(get_floats(x, "transform", 16), kIdentity, 1e-6f));
}

// Getters handed no buffer make one; when they cannot, they answer 'OMEM' with nothing.
TEST(AnimNodeGetters, AllocationFailureAnswersOutOfMemory) {
    Nodes nodes;
    kvd_anim_node *x = nodes.make();
    for (const char *name : {"transform", "worldrot", "parentrot", "worlddir", "direction",
                             "lookat", "matrixoutput"}) {
        void *attr = kvd_object_attr_get(x, gensym(name));
        ASSERT_NE(attr, nullptr) << name;
        // The casts check nothing, so the call is valid only while these getters really have the
        // signature of kvd_attr_getter.
        auto get = reinterpret_cast<kvd_attr_getter>(
            reinterpret_cast<void (*)()>(kvd_attr_getmethod(attr, _kvd_sym_get)));
        // A zero count and a null pointer ask the getter to make the buffer itself, and that is
        // the allocation made to fail.
        long n = 0;
        zav_atom *av = nullptr;
        zav_test_fail_allocation(1);
        // EXPECT rather than ASSERT keeps the test going after a mismatch, so the next line still
        // switches the failure off.
        EXPECT_EQ(get(x, attr, &n, &av), KVD_ERR_OUT_OF_MEMORY) << name;
        zav_test_fail_allocation(0);
        EXPECT_EQ(n, 0) << name;
        EXPECT_EQ(av, nullptr) << name;
    }
}

TEST(AnimNodeModes, AnimModeSetsBothOthersAndTouchesThem) {
    Nodes nodes;
    kvd_anim_node *x = nodes.make();
    Box box(node_box_attrs());
    wrap(x, box.object);
    set_sym(x, "animmode", "local");
    EXPECT_EQ(get_sym(x, "movemode"), gensym("local"));
    EXPECT_EQ(get_sym(x, "turnmode"), gensym("local"));
    EXPECT_EQ(box.count("movemode"), 1);
    EXPECT_EQ(box.count("turnmode"), 1);
    // An unknown mode is ignored and the last valid one stays.
    set_sym(x, "animmode", "sideways");
    EXPECT_EQ(get_sym(x, "animmode"), gensym("local"));
    // Unwrapped while both still exist: box is declared after nodes and is therefore destroyed
    // first.
    wrap(x, nullptr);
}

TEST(AnimNodeModes, MatrixOutputIsTheLocalOnlyBit) {
    Nodes nodes;
    kvd_anim_node *x = nodes.make();
    // A new node is local only and would read 1, so a parent value is given first to bring the bit
    // down.
    set_floats(x, "parentpos", {1, 2, 3});
    EXPECT_EQ(get_long(x, "matrixoutput"), 0);
    set_long(x, "matrixoutput", 1);
    EXPECT_EQ(get_long(x, "matrixoutput"), 1);
    EXPECT_EQ(x->flags & KVD_ANODE_LOCAL_ONLY, (unsigned long)KVD_ANODE_LOCAL_ONLY);
    set_long(x, "matrixoutput", 0);
    EXPECT_EQ(x->flags & KVD_ANODE_LOCAL_ONLY, 0u);
}

TEST(AnimNodeFilters, InheritAndAnchorRaiseDirty) {
    Nodes nodes;
    kvd_anim_node *x = nodes.make();
    for (const char *name : {"inherit_position", "inherit_rotate", "inherit_scale"}) {
        // Lowered on each pass, so that the mark left by one filter cannot stand in for the next.
        x->dirty = 0;
        set_long(x, name, 0);
        EXPECT_EQ(x->dirty, 1) << name;
        EXPECT_EQ(get_long(x, name), 0) << name;
    }
    x->dirty = 0;
    set_floats(x, "anchor", {0, 0, 1});
    EXPECT_EQ(x->dirty, 1);
}

TEST(AnimNodeReset, ACameraGoesBackToZ2FacingDown) {
    Nodes nodes;
    kvd_anim_node *x = nodes.make();
    // The type comes first because reset goes by it: a camera returns to z = 2, while the plain
    // node in the next test goes to the origin.
    kvd_anim_node_set_type(x, gensym("kvd_gl_camera"));
    set_floats(x, "position", {5, 6, 7});
    set_floats(x, "scale", {3});
    set_floats(x, "anchor", {1, 1, 1});
    set_floats(x, "rotate", {30, 1, 0, 0});
    send(x, "reset");
    EXPECT_TRUE(near(get_floats(x, "position", 3), {0, 0, 2}));
    // Read from the field, since the getter may answer with the forward axis turned by the
    // rotation instead.
    EXPECT_TRUE(near(x->direction, {0, 0, -1}));
    EXPECT_TRUE(near(get_floats(x, "scale", 3), {1, 1, 1}));
    EXPECT_TRUE(near(get_floats(x, "anchor", 3), {0, 0, 0}));
    EXPECT_TRUE(near(get_floats(x, "quat", 4), {0, 0, 0, 1}));
    send(x, "anim_reset");
    EXPECT_TRUE(near(get_floats(x, "position", 3), {0, 0, 2}));
}

TEST(AnimNodeReset, APlainNodeGoesToTheOrigin) {
    Nodes nodes;
    kvd_anim_node *x = nodes.make();
    set_floats(x, "position", {5, 6, 7});
    send(x, "reset");
    EXPECT_TRUE(near(get_floats(x, "position", 3), {0, 0, 0}));
    EXPECT_TRUE(near(x->direction, {0, 0, 1}));
}

// ---- the node's box and its target ----

class AnimNodeBox : public ::testing::Test {
  protected:
    void SetUp() override {
        x = nodes.make("boxed");
        wrap(x, box.object);
    }
    // TearDown runs before the members are destroyed, so the node and the box are still there to
    // be separated.
    void TearDown() override { wrap(x, nullptr); }
    Nodes nodes;
    // Braces are needed because a default member initializer cannot use parentheses.
    Box box{node_box_attrs()};
    kvd_anim_node *x = nullptr;
};

TEST_F(AnimNodeBox, RotationSetsTouchTheDerivedForms) {
    set_floats(x, "rotate", {90, 0, 0, 1});
    // The derived forms are touched first and the attribute that was set comes last. On a target's
    // box, in TheTargetsBoxHearsPositionChanges, rotate stands between the other two.
    EXPECT_EQ(box.touched(), (std::vector<std::string>{"quat", "rotatexyz", "rotate"}));
}

// The parent and world rotations are not the node's rotation: setting them touches nothing.
TEST_F(AnimNodeBox, InheritedRotationTouchesNothing) {
    set_floats(x, "parentquat", {0, 0, 1, 0});
    set_floats(x, "parentrot", {90, 1, 0, 0});
    for (auto &t : box.touched()) EXPECT_TRUE(t == "parentquat" || t == "parentrot") << t;
}

TEST_F(AnimNodeBox, FocusHoldsEveryTouchBack) {
    kvd_object_method(x, gensym("attrui_focusgained"), gensym("rotate"));
    EXPECT_EQ(x->focus_attr, gensym("rotate"));
    // Cleared so that touches caused by gaining focus are not counted with those of the sets.
    box.clear();
    set_floats(x, "quat", {0, 0, 1, 0});
    set_floats(x, "rotate", {45, 1, 0, 0});
    set_floats(x, "parentquat", {0, 1, 0, 0});
    // An attribute may still be touched by its own set. What focus holds back are the derived
    // touches, so rotatexyz must not appear.
    for (auto &t : box.touched())
        EXPECT_TRUE(t == "quat" || t == "rotate" || t == "parentquat") << "touched " << t;
    EXPECT_EQ(box.count("rotatexyz"), 0);

    // Losing focus counts only for the attribute that holds it, so this message leaves rotate in
    // place.
    kvd_object_method(x, gensym("attrui_focuslost"), gensym("position"));
    EXPECT_EQ(x->focus_attr, gensym("rotate"));
    box.clear();
    kvd_object_method(x, gensym("attrui_focuslost"), gensym("rotate"));
    EXPECT_EQ(x->focus_attr, _kvd_sym_nothing);
    // The matching loss sends the whole list, including position and scale, which were not set
    // while the focus was held.
    EXPECT_EQ(box.touched(), (std::vector<std::string>{"worldpos", "worldquat", "worldscale", "position",
                                                        "scale", "quat", "rotate", "rotatexyz"}));
    box.clear();
    // With the focus gone, a set touches the derived forms again.
    set_floats(x, "quat", {0, 0, 0, 1});
    EXPECT_EQ(box.count("rotatexyz"), 1);
}

TEST_F(AnimNodeBox, FocusOnOtherAttributesIsIgnored) {
    kvd_object_method(x, gensym("attrui_focusgained"), gensym("color"));
    EXPECT_EQ(x->focus_attr, _kvd_sym_nothing);
    kvd_object_method(x, gensym("attrui_focusgained"), gensym("scale"));
    // A loss reported for an attribute that never took the focus must not clear the one that has
    // it.
    kvd_object_method(x, gensym("attrui_focuslost"), gensym("color"));
    EXPECT_EQ(x->focus_attr, gensym("scale"));
}

}  // namespace
