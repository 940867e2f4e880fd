// The node model: links kept by the child edits, the edits refused, element attributes, the
// search by tag name, ownership and the edits from two threads.
#include <thread>

#include "kvd_linklist.h"
#include "xml/xml_support.h"

namespace {

using namespace xmltest;
using Xml = XmlTest;

// Every refusal in these tests answers this one code, so they tell a refused edit from an accepted
// one but not one cause from another.
constexpr kvd_err EROR = KVD_ERR_GENERIC;

// Both ends and one middle link are checked by hand before expect_links goes over the list. Asking
// the leaf a as well shows that haschildnodes answers for the node given, not for the tree around
// it.
TEST_F(Xml, ThreeAppendedChildrenLinkBothWays) {
    void *root = child(doc, "root");
    void *a = child(root, "a"), *b = child(root, "b"), *c = child(root, "c");
    EXPECT_EQ(R(root)->firstchild, a);
    EXPECT_EQ(R(root)->lastchild, c);
    EXPECT_EQ(R(b)->nextsibling, c);
    expect_links(root);
    EXPECT_EQ(kvd_xml_node_haschildnodes(root), 1);
    EXPECT_EQ(kvd_xml_node_haschildnodes(a), 0);
}

// Starting from a, b: a null reference puts first at the head, giving first, a, b. Naming b puts
// mid directly ahead of it, giving first, a, mid, b. A reference that is not a child of root
// counts like null and still answers 0, so stray becomes the new head.
TEST_F(Xml, InsertBeforePlacesAtTheReferenceOrFirst) {
    void *root = child(doc, "root");
    void *a = child(root, "a"), *b = child(root, "b");
    void *first = el("first"), *mid = el("mid"), *stray = el("stray");
    EXPECT_EQ(kvd_xml_node_insertbefore(root, first, nullptr), 0);
    EXPECT_EQ(kvd_xml_node_insertbefore(root, mid, b), 0);
    void *notchild = el("x");
    EXPECT_EQ(kvd_xml_node_insertbefore(root, stray, notchild), 0);  // not a child: first too
    // It served just as a reference and never joined the list, so the test still has to free it.
    kvd_object_free(notchild);
    EXPECT_EQ(children(root), (std::vector<void *>{stray, first, a, mid, b}));
    expect_links(root);
}

// A node without a document must take on its parent's, whichever of the three edits links it and
// whether the parent is the document itself or an element inside it. That makes six rounds, each
// with a document of its own.
TEST_F(Xml, ChildrenOfTheDocumentTreeBelongToTheDocument) {
    enum Edit { Append, Insert, Replace };
    for (Edit edit : {Append, Insert, Replace}) {
        for (bool under_doc : {true, false}) {
            kvd_xml_document *d = kvd_xml_document_new(nullptr, 0, nullptr);
            void *parent = d;
            if (!under_doc) {
                parent = kvd_xml_document_createelement(d, S("p"));
                ASSERT_EQ(kvd_xml_node_appendchild(d, parent), 0);
            }
            // Insert needs an existing child as its reference and Replace needs one to displace;
            // for Append it is simply an earlier sibling.
            void *old = kvd_xml_document_createelement(d, S("old"));
            ASSERT_EQ(kvd_xml_node_appendchild(parent, old), 0);
            // Made by class name, so it has no document yet.
            void *n = kvd_object_new(S("kvd_xml_element"));
            // Guards the premise: if n already had a document here, the check after the edit would
            // prove nothing.
            ASSERT_EQ(R(n)->ownerdocument, nullptr);
            kvd_err e = edit == Append   ? kvd_xml_node_appendchild(parent, n)
                        : edit == Insert ? kvd_xml_node_insertbefore(parent, n, old)
                                         : kvd_xml_node_replacechild(parent, n, old);
            EXPECT_EQ(e, 0);
            // The streamed numbers name the failing round: 21 is Replace directly under the
            // document.
            EXPECT_EQ(R(n)->ownerdocument, d) << edit << under_doc;
            EXPECT_EQ(R(n)->parentnode, parent);
            expect_links(parent);
            // Frees n along with the tree. In the Replace rounds old is already gone, freed by the
            // replacement.
            kvd_object_free(d);
        }
    }
}

// The counterpart of the test above: the append succeeds, but loose has no document to pass on, so
// n keeps its null. Since n is then a child of loose, just loose is freed.
TEST_F(Xml, AParentOutsideAnyDocumentHandsDownNoDocument) {
    void *loose = kvd_object_new(S("kvd_xml_element"));
    void *n = kvd_object_new(S("kvd_xml_element"));
    EXPECT_EQ(kvd_xml_node_appendchild(loose, n), 0);
    EXPECT_EQ(R(n)->ownerdocument, nullptr);
    kvd_object_free(loose);
}

// Both edits free the node that leaves the list, so a caller must not use it afterwards. The
// pointers b and a serve below just to look up their free counts.
TEST_F(Xml, RemoveAndReplaceRelinkTheNeighbours) {
    void *root = child(doc, "root");
    void *a = child(root, "a"), *b = child(root, "b"), *c = child(root, "c");
    FreeCounter fc;
    // The watch has to be in place before the removal, because the node is freed inside that call.
    fc.watch(b);
    EXPECT_EQ(kvd_xml_node_removechild(root, b), 0);
    EXPECT_EQ(fc.frees(b), 1);
    EXPECT_EQ(R(a)->nextsibling, c);
    EXPECT_EQ(R(c)->previoussibling, a);
    expect_links(root);

    void *n = el("n");
    fc.watch(a);
    EXPECT_EQ(kvd_xml_node_replacechild(root, n, a), 0);
    EXPECT_EQ(fc.frees(a), 1);
    // The new node takes the exact place of the old one: n stands at the head, where a was, and c
    // still follows.
    EXPECT_EQ(children(root), (std::vector<void *>{n, c}));
    expect_links(root);

    void *stranger = el("s");
    // Root has children but stranger is not among them. That is not an error: the call answers 0
    // and touches nothing, so a result of 0 does not prove that a node was removed.
    EXPECT_EQ(kvd_xml_node_removechild(root, stranger), 0);
    void *unused = el("unused");
    EXPECT_EQ(kvd_xml_node_replacechild(root, unused, stranger), 0);  // old not a child
    EXPECT_EQ(children(root), (std::vector<void *>{n, c}));
    // Neither node was taken over by the calls that answered 0, so both still belong to the test.
    kvd_object_free(stranger);
    kvd_object_free(unused);

    void *only = child(c, "only");
    // Taking out a sole child must reset both ends of the list; a lastchild left behind would
    // point at freed memory.
    EXPECT_EQ(kvd_xml_node_removechild(c, only), 0);
    EXPECT_EQ(R(c)->firstchild, nullptr);
    EXPECT_EQ(R(c)->lastchild, nullptr);
}

TEST_F(Xml, EditsWithMissingPiecesAnswerError) {
    void *root = child(doc, "root");
    void *leaf = el("leaf");
    EXPECT_EQ(kvd_xml_node_appendchild(root, nullptr), EROR);
    EXPECT_EQ(kvd_xml_node_appendchild(nullptr, leaf), EROR);
    // A null reference alone is accepted and means the head of the list; it is the null child that
    // makes this an error.
    EXPECT_EQ(kvd_xml_node_insertbefore(root, nullptr, nullptr), EROR);
    EXPECT_EQ(kvd_xml_node_replacechild(root, leaf, nullptr), EROR);
    EXPECT_EQ(kvd_xml_node_replacechild(leaf, root, leaf), EROR);  // leaf has no children
    // A parent with no children answers an error here, whereas one that has children answers 0 for
    // a node that is not among them.
    EXPECT_EQ(kvd_xml_node_removechild(leaf, root), EROR);
    EXPECT_EQ(kvd_xml_node_removechild(root, nullptr), EROR);
    kvd_object_free(leaf);
}

// A child that sits in a list, or would hold its own parent, is refused: nothing changes.
TEST_F(Xml, ChildrenThatAreAttachedOrAboveTheParentAreRefused) {
    // The tree: doc holds root and other, root holds a, a holds b, and a also holds the attribute
    // node k. The cases pick their parents and children from it.
    void *root = child(doc, "root");
    void *a = child(root, "a");
    void *b = child(a, "b");
    void *other = child(doc, "other");
    void *owned = kvd_xml_document_createattribute(doc, S("k"));
    ASSERT_EQ(kvd_xml_element_setattributenode(a, owned), 0);
    struct Case {
        const char *what;
        void *parent, *child;
    };
    // The first child already sits in a's list. The next three would close a loop, with a node
    // below itself. The last is in no child list, but being held by an element counts as attached
    // too.
    const Case cases[] = {
        {"child of another parent", other, b},
        {"the parent itself", a, a},
        {"the parent's parent", b, a},
        {"the document", b, doc},
        {"an attribute node an element holds", other, owned},
    };
    for (const Case &c : cases) {
        // Taken before the three attempts, so that the comparison after them catches an edit that
        // answers an error but has already moved something.
        const std::vector<void *> before = children(c.parent);
        EXPECT_EQ(kvd_xml_node_appendchild(c.parent, c.child), EROR) << c.what;
        EXPECT_EQ(kvd_xml_node_insertbefore(c.parent, c.child, nullptr), EROR) << c.what;
        // A replacement needs a child to displace. Of the parents used here just a has one, so
        // this runs for the case of the parent itself.
        if (!before.empty()) {
            EXPECT_EQ(kvd_xml_node_replacechild(c.parent, c.child, before[0]), EROR) << c.what;
        }
        EXPECT_EQ(children(c.parent), before) << c.what;
    }
    // b counts as attached even though it is the node to be displaced, so this is refused rather
    // than taken as a change of nothing. Were it let through, b would be freed while still wanted
    // as the new child.
    EXPECT_EQ(kvd_xml_node_replacechild(a, b, b), EROR);  // by itself
    EXPECT_EQ(children(a), std::vector<void *>{b});
    EXPECT_EQ(R(b)->parentnode, a);
    expect_links(root);
}

// deep is reachable only through a, so its count of one shows that whole subtrees go, not just the
// direct children. Root itself survives and reads as empty.
TEST_F(Xml, RemoveAllChildrenFreesThemAll) {
    void *root = child(doc, "root");
    void *a = child(root, "a");
    void *deep = child(a, "deep");
    FreeCounter fc;
    fc.watch(a);
    fc.watch(deep);
    EXPECT_EQ(kvd_xml_node_removeallchildren(root), 0);
    EXPECT_EQ(fc.frees(a), 1);
    EXPECT_EQ(fc.frees(deep), 1);
    EXPECT_EQ(R(root)->firstchild, nullptr);
    EXPECT_EQ(R(root)->lastchild, nullptr);
    EXPECT_EQ(kvd_xml_node_haschildnodes(root), 0);
}

// The second set by name puts a new value into the existing node instead of making another. The
// pointer therefore stays valid across sets, and the list still holds one entry.
TEST_F(Xml, SetAttributeTwiceChangesOneNode) {
    void *e = child(doc, "e");
    zav_atom one = L(1), two = L(2);
    EXPECT_EQ(kvd_xml_element_setattribute(e, S("k"), 1, &one), 0);
    void *node = kvd_xml_element_getattributenode(e, S("k"));
    ASSERT_NE(node, nullptr);
    EXPECT_EQ(R(node)->ownerdocument, doc);
    EXPECT_EQ(static_cast<kvd_xml_attribute *>(node)->specified, 0);
    EXPECT_EQ(kvd_xml_element_setattribute(e, S("k"), 1, &two), 0);
    EXPECT_EQ(kvd_xml_element_getattributenode(e, S("k")), node);
    EXPECT_EQ(linklist_getsize(R(e)->attributes), 1);
    long n = 0;
    zav_atom *v = nullptr;
    // Given a zero count and a null pointer, the call supplies the array itself, and the caller
    // must release it.
    EXPECT_EQ(kvd_xml_element_getattribute(e, S("k"), &n, &v), 0);
    ASSERT_EQ(n, 1);
    EXPECT_EQ(atom_getlong(v), 2);
    sysmem_freeptr(v);
    EXPECT_EQ(kvd_xml_element_getattribute(e, S("absent"), &n, &v), EROR);
    EXPECT_EQ(kvd_xml_element_setattribute(nullptr, S("k"), 1, &one), EROR);
}

TEST_F(Xml, RemovingAttributes) {
    void *e = child(doc, "e");
    zav_atom one = L(1);
    kvd_xml_element_setattribute(e, S("a"), 1, &one);
    kvd_xml_element_setattribute(e, S("b"), 1, &one);
    EXPECT_EQ(kvd_xml_element_removeattribute(e, S("absent")), EROR);
    void *probe = kvd_xml_document_createattribute(doc, S("absent"));
    // Removal by node answers 0 for a node that e does not hold, while removal by name answers an
    // error when nothing matches. The probe shares no name with a or b and stays the test's to
    // free.
    EXPECT_EQ(kvd_xml_element_removeattributenode(e, probe), 0);
    EXPECT_EQ(linklist_getsize(R(e)->attributes), 2);
    kvd_object_free(probe);
    FreeCounter fc;
    void *a = kvd_xml_element_getattributenode(e, S("a"));
    fc.watch(a);
    EXPECT_EQ(kvd_xml_element_removeattribute(e, S("a")), 0);
    EXPECT_EQ(fc.frees(a), 1);
    EXPECT_EQ(kvd_xml_element_getattributenode(e, S("a")), nullptr);
    EXPECT_NE(kvd_xml_element_getattributenode(e, S("b")), nullptr);
}

TEST_F(Xml, SetAttributeNodeReplacesByNameAndKeepsItsOwnNodes) {
    void *e = child(doc, "e"), *f = child(doc, "f");
    void *first = kvd_xml_document_createattribute(doc, S("k"));
    void *second = kvd_xml_document_createattribute(doc, S("k"));
    FreeCounter fc;
    fc.watch(first);
    EXPECT_EQ(kvd_xml_element_setattributenode(e, first), 0);
    EXPECT_EQ(kvd_xml_element_setattributenode(e, first), 0);  // already there: no change
    // Setting a node displaces and frees the one that has its name. On the second call that one is
    // first itself, so without a check for the same node it would be freed while still in the
    // list.
    EXPECT_EQ(fc.frees(first), 0);
    EXPECT_EQ(linklist_getsize(R(e)->attributes), 1);
    EXPECT_EQ(kvd_xml_element_setattributenode(f, first), EROR);  // owned by e
    // second carries the name k as well, so it pushes first out, and e's list keeps a single k.
    EXPECT_EQ(kvd_xml_element_setattributenode(e, second), 0);
    EXPECT_EQ(fc.frees(first), 1);
    EXPECT_EQ(kvd_xml_element_getattributenode(e, S("k")), second);
    EXPECT_EQ(static_cast<kvd_xml_attribute *>(second)->ownerelement, e);

    void *inlist = kvd_xml_document_createattribute(doc, S("c"));
    // An attribute node may also be an ordinary child. While it is one, no element can take it as
    // an attribute, since it would then have two owners.
    ASSERT_EQ(kvd_xml_node_appendchild(f, inlist), 0);
    EXPECT_EQ(kvd_xml_element_setattributenode(e, inlist), EROR);  // in a child list
    EXPECT_EQ(kvd_xml_element_setattributenode(e, f), EROR);       // not an attribute node
}

TEST_F(Xml, AttributeFunallVisitsEachInOrder) {
    void *e = child(doc, "e");
    zav_atom one = L(1);
    for (const char *n : {"x", "y", "z"}) kvd_xml_element_setattribute(e, S(n), 1, &one);
    std::string seen;
    // The lambda captures nothing; the string reaches it through the void pointer. Adding one name
    // per visit makes the result show both the order and any repeated or skipped node.
    auto fn = [](void *node, void *arg) { *static_cast<std::string *>(arg) += R(node)->nodename->s_name; };
    EXPECT_EQ(kvd_xml_element_attributes_funall(e, fn, &seen), 0);
    EXPECT_EQ(seen, "xyz");
    // A null element counts as having nothing to visit and answers 0, unlike setattribute, which
    // refuses it.
    EXPECT_EQ(kvd_xml_element_attributes_funall(nullptr, fn, &seen), 0);
}

TEST_F(Xml, SearchByTagNameWalksInDocumentOrder) {
    // The tree: root, itself named item, holds t1, a, t3 and last. Under a lies inner, another
    // item, which holds t2.
    void *root = child(doc, "item");
    void *t1 = text("one");
    kvd_xml_node_appendchild(root, t1);
    void *a = child(root, "a");
    void *inner = child(a, "item");
    void *t2 = text("two");
    kvd_xml_node_appendchild(inner, t2);
    void *t3 = text("three");
    kvd_xml_node_appendchild(root, t3);
    void *last = child(root, "item");
    zav_atom v = L(1);
    kvd_xml_element_setattribute(a, S("item"), 1, &v);  // attribute nodes are not searched

    // Turns a null result into an empty vector and releases the list. The nodes in it still belong
    // to the tree, which the later searches walk again.
    auto items = [](kvd_linklist *l) {
        std::vector<void *> out;
        for (long i = 0; l && i < linklist_getsize(l); i++) out.push_back(linklist_getindex(l, i));
        if (l) kvd_linklist_chuck(l);
        return out;
    };
    // A node comes before its children, and a whole subtree before the next sibling: root, then
    // inner below a, then last.
    EXPECT_EQ(items(kvd_xml_document_getelementsbytagname(doc, S("item"))),
              (std::vector<void *>{root, inner, last}));
    // Text nodes carry the name text and are found by it. t2 precedes t3 because a's subtree is
    // finished first.
    EXPECT_EQ(items(kvd_xml_document_getelementsbytagname(doc, S("text"))),
              (std::vector<void *>{t1, t2, t3}));
    EXPECT_EQ(items(kvd_xml_element_getelementsbytagname(a, S("item"))), std::vector<void *>{inner});
    // No match gives null, not an empty list, so callers must test the result before using it.
    EXPECT_EQ(kvd_xml_document_getelementsbytagname(doc, S("unused")), nullptr);
    EXPECT_EQ(kvd_xml_document_getelementsbytagname(doc, nullptr), nullptr);
    // By name through dispatch, as outside code reaches it.
    kvd_linklist *l = static_cast<kvd_linklist *>(kvd_object_method(doc, S("getelementsbytagname"), S("a")));
    EXPECT_EQ(items(l), std::vector<void *>{a});
}

TEST_F(Xml, UserSetsOfReadOnlyAttributesAreRefused) {
    zav_atom v = Y("x");
    void *e = child(doc, "e");
    EXPECT_EQ(object_attr_setvalueof(e, S("nodename"), 1, &v), -1);
    EXPECT_EQ(object_attr_setvalueof(e, S("tagname"), 1, &v), -1);
    EXPECT_EQ(R(e)->nodename, S("e"));
    EXPECT_EQ(object_attr_getsym(e, S("tagname")), S("e"));
    EXPECT_EQ(object_attr_getobj(e, S("parentnode")), doc);
    EXPECT_EQ(object_attr_setvalueof(doc, S("filename"), 1, &v), 0);
    EXPECT_EQ(doc->filename, S("x"));
    // Setting with no atoms is how the file name is cleared; the field then holds the nothing
    // symbol rather than null.
    EXPECT_EQ(object_attr_setvalueof(doc, S("filename"), 0, nullptr), 0);
    EXPECT_EQ(doc->filename, _kvd_sym_nothing);
    void *t = text("hello");
    EXPECT_EQ(object_attr_getlong(t, S("length")), 5);
    EXPECT_EQ(object_attr_getsym(t, S("nodename")), S("text"));
    kvd_object_free(t);
}

TEST_F(Xml, FreeingTheDocumentFreesEveryNodeOnce) {
    FreeCounter fc;
    std::vector<void *> nodes;
    void *root = child(doc, "root");
    nodes.push_back(root);
    for (int i = 0; i < 3; i++) {
        void *e = child(root, "e");
        zav_atom v = L(i);
        kvd_xml_element_setattribute(e, S("k"), 1, &v);
        void *t = text("t");
        kvd_xml_node_appendchild(e, t);
        // Attribute nodes are in no child list, so each is looked up by name to be watched too. In
        // the end there are eleven nodes: root, three for each of the three rounds, and doc.
        nodes.insert(nodes.end(), {e, t, kvd_xml_element_getattributenode(e, S("k"))});
    }
    nodes.push_back(doc);
    for (void *n : nodes) fc.watch(n);
    kvd_object_free(doc);
    // Cleared so that the fixture's pointer does not go on naming a freed document.
    doc = nullptr;
    for (void *n : nodes) EXPECT_EQ(fc.frees(n), 1);
}

// Recursion would take a stack frame per level and overflow at this depth, so the search and the
// free must follow the links in a loop.
TEST_F(Xml, DeepTreesFreeAndSearchWithoutRecursion) {
    // Built from the leaf up, so that no edit walks a long way to the root.
    void *n = el("leaf");
    for (int i = 0; i < 200000; i++) {
        void *parent = el(i % 2 ? "odd" : "even");
        ASSERT_EQ(kvd_xml_node_appendchild(parent, n), 0);
        n = parent;
    }
    // From here on freeing doc has to take down the whole chain, the leaf and the 200000 elements
    // above it.
    ASSERT_EQ(kvd_xml_node_appendchild(doc, n), 0);
    kvd_linklist *l = kvd_xml_document_getelementsbytagname(doc, S("odd"));
    ASSERT_NE(l, nullptr);
    // i runs from 0 to 199999, and half of those numbers are odd.
    EXPECT_EQ(linklist_getsize(l), 100000);
    kvd_linklist_chuck(l);
}

// Both threads append to the same parent. Without a lock around the edit, two appends could read
// the same lastchild and one node would be lost, so the count would fall short of 20000 or the
// links would disagree.
TEST_F(Xml, TwoThreadsAppendingKeepConsistentLinks) {
    void *root = child(doc, "root");
    constexpr int kEach = 10000;
    auto work = [&] {
        for (int i = 0; i < kEach; i++) kvd_xml_node_appendchild(root, el("c"));
    };
    std::thread t1(work), t2(work);
    t1.join();
    t2.join();
    EXPECT_EQ(children(root).size(), size_t(2 * kEach));
    expect_links(root);
}

}  // namespace
