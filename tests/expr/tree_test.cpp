// The tree container: queries, edits and their refusals, traversal, freeing.
#include <cstring>

#include "expr_support.h"

using namespace etest;

namespace {

class TreeTest : public ::testing::Test {
  protected:
    void SetUp() override {
        initialize();
        thing_class();
        // The log is shared by all tests, so entries left by an earlier teardown are dropped
        // before this test compares it.
        thing_log().clear();
    }
};

// root (thing 0) with children a (thing 1, with child c, thing 3) and b (thing 2).
struct Fixture {
    kvd_tree *root = kvd_tree_new();
    kvd_tree_node *a = kvd_tree_node_new(thing(1));
    kvd_tree_node *b = kvd_tree_node_new(thing(2));
    kvd_tree_node *c = kvd_tree_node_new(thing(3));
    // Once linked, the root owns the whole tree: freeing it frees a, b, c and their things. A test
    // that detaches a node takes over the duty of freeing it.
    Fixture() {
        kvd_tree_node_thing(root, thing(0));
        kvd_tree_node_appendchild(root, a);
        kvd_tree_node_appendchild(root, b);
        kvd_tree_node_appendchild(a, c);
    }
    ~Fixture() {
        // Some tests free the root themselves, so the destructor first asks whether it is still
        // there and does not free it twice.
        if (alive(root)) kvd_object_free(root);
    }
};

TEST_F(TreeTest, FreshNodeHasNoChildListUntilAnInsertion) {
    kvd_tree_node *n = kvd_tree_node_new(nullptr);
    Freer f{n};
    EXPECT_EQ(kvd_tree_node_getchildcount(n), 0);
    EXPECT_EQ(kvd_tree_node_getchildren(n), nullptr);
    EXPECT_EQ(kvd_tree_node_getchild(n, 0), nullptr);
    // Inserting a null child is accepted and adds nothing, but it does create the list. Afterwards
    // getchildren returns an empty list where it returned null before, while the count stays 0.
    EXPECT_EQ(kvd_tree_node_insertchild(n, nullptr, 0), KVD_ERR_NONE);
    EXPECT_EQ(kvd_tree_node_getchildcount(n), 0);
    ASSERT_NE(kvd_tree_node_getchildren(n), nullptr);
    EXPECT_EQ(linklist_getsize(kvd_tree_node_getchildren(n)), 0);
}

TEST_F(TreeTest, TheMethodsAnswerByNameInTheirOrder) {
    const char *names[] = {"thing",        "getthing",    "getparent",    "getchild",
                           "getchildcount", "getchildren", "insertchild",  "appendchild",
                           "deletechild",  "replacechild", "replacechuckchild", "chuckchild",
                           "clear",        "chuck",       "methodall",    "methodchild"};
    for (void *cls : {_kvd_tree_class, _kvd_tree_node_class}) {
        long last = -1;
        for (const char *name : names) {
            long at = -1;
            zav_messlist *m = class_messlist(static_cast<zav_class *>(cls));
            // The message list ends at an entry with a null symbol. The position found must be
            // greater than the one before, so the sixteen names have to appear in this order,
            // though other messages may stand between them.
            for (long i = 0; m[i].m_sym; i++)
                if (std::strcmp(m[i].m_sym->s_name, name) == 0) at = i;
            EXPECT_GT(at, last) << name;
            EXPECT_EQ(m[at].m_type[0], A_CANT) << name;
            last = at;
        }
    }
    Fixture t;
    // A call by name returns a pointer-sized value, so the count comes back as a pointer and is
    // compared as one.
    EXPECT_EQ(kvd_object_method(t.root, gensym("getchildcount")), reinterpret_cast<void *>(2));
    EXPECT_EQ(kvd_object_method(t.root, gensym("getchild"), 1), t.b);
    EXPECT_EQ(kvd_object_method(t.c, gensym("getparent")), t.a);
    // Forwards getchild with index 0 to child 0 of the root. That child is a, whose first child is
    // c.
    EXPECT_EQ(kvd_object_method(t.root, gensym("methodchild"), 0, gensym("getchild"), 0), t.c);
}

TEST_F(TreeTest, DeleteFreesChuckKeepsTheThingsRemoveHandsTheChildBack) {
    {
        Fixture t;
        kvd_tree_node_deletechild(t.root, 0);
        // Freeing works from the bottom up: the thing of c goes before the thing of a. Afterwards
        // b moves up to index 0.
        EXPECT_EQ(thing_log(), (std::vector<std::string>{"free 3", "free 1"}));
        EXPECT_FALSE(alive(t.a));
        EXPECT_FALSE(alive(t.c));
        EXPECT_EQ(kvd_tree_node_getchild(t.root, 0), t.b);
    }
    // The fixture of the block above has just freed its remaining nodes and logged it, so the log
    // is emptied before the next block expects silence.
    thing_log().clear();
    {
        Fixture t;
        // The things are saved first because the nodes holding them are gone after the chuck, and
        // the test has to free the things itself.
        void *ta = t.a->thing, *tc = t.c->thing;
        kvd_tree_node_chuckchild(t.root, 0);
        EXPECT_TRUE(thing_log().empty());
        EXPECT_FALSE(alive(t.a));
        EXPECT_FALSE(alive(t.c));
        EXPECT_TRUE(alive(ta));
        EXPECT_TRUE(alive(tc));
        kvd_object_free(ta);
        kvd_object_free(tc);
    }
    thing_log().clear();
    {
        Fixture t;
        kvd_tree_node_removechild(t.root, 0);
        EXPECT_TRUE(thing_log().empty());
        EXPECT_EQ(kvd_tree_node_getparent(t.a), nullptr);
        // Removal detaches the child with its subtree intact: c still hangs below a. The root no
        // longer reaches either of them, so the test frees a.
        EXPECT_EQ(kvd_tree_node_getchild(t.a, 0), t.c);
        EXPECT_EQ(kvd_tree_node_getchildcount(t.root), 1);
        kvd_object_free(t.a);
    }
}

TEST_F(TreeTest, MethodallVisitsEachSubtreeInOrderThenTheNodesOwnThing) {
    Fixture t;
    kvd_tree_node_methodall(t.root, gensym("poke"), reinterpret_cast<void *>(7), 0, 0, 0, 0, 0, 0);
    // Children come before their parent and siblings in list order: c, then a, then b, and the
    // root last. The 7 passed along reaches each thing.
    EXPECT_EQ(thing_log(), (std::vector<std::string>{"poke 3 7", "poke 1 7", "poke 2 7", "poke 0 7"}));
    thing_log().clear();
    kvd_object_method(t.b, gensym("methodall"), gensym("poke"));
    EXPECT_EQ(thing_log(), (std::vector<std::string>{"poke 2"}));
}

TEST_F(TreeTest, FreeingARootFreesEveryNodeAndThing) {
    Fixture t;
    // The pointers kept in the fixture are only tested for life after this call, not followed.
    // Four log entries mean that each of the four things was freed once.
    kvd_object_free(t.root);
    for (void *n : {static_cast<void *>(t.root), static_cast<void *>(t.a), static_cast<void *>(t.b),
                    static_cast<void *>(t.c)})
        EXPECT_FALSE(alive(n));
    EXPECT_EQ(thing_log().size(), 4u);
}

TEST_F(TreeTest, ClearEmptiesChildrenAndThingButKeepsTheParent) {
    Fixture t;
    kvd_tree_node_clear(t.a);
    EXPECT_EQ(thing_log(), (std::vector<std::string>{"free 3", "free 1"}));
    EXPECT_EQ(kvd_tree_node_getthing(t.a), nullptr);
    EXPECT_EQ(kvd_tree_node_getchildcount(t.a), 0);
    // Only the link downwards is cut: a stays the first child of the root, so the fixture's
    // teardown still frees it.
    EXPECT_EQ(kvd_tree_node_getparent(t.a), t.root);
    EXPECT_EQ(kvd_tree_node_getchild(t.root, 0), t.a);
}

TEST_F(TreeTest, InsertionsRefusedChangeNothing) {
    struct Case {
        const char *what;
        kvd_err (*edit)(Fixture &t);
    };
    // A node may have one parent, and a node must not end up below itself. The root has no parent,
    // so refusing parented nodes would not stop it from being put below c; that case needs a check
    // of the ancestors, or the tree would become a loop.
    const Case cases[] = {
        {"insert a node that has a parent", [](Fixture &t) { return kvd_tree_node_insertchild(t.b, t.c, 0); }},
        {"append a node that has a parent", [](Fixture &t) { return kvd_tree_node_appendchild(t.b, t.c); }},
        {"append the node to itself", [](Fixture &t) { return kvd_tree_node_appendchild(t.c, t.c); }},
        {"append the root below its grandchild", [](Fixture &t) { return kvd_tree_node_appendchild(t.c, t.root); }},
        {"replace with an ancestor", [](Fixture &t) { return kvd_tree_node_replacechild(t.c, t.root, 0); }},
        {"replace with a sibling's child",
         [](Fixture &t) { return kvd_tree_node_replaceremovechild(t.root, t.c, 1); }},
        {"chuck-replace with a node that has a parent",
         [](Fixture &t) { return kvd_tree_node_replacechuckchild(t.root, t.b, 0); }},
    };
    for (const Case &k : cases) {
        Fixture t;
        // The teardown of the previous case logged its frees, and the last check requires that a
        // refused edit frees nothing.
        thing_log().clear();
        EXPECT_EQ(k.edit(t), KVD_ERR_GENERIC) << k.what;
        EXPECT_EQ(kvd_tree_node_getchildcount(t.root), 2) << k.what;
        EXPECT_EQ(kvd_tree_node_getchild(t.root, 0), t.a) << k.what;
        EXPECT_EQ(kvd_tree_node_getchild(t.root, 1), t.b) << k.what;
        EXPECT_EQ(kvd_tree_node_getchild(t.a, 0), t.c) << k.what;
        EXPECT_EQ(kvd_tree_node_getchildcount(t.b), 0) << k.what;
        EXPECT_EQ(kvd_tree_node_getparent(t.c), t.a) << k.what;
        EXPECT_EQ(kvd_tree_node_getparent(t.root), nullptr) << k.what;
        EXPECT_TRUE(thing_log().empty()) << k.what;
    }
}

TEST_F(TreeTest, AnIndexBeyondTheEndLeavesTheNodeDetachedAndTheCallers) {
    Fixture t;
    // All four edits share one signature, so the same checks run over each. With two children,
    // index 3 is out of range for insertion and replacement alike.
    for (auto edit : {kvd_tree_node_insertchild, kvd_tree_node_replacechild, kvd_tree_node_replacechuckchild,
                      kvd_tree_node_replaceremovechild}) {
        kvd_tree_node *n = kvd_tree_node_new(thing(9));
        EXPECT_EQ(edit(t.root, n, 3), KVD_ERR_GENERIC);
        // A refused edit must not leave a parent link behind. The caller still owns the node, and
        // a stale link would make freeing it touch a list it was never in.
        EXPECT_EQ(kvd_tree_node_getparent(n), nullptr);
        EXPECT_EQ(kvd_tree_node_getchildcount(t.root), 2);
        EXPECT_TRUE(alive(t.a));
        EXPECT_TRUE(alive(t.b));
        kvd_object_free(n);
    }
    // An index equal to the count is the end of the list, so inserting at 2 into two children
    // appends a third.
    EXPECT_EQ(kvd_tree_node_insertchild(t.root, kvd_tree_node_new(nullptr), 2), KVD_ERR_NONE);  // at the end
    EXPECT_EQ(kvd_tree_node_getchildcount(t.root), 3);
}

TEST_F(TreeTest, ReplacingAChildByItselfChangesNothing) {
    // The node already has a parent, which would otherwise be a reason to refuse, and freeing the
    // old child would free the new one too. The edits must notice that both are the same node and
    // return success with nothing freed.
    for (auto edit : {kvd_tree_node_replacechild, kvd_tree_node_replacechuckchild, kvd_tree_node_replaceremovechild}) {
        Fixture t;
        thing_log().clear();
        EXPECT_EQ(edit(t.root, t.a, 0), KVD_ERR_NONE);
        EXPECT_TRUE(alive(t.a));
        EXPECT_TRUE(alive(t.c));
        EXPECT_EQ(kvd_tree_node_getchild(t.root, 0), t.a);
        EXPECT_EQ(kvd_tree_node_getparent(t.a), t.root);
        EXPECT_TRUE(thing_log().empty());
    }
}

TEST_F(TreeTest, ReplacementsFreeChuckOrHandBackTheOldChild) {
    {
        Fixture t;
        kvd_tree_node *n = kvd_tree_node_new(thing(5));
        EXPECT_EQ(kvd_tree_node_replacechild(t.root, n, 0), KVD_ERR_NONE);
        // The old child is freed with its subtree, c before a, while the new node takes index 0
        // and gets the root as its parent.
        EXPECT_EQ(thing_log(), (std::vector<std::string>{"free 3", "free 1"}));
        EXPECT_EQ(kvd_tree_node_getchild(t.root, 0), n);
        EXPECT_EQ(kvd_tree_node_getparent(n), t.root);
    }
    thing_log().clear();
    {
        Fixture t;
        void *ta = t.a->thing, *tc = t.c->thing;
        // The new node has no thing, so the two things saved above are all that the test must free
        // after the chuck.
        kvd_tree_node *n = kvd_tree_node_new(nullptr);
        EXPECT_EQ(kvd_tree_node_replacechuckchild(t.root, n, 0), KVD_ERR_NONE);
        EXPECT_FALSE(alive(t.a));
        EXPECT_TRUE(alive(ta));
        EXPECT_TRUE(alive(tc));
        EXPECT_EQ(kvd_tree_node_getchild(t.root, 0), n);
        kvd_object_free(ta);
        kvd_object_free(tc);
    }
    thing_log().clear();
    {
        Fixture t;
        kvd_tree_node *n = kvd_tree_node_new(nullptr);
        EXPECT_EQ(kvd_tree_node_replaceremovechild(t.root, n, 1), KVD_ERR_NONE);
        EXPECT_EQ(kvd_tree_node_getparent(t.b), nullptr);
        EXPECT_EQ(kvd_tree_node_getchild(t.root, 1), n);
        EXPECT_TRUE(thing_log().empty());
        // Handed back without a parent, b is no longer reached by the root's teardown, so it is
        // freed here.
        kvd_object_free(t.b);
    }
}

TEST_F(TreeTest, ANodeFreedOnItsOwnLeavesItsParentsList) {
    Fixture t;
    // A node freed directly takes its subtree along and removes itself from its parent's list.
    // Otherwise the root would keep a dead pointer and free it again at teardown.
    kvd_object_free(t.a);
    EXPECT_EQ(kvd_tree_node_getchildcount(t.root), 1);
    EXPECT_EQ(kvd_tree_node_getchild(t.root, 0), t.b);
    void *thing_b = kvd_tree_node_getthing(t.b);  // chucking keeps the thing
    kvd_tree_node_chuck(t.b);
    EXPECT_EQ(kvd_tree_node_getchildcount(t.root), 0);
    kvd_object_free(thing_b);
}

// A chain as deep as this would overflow the stack if each level were a call.
TEST_F(TreeTest, AChainOfAHundredThousandNodesFreesAndChucks) {
    constexpr long kDepth = 100000;
    for (bool chuck : {false, true}) {
        kvd_tree_node *top = kvd_tree_node_new(thing(0));
        // The chain grows upwards: each new node takes the chain so far as its child. Thing 0
        // therefore ends at the very bottom, and top is the root.
        for (long i = 1; i < kDepth; i++) {
            // In the chuck run just the first node gets a thing. Chucking keeps things alive, and
            // a thing in each node would leave a hundred thousand of them for the test to free.
            kvd_tree_node *n = kvd_tree_node_new(chuck ? nullptr : thing(i));
            ASSERT_EQ(kvd_tree_node_appendchild(n, top), KVD_ERR_NONE);
            top = n;
        }
        void *deepest = top;
        while (kvd_tree_node_getchildcount(static_cast<kvd_tree_node *>(deepest)))
            deepest = kvd_tree_node_getchild(static_cast<kvd_tree_node *>(deepest), 0);
        void *last_thing = static_cast<kvd_tree_node *>(deepest)->thing;
        kvd_tree_node_methodall(top, gensym("poke"), 0, 0, 0, 0, 0, 0, 0);
        // The deepest node is visited first, so its thing heads the log in both runs. This also
        // takes methodall through the full depth before the chain is released.
        EXPECT_EQ(thing_log().front(), "poke 0");
        // Emptied so that the count below covers the frees alone and not the pokes.
        thing_log().clear();
        if (chuck) {
            kvd_tree_node_chuck(top);
            EXPECT_TRUE(alive(last_thing));
            kvd_object_free(last_thing);
        } else {
            kvd_object_free(top);
            // One entry per node: each of the 100000 things was freed, and none twice.
            EXPECT_EQ(long(thing_log().size()), kDepth);
        }
        EXPECT_FALSE(alive(deepest));
        thing_log().clear();
    }
}

}  // namespace
