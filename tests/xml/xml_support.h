// Fixtures for the XML tests: a started library with one document, node makers, and a client
// that counts the frees of the nodes it watches.
#ifndef XML_SUPPORT_H
#define XML_SUPPORT_H

#include <gtest/gtest.h>

#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "kvd_object.h"
#include "kvd_startup.h"
#include "kvd_symbols.h"
#include "kvd_xml.h"
#include "support/atoms.h"
#include "support/console.h"

namespace xmltest {

using kvdsupport::F;
using kvdsupport::L;
using kvdsupport::O;
using kvdsupport::S;
using kvdsupport::Y;

inline kvd_xml_node *R(void *n) { return &static_cast<kvd_xml_element *>(n)->node; }
inline kvd_xml_charnode *C(void *n) { return static_cast<kvd_xml_charnode *>(n); }
// A character node's data; other nodes have none (and no such field to read).
inline std::string data_of(void *n) {
    const zav_symbol *t = R(n)->nodetype;
    const bool chars = t == gensym("text") || t == gensym("comment") || t == gensym("cdata");
    return chars && C(n)->data ? std::string(C(n)->data, size_t(C(n)->length)) : "";
}

// Counts "free" notifications per watched node.
class FreeCounter {
  public:
    FreeCounter() {
        static zav_class *cls = [] {
            zav_class *c = class_new("xmltest_freecounter", nullptr, nullptr, long(sizeof(Rec)), nullptr, 0);
            class_addmethod(c, ZAV_METHOD(notify), "notify", A_CANT, 0);
            class_register(gensym("nobox"), c);
            return c;
        }();
        rec_ = static_cast<Rec *>(object_alloc(cls));
        rec_->self = this;
    }
    ~FreeCounter() { object_free(rec_); }
    void watch(void *o) { object_attach_byptr(rec_, o); }
    int frees(void *o) {
        std::lock_guard<std::mutex> g(m_);
        return counts_[o];
    }

  private:
    struct Rec {
        zav_object ob;
        FreeCounter *self;
    };
    static void *notify(Rec *r, zav_symbol *, zav_symbol *msg, void *sender, void *) {
        if (msg == gensym("free")) {
            std::lock_guard<std::mutex> g(r->self->m_);
            r->self->counts_[sender]++;
        }
        return nullptr;
    }
    Rec *rec_;
    std::mutex m_;
    std::map<void *, int> counts_;
};

// The error lines a capture holds.
inline std::vector<std::string> errors_of(kvdsupport::ConsoleCapture &console) {
    std::vector<std::string> v;
    for (auto &l : console.lines())
        if (l.kind == ZAV_POST_ERROR) v.push_back(l.text);
    return v;
}

class XmlTest : public ::testing::Test {
  protected:
    void SetUp() override {
        initialize();
        doc = kvd_xml_document_new(nullptr, 0, nullptr);
        ASSERT_NE(doc, nullptr);
    }
    void TearDown() override {
        if (doc) kvd_object_free(doc);
    }
    void *el(const char *name) { return kvd_xml_document_createelement(doc, S(name)); }
    void *text(const char *t) { return kvd_xml_document_createtextnode(doc, t); }
    // An element appended to parent.
    void *child(void *parent, const char *name) {
        void *e = el(name);
        EXPECT_EQ(kvd_xml_node_appendchild(parent, e), 0);
        return e;
    }
    std::vector<void *> children(void *n) {
        std::vector<void *> v;
        kvd_linklist *l = R(n)->childnodes;
        for (long i = 0; l && i < linklist_getsize(l); i++) v.push_back(linklist_getindex(l, i));
        return v;
    }
    // The sibling chains agree with the list both ways, and the ends with the list's.
    void expect_links(void *parent) {
        std::vector<void *> v = children(parent);
        EXPECT_EQ(R(parent)->firstchild, v.empty() ? nullptr : v.front());
        EXPECT_EQ(R(parent)->lastchild, v.empty() ? nullptr : v.back());
        for (size_t i = 0; i < v.size(); i++) {
            EXPECT_EQ(R(v[i])->previoussibling, i ? v[i - 1] : nullptr) << i;
            EXPECT_EQ(R(v[i])->nextsibling, i + 1 < v.size() ? v[i + 1] : nullptr) << i;
            EXPECT_EQ(R(v[i])->parentnode, parent) << i;
        }
    }
    kvd_xml_document *doc = nullptr;
};

}  // namespace xmltest

#endif
