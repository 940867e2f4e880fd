// The host side of 3D-object boxes, on a box class of our own set up the older way, in a patch.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "kvd_anim.h"
#include "kvd_attr.h"
#include "kvd_ob3d.h"
#include "kvd_object.h"
#include "kvd_startup.h"
#include "kvd_symbols.h"
#include "kvd_zav.h"
#include "support/console.h"

namespace {

// A 3D box: it counts its "draw" messages.
struct Box3d {
    zav_object ob;
    long draws;
};

zav_class *g_box_class = nullptr;

void *box_new(zav_symbol *, long, zav_atom *) { return newobject(g_box_class); }
void *box_draw(Box3d *x, zav_symbol *, long, zav_atom *) {
    x->draws++;
    return nullptr;
}

zav_class *box_class() {
    if (!g_box_class) {
        setup(&g_box_class, "animtest_ob3d", ZAV_METHOD(box_new), nullptr, long(sizeof(Box3d)), nullptr,
              A_GIMME, 0);
        zav_ob3d_setup();
        addmess(ZAV_METHOD(box_draw), "draw", A_GIMME, 0);
    }
    return g_box_class;
}

// A sender of notifications: it counts "ob3d_chunk_notify".
struct Sender {
    zav_object ob;
    long chunk_notes;
};

void *sender_chunk_notify(Sender *s) {
    s->chunk_notes++;
    return nullptr;
}

Sender *make_sender() {
    static zav_class *c = [] {
        zav_class *k = class_new("animtest_sender", nullptr, nullptr, long(sizeof(Sender)), nullptr, A_CANT, 0);
        class_addmethod(k, ZAV_METHOD(sender_chunk_notify), "ob3d_chunk_notify", A_CANT, 0);
        class_register(gensym("nobox"), k);
        return k;
    }();
    return static_cast<Sender *>(object_alloc(c));
}

class Ob3dBox : public ::testing::Test {
  protected:
    void SetUp() override {
        initialize();
        box_class();
        patcher = zav_patcher_new();
        box = static_cast<Box3d *>(zav_patcher_newbox(patcher, nullptr, "animtest_ob3d"));
        ASSERT_NE(box, nullptr);
    }
    void TearDown() override {
        object_free(patcher);
        if (inner) object_free(inner);
        if (node) kvd_object_free(node);
    }
    // An inner object with "anim" and "name", as the library object of a 3D box has; false when
    // the box records of the host binding layer take no inner object for this box class.
    bool give_inner(const char *anim, const char *name = "ob3d_inner") {
        static zav_class *c = [] {
            zav_class *k = class_new("animtest_inner", nullptr, nullptr, long(sizeof(zav_object)), nullptr, A_CANT, 0);
            class_register(gensym("nobox"), k);
            return k;
        }();
        inner = object_alloc(c);
        object_addattr_parse(inner, "anim", gensym("symbol"), 0, anim);
        object_addattr_parse(inner, "name", gensym("symbol"), 0, name);
        zav_kvd_obex_kvdob_set(box, inner);
        return zav_kvd_obex_kvdob_get(box) == inner;
    }
    kvd_anim_node *make_node(const char *name) {
        node = static_cast<kvd_anim_node *>(kvd_object_new(gensym("kvd_anim_node")));
        kvd_attr_setsym(node, gensym("name"), gensym(name));
        kvd_object_method(node, gensym("set_type"), gensym("kvd_gl_gridshape"));
        return node;
    }
    zav_patcher *patcher = nullptr;
    Box3d *box = nullptr;
    void *inner = nullptr;
    kvd_anim_node *node = nullptr;
};

#define REQUIRE_INNER(...)                                                                   \
    do {                                                                                     \
        if (!give_inner(__VA_ARGS__)) GTEST_SKIP() << "inner objects need the wrapped box class"; \
    } while (0)

// ---- class set-up ----

TEST_F(Ob3dBox, OldStyleSetUpAddsTheFourMethodsAndNoProbes) {
    std::vector<std::string> names;
    std::vector<int> first_types;
    for (zav_messlist *m = class_messlist(box_class()); m->m_sym; m++) {
        names.push_back(m->m_sym->s_name);
        first_types.push_back(m->m_type[0]);
    }
    // After what the host's set-up itself adds.
    const std::vector<std::string> four = {"notify", "bang", "attrui_focusgained", "attrui_focuslost"};
    const size_t at = size_t(std::find(names.begin(), names.end(), "notify") - names.begin());
    ASSERT_LE(at + 4, names.size());
    EXPECT_EQ(std::vector<std::string>(names.begin() + long(at), names.begin() + long(at) + 4), four);
    EXPECT_EQ(first_types[at], A_CANT);
    EXPECT_EQ(first_types[at + 1], 0);  // "bang" takes nothing
    EXPECT_EQ(first_types[at + 2], A_CANT);
    EXPECT_EQ(first_types[at + 3], A_CANT);
    for (auto &n : names) EXPECT_EQ(n.find("probe"), std::string::npos) << n;
}

// ---- notify and bang ----

TEST_F(Ob3dBox, ADrawChunkNoteIsAnsweredToItsSender) {
    Sender *s = make_sender();
    zav_ob3d_notify(box, gensym("x"), _kvd_sym_draw_chunk, s);
    EXPECT_EQ(s->chunk_notes, 1);
    zav_ob3d_notify(box, gensym("x"), gensym("modified"), s);
    zav_ob3d_notify(box, gensym("x"), _kvd_sym_draw_chunk, nullptr);
    EXPECT_EQ(s->chunk_notes, 1);
    object_free(s);
}

TEST_F(Ob3dBox, BangDrawsTheBox) {
    zav_box_send(box, 0, "bang");
    EXPECT_EQ(box->draws, 1);
    zav_ob3d_bang(box);
    EXPECT_EQ(box->draws, 2);
    EXPECT_EQ(zav_ob3d_bang(nullptr), nullptr);
}

// ---- focus ----

TEST_F(Ob3dBox, FocusReachesTheNodeOfTheInnerObject) {
    REQUIRE_INNER("ob3d_node");
    kvd_anim_node *n = make_node("ob3d_node");
    zav_ob3d_attrui_focusgained(box, gensym("color"));
    EXPECT_EQ(n->focus_attr, _kvd_sym_nothing);
    zav_ob3d_attrui_focusgained(box, gensym("rotate"));
    EXPECT_EQ(n->focus_attr, gensym("rotate"));
    zav_ob3d_attrui_focuslost(box, gensym("rotate"));
    EXPECT_EQ(n->focus_attr, _kvd_sym_nothing);
    zav_ob3d_anim_focuschanged(box, gensym("attrui_focusgained"), gensym("scale"));
    EXPECT_EQ(n->focus_attr, gensym("scale"));
}

// Nothing happens for a name that holds no node: empty, unbound, the settings object, or the
// engine's lookup function.
TEST_F(Ob3dBox, FocusIgnoresNamesThatHoldNoNode) {
    for (const char *anim : {"", "ob3d_nobody", "kvd", "gl2status_gl_function"}) {
        SCOPED_TRACE(anim);
        kvdsupport::ConsoleTexts console;
        if (inner) object_free(inner);
        REQUIRE_INNER(anim);
        zav_ob3d_attrui_focusgained(box, gensym("rotate"));
        zav_ob3d_attrui_focuslost(box, gensym("rotate"));
        EXPECT_TRUE(console.lines().empty());
    }
}

TEST_F(Ob3dBox, FocusWithoutAnInnerObjectDoesNothing) {
    kvdsupport::ConsoleTexts console;
    zav_ob3d_attrui_focusgained(box, gensym("rotate"));
    zav_ob3d_attrui_focusgained(nullptr, gensym("rotate"));
    zav_ob3d_anim_focuschanged(box, nullptr, nullptr);
    EXPECT_TRUE(console.lines().empty());
}

// ---- attach and detach ----

TEST_F(Ob3dBox, DetachingWithoutAnInnerObjectDetachesNothing) {
    Sender *s = make_sender();
    kvd_object_register(s, gensym("ob3d_shown"));
    kvd_object_attach(gensym("ob3d_shown"), box);
    EXPECT_EQ(zav_kvd_ob3d_detach(box), KVD_ERR_NONE);
    kvd_object_notify(s, _kvd_sym_draw_chunk, nullptr);
    EXPECT_EQ(s->chunk_notes, 1);
    object_free(s);
}

TEST_F(Ob3dBox, DetachingLeavesTheNameOfTheInnerObject) {
    REQUIRE_INNER("", "ob3d_named");
    Sender *s = make_sender();
    kvd_object_register(s, gensym("ob3d_named"));
    kvd_object_attach(gensym("ob3d_named"), box);
    kvd_object_notify(s, _kvd_sym_draw_chunk, nullptr);
    EXPECT_EQ(s->chunk_notes, 1);
    EXPECT_EQ(zav_kvd_ob3d_detach(box), KVD_ERR_NONE);
    kvd_object_notify(s, _kvd_sym_draw_chunk, nullptr);
    EXPECT_EQ(s->chunk_notes, 1);
    object_free(s);
}

struct Attached {
    zav_object ob;
    void *box, *arg;
};

void *attached_attach(Attached *a, void *box, void *arg) {
    a->box = box;
    a->arg = arg;
    return reinterpret_cast<void *>(uintptr_t(7));
}

TEST_F(Ob3dBox, AttachHandsTheBoxToThe3dObject) {
    static zav_class *c = [] {
        zav_class *k = class_new("animtest_attached", nullptr, nullptr, long(sizeof(Attached)), nullptr, A_CANT, 0);
        class_addmethod(k, ZAV_METHOD(attached_attach), "ob3d_attach", A_CANT, 0);
        class_register(gensym("nobox"), k);
        return k;
    }();
    auto *a = static_cast<Attached *>(object_alloc(c));
    void *arg = reinterpret_cast<void *>(uintptr_t(0x51));
    EXPECT_EQ(zav_kvd_ob3d_attach(box, a, arg), reinterpret_cast<void *>(uintptr_t(7)));
    EXPECT_EQ(a->box, box);
    EXPECT_EQ(a->arg, arg);
    EXPECT_EQ(zav_kvd_ob3d_attach(box, nullptr, arg), nullptr);
    object_free(a);
}

// ---- assistance, drags ----

TEST_F(Ob3dBox, AssistTable) {
    struct {
        long kind, index;
        kvd_err result;
        const char *text;  // null: nothing written
    } cases[] = {
        {1, 0, KVD_ERR_NONE, "messages to this 3d object"},
        {2, 0, KVD_ERR_NONE, "matrix output if enabled"},
        {2, 1, KVD_ERR_NONE, "dumpout"},
        {1, 1, KVD_ERR_GENERIC, nullptr},
        {2, 2, KVD_ERR_GENERIC, nullptr},
    };
    for (auto &c : cases) {
        char text[64];
        std::memset(text, '#', sizeof text);
        EXPECT_EQ(zav_kvd_ob3d_assist(box, nullptr, c.kind, c.index, text), c.result) << c.kind << c.index;
        if (c.text) {
            EXPECT_STREQ(text, c.text);
            EXPECT_EQ(text[std::strlen(c.text) + 1], '#');  // the zero and nothing after it
        } else {
            EXPECT_EQ(text[0], '#');
        }
    }
    EXPECT_EQ(std::strlen("messages to this 3d object") + 1, 27u);
    EXPECT_EQ(zav_kvd_ob3d_assist(box, nullptr, 1, 0, nullptr), KVD_ERR_GENERIC);
    char text[64] = "";
    EXPECT_EQ(zav_kvd_ob3d_assist(nullptr, nullptr, 1, 0, text), KVD_ERR_GENERIC);
    EXPECT_STREQ(text, "");
}

TEST_F(Ob3dBox, AMaterialDragTakesTheBox) {
    zav_drag *material = zav_drag_new(gensym("material")), *file = zav_drag_new(gensym("file"));
    EXPECT_EQ(zav_kvd_ob3d_acceptsdrag(box, material, nullptr), 1);
    ASSERT_EQ(zav_drag_added_count(material), 1);
    void *added = nullptr;
    zav_symbol *msg = nullptr;
    zav_drag_added(material, 0, &added, &msg);
    EXPECT_EQ(added, box);
    EXPECT_EQ(msg, gensym("import_material"));
    EXPECT_EQ(zav_kvd_ob3d_acceptsdrag(box, file, nullptr), 0);
    EXPECT_EQ(zav_drag_added_count(file), 0);
    EXPECT_EQ(zav_kvd_ob3d_acceptsdrag(box, nullptr, nullptr), 0);
    EXPECT_EQ(zav_kvd_ob3d_acceptsdrag(nullptr, material, nullptr), 0);
    object_free(material);
    object_free(file);
}

// ---- the transform attributes and the error object ----

TEST(Ob3dCalls, TransformAttributes) {
    initialize();
    for (const char *n : {"position", "scale", "quat", "rotate", "rotatexyz"}) EXPECT_EQ(attristransformattr(gensym(n)), 1) << n;
    for (const char *n : {"color", "worldpos", "anim"}) EXPECT_EQ(attristransformattr(gensym(n)), 0) << n;
    EXPECT_EQ(attristransformattr(nullptr), 0);
}

TEST(Ob3dCalls, TheErrorObjectSlot) {
    EXPECT_EQ(zav_kvd_ob3d_geterrorob(), nullptr);
    int o;
    zav_kvd_ob3d_seterrorob(&o);
    EXPECT_EQ(zav_kvd_ob3d_geterrorob(), &o);
    zav_kvd_ob3d_seterrorob(nullptr);
}

}  // namespace
