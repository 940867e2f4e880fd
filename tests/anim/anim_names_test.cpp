// Names, parents, children, targets, kinds and freeing of transform nodes.
#include <gtest/gtest.h>

#include "anim/anim_support.h"

using namespace animtest;

namespace {

// ---- names ----

TEST(AnimNodeNames, RenameMovesRegistrationBindingAndChildren) {
    Nodes nodes;
    ConsoleTexts console;
    kvd_anim_node *p = nodes.make("n_old");
    kvd_anim_node *c1 = nodes.make("n_c1"), *c2 = nodes.make("n_c2");
    Nodes::link(c1, p);
    Nodes::link(c2, p);
    // Both children have to be in the list before the rename, or the later drop to 0 would prove
    // nothing.
    ASSERT_EQ(child_count(p), 2);
    // The rename has two records to move: the registry entry and the symbol's s_thing. Both must
    // let go of the old name, or a lookup of n_old would still reach the node.
    EXPECT_EQ(set_sym(p, "name", "n_new"), KVD_ERR_NONE);
    EXPECT_EQ(kvd_object_findregistered(gensym("n_new")), p);
    EXPECT_EQ(gensym("n_new")->s_thing, p);
    EXPECT_EQ(kvd_object_findregistered(gensym("n_old")), nullptr);
    EXPECT_EQ(gensym("n_old")->s_thing, nullptr);
    // The rename empties the child list but tells the children the new name and raises their
    // dirty_parent. They rejoin only when anode_attach_parent looks that name up, so the count
    // goes 2, 0, 2.
    EXPECT_EQ(child_count(p), 0);
    for (kvd_anim_node *c : {c1, c2}) {
        EXPECT_EQ(c->anim, gensym("n_new"));
        EXPECT_EQ(c->dirty_parent, 1);
        EXPECT_EQ(anode_attach_parent(c), KVD_ERR_NONE);
    }
    EXPECT_EQ(child_count(p), 2);
    EXPECT_TRUE(console.lines().empty());
}

TEST(AnimNodeNames, TakenNamesAreRefused) {
    Nodes nodes;
    ConsoleTexts console;
    kvd_anim_node *a = nodes.make("n_taken");
    kvd_anim_node *b = nodes.make("n_other");
    // The symbol kvd is already bound to an object. The binding is kept here to show later that
    // the refused rename did not overwrite it.
    void *settings = gensym("kvd")->s_thing;
    ASSERT_NE(settings, nullptr);
    // Three different grounds for refusal follow: a name another node holds, a symbol bound to
    // something else, and an empty name. After them b must still be registered as n_other, so a
    // refusal has to come before the old registration is given up.
    EXPECT_EQ(set_sym(b, "name", "n_taken"), KVD_ERR_GENERIC);
    EXPECT_EQ(console.count("name n_taken already in use. anode does not allow multiple bindings"), 1);
    EXPECT_EQ(set_sym(b, "name", "kvd"), KVD_ERR_GENERIC);
    EXPECT_EQ(gensym("kvd")->s_thing, settings);
    EXPECT_EQ(set_sym(b, "name", ""), KVD_ERR_GENERIC);
    EXPECT_EQ(console.count("empty name refused"), 1);
    EXPECT_EQ(b->name, gensym("n_other"));
    EXPECT_EQ(kvd_object_findregistered(gensym("n_other")), b);
    EXPECT_EQ(kvd_object_findregistered(gensym("n_taken")), a);
}

TEST(AnimNodeNames, SettingTheSameNameChangesNothing) {
    Nodes nodes;
    kvd_anim_node *a = nodes.make("n_same");
    // The check for names in use must not count the node itself as the holder, or this set would
    // fail like the one in TakenNamesAreRefused.
    EXPECT_EQ(set_sym(a, "name", "n_same"), KVD_ERR_NONE);
    EXPECT_EQ(kvd_object_findregistered(gensym("n_same")), a);
}

TEST(AnimNodeNames, AFreedNodesNameFindsNothing) {
    Nodes nodes;
    kvd_anim_node *a = nodes.make("n_freed");
    kvd_object_free(a);
    // Only the symbol may be used from here on, since a points to freed memory. gensym gives the
    // same symbol for the same text, so this is the one the node was bound to.
    EXPECT_EQ(kvd_object_findregistered(gensym("n_freed")), nullptr);
    EXPECT_EQ(gensym("n_freed")->s_thing, nullptr);
}

// ---- parents ----

TEST(AnimNodeParent, OwnNameOrCurrentParentChangesNothing) {
    Nodes nodes;
    kvd_anim_node *p = nodes.make("p_same"), *c = nodes.make("c_same");
    Nodes::link(c, p);
    // Both marks are lowered by hand, so if dirty_parent is raised afterwards, that can only come
    // from the two sets below.
    c->dirty_parent = 0;
    c->flags &= ~(unsigned long)KVD_ANODE_REATTACH;
    set_sym(c, "anim", "p_same");
    set_sym(c, "anim", "c_same");
    EXPECT_EQ(c->anim, gensym("p_same"));
    EXPECT_EQ(c->dirty_parent, 0);
    EXPECT_TRUE(has_child(p, c));
}

TEST(AnimNodeParent, ChangingTheParentLeavesTheOldOne) {
    Nodes nodes;
    kvd_anim_node *p = nodes.make("p_old"), *q = nodes.make("p_next"), *c = nodes.make("c_moving");
    Nodes::link(c, p);
    // Giving a parent position takes KVD_ANODE_LOCAL_ONLY off. Without this step the flag check
    // below could pass without the parent change having done anything.
    set_floats(c, "parentpos", {1, 2, 3});
    set_sym(c, "anim", "p_next");
    EXPECT_FALSE(has_child(p, c));
    // The mask compares just these two bits, and both must be up: the inherited values no longer
    // count, and the node has to be linked again. The position from the old parent is back at zero
    // for the same reason.
    EXPECT_EQ(c->flags & (KVD_ANODE_LOCAL_ONLY | KVD_ANODE_REATTACH),
              (unsigned long)(KVD_ANODE_LOCAL_ONLY | KVD_ANODE_REATTACH));
    EXPECT_TRUE(near(c->parentpos, {0, 0, 0}));
    EXPECT_EQ(anode_attach_parent(c), KVD_ERR_NONE);
    EXPECT_TRUE(has_child(q, c));
    // Clearing the name unlinks at once. No call of anode_attach_parent is needed, unlike when a
    // new parent is joined.
    kvd_attr_setsym(c, gensym("anim"), _kvd_sym_nothing);
    EXPECT_FALSE(has_child(q, c));
}

TEST(AnimNodeParent, ARenderRootRefusesAParent) {
    Nodes nodes;
    ConsoleTexts console;
    kvd_anim_node *r = nodes.make("root_r");
    nodes.make("root_p");
    // The type has to be set before the parent, because the refusal depends on it. The name is
    // then dropped at the set itself, without a link being tried.
    kvd_anim_node_set_type(r, gensym("kvd_gl_render"));
    set_sym(r, "anim", "root_p");
    EXPECT_EQ(r->anim, _kvd_sym_nothing);
    EXPECT_EQ(console.count("root_r is the root node and cannont be parented"), 1);
}

TEST(AnimNodeParent, AMissingParentIsReportedAtEveryLink) {
    Nodes nodes;
    ConsoleTexts console;
    kvd_anim_node *c = nodes.make("c_waiting");
    // A name that finds nothing yet is accepted and stored here without a message. The two link
    // attempts below account for the two messages counted.
    set_sym(c, "anim", "p_later");
    EXPECT_EQ(anode_attach_parent(c), KVD_ERR_GENERIC);
    EXPECT_EQ(anode_attach_parent(c), KVD_ERR_GENERIC);
    EXPECT_EQ(console.count("parent anim p_later not found"), 2);
    // The failed links keep the name, so a node made later under it is found by the next attempt
    // without setting anim again.
    EXPECT_EQ(c->anim, gensym("p_later"));
    kvd_anim_node *p = nodes.make("p_later");
    EXPECT_EQ(anode_attach_parent(c), KVD_ERR_NONE);
    EXPECT_TRUE(has_child(p, c));
}

TEST(AnimNodeParent, AnObjectOfAnotherClassIsNoParent) {
    Nodes nodes;
    ConsoleTexts console;
    kvd_anim_node *c = nodes.make("c_foreign");
    void *m = kvd_object_new(_kvd_sym_kvd_matrix, nullptr);
    ASSERT_EQ(kvd_object_register(m, gensym("p_matrix")), m);
    set_sym(c, "anim", "p_matrix");
    // A registered object of the wrong class is treated differently from a missing one: the call
    // returns no error but clears the name. A caller therefore can't tell from the return value
    // that a link was made.
    EXPECT_EQ(anode_attach_parent(c), KVD_ERR_NONE);
    EXPECT_EQ(console.count("p_matrix exists and is not an kvd.anim.node"), 1);
    EXPECT_EQ(c->anim, _kvd_sym_nothing);
    // The matrix was not made through nodes, so the test frees it itself.
    kvd_object_free(m);
}

TEST(AnimNodeParent, ALinkThatClosesACycleIsRefused) {
    Nodes nodes;
    ConsoleTexts console;
    kvd_anim_node *a = nodes.make("a"), *b = nodes.make("b"), *c = nodes.make("c");
    // The chain is c under b under a. Naming c as the parent of a would close the ring a, c, b, a.
    Nodes::link(b, a);
    Nodes::link(c, b);
    set_sym(a, "anim", "c");
    // For this plain node the cycle is found at the link, not at the set. The result is again
    // KVD_ERR_NONE with the name cleared, so the refusal shows only in anim and on the console.
    EXPECT_EQ(anode_attach_parent(a), KVD_ERR_NONE);
    EXPECT_EQ(console.count("c is a descendant of a"), 1);
    EXPECT_EQ(a->anim, _kvd_sym_nothing);
    EXPECT_FALSE(has_child(c, a));
}

// x and y name each other; linking d below them ends, and the first of x and y to link is refused.
TEST(AnimNodeParent, AWalkAroundALoopAboveEnds) {
    Nodes nodes;
    ConsoleTexts console;
    kvd_anim_node *x = nodes.make("loop_x"), *y = nodes.make("loop_y"), *d = nodes.make("loop_d");
    set_sym(x, "anim", "loop_y");
    set_sym(y, "anim", "loop_x");
    set_sym(d, "anim", "loop_x");
    // Following the stored names up from loop_d gives loop_x, loop_y, loop_x and so on, never
    // loop_d itself. Looking only for the starting node would not end such a walk.
    EXPECT_EQ(anode_attach_parent(d), KVD_ERR_NONE);
    EXPECT_TRUE(has_child(x, d));
    EXPECT_EQ(anode_attach_parent(x), KVD_ERR_NONE);
    EXPECT_EQ(console.count("loop_y is a descendant of loop_x"), 1);
    EXPECT_EQ(x->anim, _kvd_sym_nothing);
    // The refusal of x cleared its parent name, which opened the loop. The link of y to x is
    // therefore an ordinary one now.
    EXPECT_EQ(anode_attach_parent(y), KVD_ERR_NONE);
    EXPECT_TRUE(has_child(x, y));
}

TEST(AnimNodeParent, AModelNodeNamingItsDescendantIsRefusedAtTheSet) {
    Nodes nodes;
    ConsoleTexts console;
    kvd_anim_node *m = nodes.make("model_m"), *k = nodes.make("model_k");
    kvd_anim_node_set_type(m, gensym("kvd_gl_model_node"));
    Nodes::link(k, m);
    // Lowered by hand to show that the refused set does not raise it again.
    m->dirty_parent = 0;
    // A model node is checked for cycles as soon as the name is set, while the plain node in
    // ALinkThatClosesACycleIsRefused is refused only at the link.
    set_sym(m, "anim", "model_k");
    EXPECT_EQ(console.count("model_k is a descendant of model_m"), 1);
    EXPECT_EQ(m->anim, _kvd_sym_nothing);
    EXPECT_EQ(m->dirty_parent, 0);
}

// ---- children ----

TEST(AnimNodeChildren, OnlyLiveNodesJoinAndNoneTwice) {
    Nodes nodes;
    kvd_anim_node *p = nodes.make(), *c = nodes.make();
    void *m = kvd_object_new(_kvd_sym_kvd_matrix, nullptr);
    // Of the four calls one adds a child: the second c is a duplicate, the matrix is no node, and
    // null is ignored.
    for (void *o : {(void *)c, (void *)c, m, (void *)nullptr}) kvd_object_method(p, gensym("add_child"), o);
    EXPECT_EQ(child_count(p), 1);
    // Removing what is not in the list must do nothing, whether it is a matrix, null or a child
    // already taken out. Removal also frees nothing, as the two validity checks show.
    kvd_object_method(p, gensym("remove_child"), m);
    kvd_object_method(p, gensym("remove_child"), nullptr);
    kvd_object_method(p, gensym("remove_child"), c);
    kvd_object_method(p, gensym("remove_child"), c);
    EXPECT_EQ(child_count(p), 0);
    EXPECT_TRUE(object_valid(c));
    EXPECT_TRUE(object_valid(m));
    kvd_object_free(m);
}

// A freed child leaves its parent's list; a freed parent frees none of its children.
TEST(AnimNodeChildren, FreeingNeverTakesAnotherNodeAlong) {
    Nodes nodes;
    kvd_anim_node *p = nodes.make("keep_p"), *c1 = nodes.make("keep_c1"), *c2 = nodes.make("keep_c2");
    Nodes::link(c1, p);
    Nodes::link(c2, p);
    kvd_object_free(c1);
    EXPECT_EQ(child_count(p), 1);
    EXPECT_TRUE(has_child(p, c2));
    kvd_object_free(p);
    EXPECT_TRUE(object_valid(c2));
}

TEST(AnimNodeChildren, FreeingAGroupReleasesItsChildren) {
    Nodes nodes;
    kvd_anim_node *g = nodes.make("group_g"), *c = nodes.make("group_c");
    // The type decides what becomes of the children when g is freed. A group clears their parent
    // name, while the plain node in the next test leaves it standing.
    kvd_anim_node_set_type(g, gensym("kvd_gl_node"));
    Nodes::link(c, g);
    // This takes KVD_ANODE_LOCAL_ONLY off, so finding it up after the free shows that the release
    // also took back the parent values.
    set_floats(c, "parentpos", {1, 1, 1});
    kvd_object_free(g);
    EXPECT_EQ(c->anim, _kvd_sym_nothing);
    EXPECT_EQ(c->flags & KVD_ANODE_LOCAL_ONLY, (unsigned long)KVD_ANODE_LOCAL_ONLY);
}

TEST(AnimNodeChildren, FreeingAPlainNodeLeavesItsChildrenLooking) {
    Nodes nodes;
    ConsoleTexts console;
    kvd_anim_node *p = nodes.make("plain_p"), *c = nodes.make("plain_c");
    Nodes::link(c, p);
    // Lowered so that the 1 expected below must come from freeing the parent.
    c->dirty_parent = 0;
    kvd_object_free(p);
    EXPECT_EQ(c->anim, gensym("plain_p"));
    EXPECT_EQ(c->dirty_parent, 1);
    // The child still holds the name plain_p, but nothing is registered under it any more, so it
    // is in the same state as a child whose parent has not been made yet.
    EXPECT_EQ(anode_attach_parent(c), KVD_ERR_GENERIC);
    EXPECT_EQ(console.count("parent anim plain_p not found"), 1);
}

// ---- targets ----

// An object that shows a node: it has an attribute "anim" and hears "anim_resettointernal".
struct Shown {
    // The header has to stay the first member, so that a pointer to a Shown is also a pointer to
    // its zav_object.
    zav_object ob;
    // make_shown gives this no start value, so the count expected in
    // RenamingAndFreeingTellTheTarget relies on object_alloc returning zeroed memory.
    long resets;
};

void *shown_reset(Shown *s) {
    s->resets++;
    return nullptr;
}

Shown *make_shown(const char *name, bool with_anim) {
    // The static makes the class once, at the first call, and later calls share it.
    static zav_class *c =
        test_class("animtest_shown", long(sizeof(Shown)), "anim_resettointernal", ZAV_METHOD(shown_reset));
    auto *s = static_cast<Shown *>(object_alloc(c));
    // The attribute is added to the single object, not to the class, so objects with and without
    // anim can be made from one class.
    if (with_anim) object_addattr_parse(s, "anim", gensym("symbol"), 0, "");
    kvd_object_register(s, gensym(name));
    return s;
}

TEST(AnimNodeTarget, ChangesOnlyAfterBeingCleared) {
    Nodes nodes;
    kvd_anim_node *x = nodes.make("t_node");
    Shown *a = make_shown("t_a", true), *b = make_shown("t_b", true);
    EXPECT_EQ(set_sym(x, "target", "t_a"), KVD_ERR_NONE);
    // A target in place blocks another one, and the first stays. Setting the empty name releases
    // it, after which t_b is accepted.
    EXPECT_EQ(set_sym(x, "target", "t_b"), KVD_ERR_GENERIC);
    EXPECT_EQ(x->target, gensym("t_a"));
    EXPECT_EQ(set_sym(x, "target", ""), KVD_ERR_NONE);
    EXPECT_EQ(set_sym(x, "target", "t_b"), KVD_ERR_NONE);
    EXPECT_EQ(x->target, gensym("t_b"));
    object_free(a);
    object_free(b);
}

TEST(AnimNodeTarget, NamesWithoutAShowingObjectAreRefused) {
    Nodes nodes;
    ConsoleTexts console;
    kvd_anim_node *x = nodes.make("t_node2");
    Shown *w = make_shown("t_wrong", false);
    // This object has the same class as the accepted ones in the other tests and lacks only the
    // anim attribute, so that attribute is what the check goes by.
    EXPECT_EQ(set_sym(x, "target", "t_wrong"), KVD_ERR_GENERIC);
    EXPECT_EQ(console.count("t_wrong exists but is wrong class"), 1);
    // A target has to exist when it is set, whereas a parent name may wait for its node.
    EXPECT_EQ(set_sym(x, "target", "t_nobody"), KVD_ERR_GENERIC);
    EXPECT_EQ(x->target, _kvd_sym_nothing);
    object_free(w);
}

TEST(AnimNodeTarget, RenamingAndFreeingTellTheTarget) {
    Nodes nodes;
    kvd_anim_node *x = nodes.make("t_first");
    Shown *s = make_shown("t_shown", true);
    set_sym(x, "target", "t_shown");
    set_sym(x, "name", "t_second");
    // The rename writes the new name into the target's own anim attribute, so the target keeps
    // following the same node.
    EXPECT_EQ(object_attr_getsym(s, gensym("anim")), gensym("t_second"));
    kvd_object_free(x);
    // One reset in total: it belongs to the free, and the rename must not add another.
    EXPECT_EQ(s->resets, 1);
    object_free(s);
}

TEST(AnimNodeTarget, TheTargetsBoxHearsPositionChanges) {
    Nodes nodes;
    kvd_anim_node *x = nodes.make("t_moved");
    Shown *s = make_shown("t_showing", true);
    Box box(node_box_attrs());
    // The box wraps the target, not the node, so the touches below have to be passed on from x to
    // s.
    wrap(s, box.object);
    set_sym(x, "target", "t_showing");
    set_floats(x, "position", {1, 2, 3});
    set_floats(x, "scale", {2});
    set_floats(x, "rotate", {10, 1, 0, 0});
    // The vectors are compared in order. Position and scale give one touch, while rotate also
    // touches the two other forms of the same rotation.
    EXPECT_EQ(box.touched(), (std::vector<std::string>{"position", "scale", "quat", "rotate", "rotatexyz"}));
    wrap(s, nullptr);
    object_free(s);
}

// ---- kinds and clone ----

struct TypeCase {
    const char *classname;
    long type, faces_neg_z;
    const char *animmode;
};

TEST(AnimNodeKinds, SetTypeTable) {
    // Only the camera switches animmode to local, and only the light and the camera face down
    // negative z. The light and the grid shape share type 0, so type alone does not tell the kinds
    // apart.
    const TypeCase cases[] = {
        {"kvd_gl_render", 1, 0, "parent"},     {"kvd_gl_node", 2, 0, "parent"},
        {"kvd_gl_model_node", 4, 0, "parent"}, {"kvd_gl_light", 0, 1, "parent"},
        {"kvd_gl_camera", 3, 1, "local"},      {"kvd_gl_gridshape", 0, 0, "parent"},
    };
    Nodes nodes;
    for (const TypeCase &c : cases) {
        kvd_anim_node *x = nodes.make();
        kvd_object_method(x, gensym("set_type"), gensym(c.classname));
        EXPECT_EQ(x->type, c.type) << c.classname;
        EXPECT_EQ(x->faces_neg_z, c.faces_neg_z) << c.classname;
        EXPECT_EQ(x->animmode, gensym(c.animmode)) << c.classname;
        // These two stay at parent even for the camera. Setting the animmode attribute would
        // change them as well, so set_type must not be replaced by that setter.
        EXPECT_EQ(x->movemode, gensym("parent")) << c.classname;
        EXPECT_EQ(x->turnmode, gensym("parent")) << c.classname;
    }
}

TEST(AnimNodeKinds, CloneTable) {
    struct {
        const char *from;
        long type, faces_neg_z;
    } cases[] = {{"kvd_gl_node", 2, 0}, {"kvd_gl_camera", 0, 1}, {"kvd_gl_light", 0, 1}, {"kvd_gl_model_node", 4, 0}};
    Nodes nodes;
    for (auto &c : cases) {
        kvd_anim_node *x = nodes.make(), *o = nodes.make();
        // The type goes on the source x, and o receives the clone. A camera hands on the way it
        // faces but not its type: 3 becomes 0.
        kvd_anim_node_set_type(x, gensym(c.from));
        kvd_object_method(x, gensym("clone"), o);
        EXPECT_EQ(o->type, c.type) << c.from;
        EXPECT_EQ(o->faces_neg_z, c.faces_neg_z) << c.from;
    }
}

TEST(AnimNodeKinds, CloningAGroupMovesItsChildren) {
    Nodes nodes;
    kvd_anim_node *g = nodes.make("clone_g"), *o = nodes.make("clone_o");
    kvd_anim_node *c1 = nodes.make("clone_c1"), *c2 = nodes.make("clone_c2");
    kvd_anim_node_set_type(g, gensym("kvd_gl_node"));
    Nodes::link(c1, g);
    Nodes::link(c2, g);
    // The children are renamed to the clone and leave the source, so afterwards a node that was
    // cloned as a group has none.
    kvd_object_method(g, gensym("clone"), o);
    EXPECT_EQ(child_count(g), 0);
    EXPECT_EQ(c1->anim, gensym("clone_o"));
    EXPECT_EQ(c2->anim, gensym("clone_o"));
}

TEST(AnimNodeKinds, CloneAndSetTypeIgnoreWhatIsNoNode) {
    Nodes nodes;
    kvd_anim_node *x = nodes.make();
    void *m = kvd_object_new(_kvd_sym_kvd_matrix, nullptr);
    kvd_anim_node_set_type(x, gensym("kvd_gl_node"));
    // Wrong or null arguments are ignored with KVD_ERR_NONE, so the unchanged type 2 is the real
    // evidence here.
    EXPECT_EQ(kvd_anim_node_clone(x, m), KVD_ERR_NONE);
    EXPECT_EQ(kvd_anim_node_clone(x, nullptr), KVD_ERR_NONE);
    EXPECT_EQ(kvd_anim_node_set_type(x, nullptr), KVD_ERR_NONE);
    EXPECT_EQ(x->type, 2);
    kvd_object_free(m);
}

}  // namespace
