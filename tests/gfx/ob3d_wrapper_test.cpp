// The host side of 3D-object boxes, on a wrapped 3D box class of our own in a patch.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstring>
#include <ostream>
#include <string>
#include <vector>

#include "kvd_anim.h"
#include "kvd_attr.h"
#include "kvd_ob3d.h"
#include "kvd_object.h"
#include "kvd_startup.h"
#include "kvd_symbols.h"
#include "kvd_zav.h"
#include "kvd_zav_wrap.h"
#include "support/console.h"

namespace {

// The library object of a 3D box, as the engine's objects are: the name of its transform node
// ("anim"), its own name, the two attributes of the inlet rule, and a "draw" method that counts.
struct Inner3d {
    // The header stays first because the pointer from kvd_object_alloc is cast straight to
    // Inner3d, so both must share one address.
    kvd_object_header ob;
    zav_symbol *anim, *name;
    int64_t automatic, matrixoutput;
    long draws;
    kvd_anim_node *node;
};

// Declared ahead because inner_new allocates from the class while the class is built with
// inner_new as its constructor.
void *inner_class();

// Makes the object together with a transform node it owns. The node's own "name" attribute is
// copied into anim, and that name is the link the focus tests depend on: the box knows the inner
// object, whose anim names the node.
void *inner_new() {
    auto *x = static_cast<Inner3d *>(kvd_object_alloc(inner_class()));
    if (!x) return nullptr;
    x->automatic = 1;
    x->node = static_cast<kvd_anim_node *>(kvd_object_new(gensym("kvd_anim_node")));
    kvd_object_method(x->node, gensym("set_type"), gensym("kvd_gl_gridshape"));
    x->anim = kvd_attr_getsym(x->node, gensym("name"));
    x->name = gensym("");
    return x;
}

// Releases the node made in inner_new. The memory of x itself is not freed here.
void *inner_free(Inner3d *x) {
    kvd_object_free(x->node);
    return nullptr;
}

void *inner_draw(Inner3d *x, zav_symbol *, long, zav_atom *) {
    x->draws++;
    return nullptr;
}

// The static initialiser runs on the first call and later calls return the same class, so the name
// is registered once. initialize() comes first because the class calls after it need a started
// library.
void *inner_class() {
    static void *c = [] {
        initialize();
        void *k = kvd_class_new("animtest_ob3d_inner", ZAV_METHOD(inner_new), ZAV_METHOD(inner_free),
                                long(sizeof(Inner3d)), A_CANT, 0);
        // Ties a named attribute to the byte offset of a field, so a write to "anim" through the
        // attribute interface changes Inner3d::anim itself. The type must suit the field: "symbol"
        // for the symbol pointers, "long" for the int64_t ones.
        auto attr = [&](const char *n, const char *type, size_t at) {
            kvd_class_addattr(k, kvd_attr_offset_new(n, gensym(type), 0, nullptr, nullptr, long(at)));
        };
        attr("anim", "symbol", offsetof(Inner3d, anim));
        attr("name", "symbol", offsetof(Inner3d, name));
        attr("automatic", "long", offsetof(Inner3d, automatic));
        attr("matrixoutput", "long", offsetof(Inner3d, matrixoutput));
        // A_GIMME matches the symbol, count and atoms in the signature of inner_draw; the two have
        // to change together.
        kvd_class_addmethod(k, KVD_METHOD(inner_draw), "draw", A_GIMME, 0);
        kvd_class_register(k);
        return k;
    }();
    return c;
}

// The 3D box: a class-style host box wrapping the inner object, with a dumpout.
struct Box3d {
    zav_object ob;
    // Found through its byte offset, which box_class hands to zav_kvd_class_obex_setup.
    zav_kvd_obex *obex;
};

zav_class *box_class();

// Builds the box around a new inner object, which the box then owns through its obex. A failed
// inner object is not caught here but by the fixture, which asserts that the slot is filled.
void *box_new(zav_symbol *, long, zav_atom *) {
    void *b = zav_kvd_object_alloc(box_class(), gensym("animtest_ob3d_inner"));
    if (!b) return nullptr;
    zav_kvd_obex_kvdob_set(b, kvd_object_new(gensym("animtest_ob3d_inner")));
    zav_kvd_obex_dumpout_set(b, outlet_new(b, nullptr));
    return b;
}

void *box_free(Box3d *x) {
    // The inner pointer is read before the obex is freed, since the obex is what holds it. It is
    // null after drop_inner, hence the test before freeing.
    void *inner = zav_kvd_obex_kvdob_get(x);
    zav_kvd_obex_free(x);
    if (inner) kvd_object_free(inner);
    return nullptr;
}

zav_class *box_class() {
    static zav_class *c = [] {
        zav_class *k = class_new("animtest_ob3d", ZAV_METHOD(box_new), ZAV_METHOD(box_free), long(sizeof(Box3d)),
                                 nullptr, A_GIMME, 0);
        zav_kvd_class_obex_setup(k, long(offsetof(Box3d, obex)));
        // This stands before zav_kvd_class_ob3d_wrap, so "inletinfo" lands ahead of "notify" in
        // the message list and stays out of the list that methods_from_notify returns. Calling
        // inner_class() here also registers the inner class before box_new asks for it by name.
        zav_kvd_class_wrap_ob3d_inletinfo(k, inner_class(), 0);
        zav_kvd_class_ob3d_wrap(k);
        class_register(gensym("box"), k);
        return k;
    }();
    return c;
}

// A box class set up the older way: the four methods and nothing else of the binding layer.
zav_class *g_old_class = nullptr;

// Hands back a bare instance with no obex and no inner object, which is what the inlet test needs
// for a box that has no attributes to consult.
void *old_new(zav_symbol *, long, zav_atom *) { return newobject(g_old_class); }

zav_class *old_class() {
    // The class is set up on the first call and reused afterwards. zav_ob3d_setup() takes no class
    // argument, so it has to follow setup() directly: its methods are expected on the class just
    // made.
    if (!g_old_class) {
        setup(&g_old_class, "animtest_ob3d_old", ZAV_METHOD(old_new), nullptr, long(sizeof(zav_object)), nullptr,
              A_GIMME, 0);
        zav_ob3d_setup();
    }
    return g_old_class;
}

// One message of a class, reduced to what the tests compare. The defaulted == lets EXPECT_EQ
// compare whole vectors, order included.
struct Method {
    std::string name;
    long first_type;
    bool operator==(const Method &) const = default;
};

// The class's messages from "notify" on, in the order they were added.
std::vector<Method> methods_from_notify(zav_class *c) {
    std::vector<Method> out;
    // Works as a latch: once "notify" is met, it and all later messages are kept. The list ends at
    // the entry with a null m_sym. A message without arguments has 0 as its first type, as "bang"
    // does.
    bool seen = false;
    for (zav_messlist *m = class_messlist(c); m->m_sym; m++) {
        seen = seen || m->m_sym == gensym("notify");
        if (seen) out.push_back({m->m_sym->s_name, long(m->m_type[0])});
    }
    return out;
}

// Lets a failed comparison print readable entries, such as bang/0, instead of raw bytes.
void PrintTo(const Method &m, std::ostream *os) { *os << m.name << "/" << m.first_type; }

// A sender of notifications: it counts "ob3d_chunk_notify".
struct Sender {
    zav_object ob;
    long chunk_notes;
};

void *sender_chunk_notify(Sender *s) {
    s->chunk_notes++;
    return nullptr;
}

// The class is built once and each call allocates a new sender, which the caller frees with
// object_free. The tests expect a count of 1 after one note without setting chunk_notes, so they
// rely on object_alloc returning cleared memory.
Sender *make_sender() {
    static zav_class *c = [] {
        zav_class *k = class_new("animtest_sender", nullptr, nullptr, long(sizeof(Sender)), nullptr, A_CANT, 0);
        class_addmethod(k, ZAV_METHOD(sender_chunk_notify), "ob3d_chunk_notify", A_CANT, 0);
        class_register(gensym("nobox"), k);
        return k;
    }();
    return static_cast<Sender *>(object_alloc(c));
}

// Each test gets a patcher holding one wrapped box. The patcher owns the box and the box owns the
// inner object, so TearDown frees the patcher alone.
class Ob3dBox : public ::testing::Test {
  protected:
    void SetUp() override {
        initialize();
        // Registers the class before zav_patcher_newbox looks it up by name.
        box_class();
        patcher = zav_patcher_new();
        box = zav_patcher_newbox(patcher, nullptr, "animtest_ob3d");
        ASSERT_NE(box, nullptr);
        inner = static_cast<Inner3d *>(zav_kvd_obex_kvdob_get(box));
        ASSERT_NE(inner, nullptr);
        ASSERT_NE(inner->node, nullptr);
    }
    void TearDown() override { object_free(patcher); }
    // The box keeps no inner object.
    void drop_inner() {
        // The slot is cleared before the object is freed, so that box_free later finds null and
        // does not free it a second time.
        zav_kvd_obex_kvdob_set(box, nullptr);
        kvd_object_free(inner);
        inner = nullptr;
    }
    char inletinfo(void *b, long inlet) {
        // Starts at 7, which is neither answer, so a handler that writes nothing shows up as a
        // failure.
        char flag = 7;
        object_method(b, gensym("inletinfo"), nullptr, reinterpret_cast<void *>(inlet), &flag);
        return flag;
    }
    zav_patcher *patcher = nullptr;
    void *box = nullptr;
    Inner3d *inner = nullptr;
};

// ---- class set-up ----

TEST_F(Ob3dBox, ClassWrapAddsTheFourMethodsThenTheProbes) {
    const std::vector<Method> expected = {
        {"notify", A_CANT},
        {"bang", 0},  // takes nothing
        {"attrui_focusgained", A_CANT},
        {"attrui_focuslost", A_CANT},
        {"kvd_matrix_startprobe", A_CANT},
        {"kvd_matrix_probevalue", A_CANT},
        {"kvd_matrix_endprobe", A_CANT},
        {"kvd_gl_texture_startprobe", A_CANT},
        {"kvd_gl_texture_probevalue", A_CANT},
        {"kvd_gl_texture_endprobe", A_CANT},
    };
    EXPECT_EQ(methods_from_notify(box_class()), expected);
    // Checked apart from the list because "inletinfo" was added before "notify".
    EXPECT_EQ(class_method(box_class(), gensym("inletinfo")), KVD_METHOD(zav_kvd_gl_inletinfo));
    EXPECT_EQ(zav_kvd_class_ob3d_wrap(nullptr), KVD_ERR_INVALID_PTR);
}

TEST_F(Ob3dBox, OldStyleSetUpAddsTheFourMethodsAndNoProbes) {
    const std::vector<Method> expected = {
        {"notify", A_CANT}, {"bang", 0}, {"attrui_focusgained", A_CANT}, {"attrui_focuslost", A_CANT}};
    EXPECT_EQ(methods_from_notify(old_class()), expected);
}

// ---- notify and bang ----

TEST_F(Ob3dBox, ADrawChunkNoteIsAnsweredToItsSender) {
    Sender *s = make_sender();
    zav_ob3d_notify(box, gensym("x"), _kvd_sym_draw_chunk, s);
    EXPECT_EQ(s->chunk_notes, 1);
    // Neither a different message nor a missing sender may add to the count, so it is still 1
    // after these two calls.
    zav_ob3d_notify(box, gensym("x"), gensym("modified"), s);
    zav_ob3d_notify(box, gensym("x"), _kvd_sym_draw_chunk, nullptr);
    EXPECT_EQ(s->chunk_notes, 1);
    object_method(box, gensym("notify"), gensym("x"), _kvd_sym_draw_chunk, s);  // the box's own message
    EXPECT_EQ(s->chunk_notes, 2);
    object_free(s);
}

TEST_F(Ob3dBox, BangDrawsTheBox) {
    // The first draw arrives as a message to the box and the second by a direct call, and each
    // adds one to the inner object's count.
    zav_box_send(box, 0, "bang");
    EXPECT_EQ(inner->draws, 1);
    zav_ob3d_bang(box);
    EXPECT_EQ(inner->draws, 2);
    EXPECT_EQ(zav_ob3d_bang(nullptr), nullptr);
}

// ---- focus ----

TEST_F(Ob3dBox, FocusReachesTheNodeOfTheInnerObject) {
    kvd_anim_node *n = inner->node;
    // "color" is not a transform attribute, so the node's focus stays at nothing; "rotate" is one,
    // so it is recorded. Losing the focus puts nothing back.
    zav_ob3d_attrui_focusgained(box, gensym("color"));
    EXPECT_EQ(n->focus_attr, _kvd_sym_nothing);
    zav_ob3d_attrui_focusgained(box, gensym("rotate"));
    EXPECT_EQ(n->focus_attr, gensym("rotate"));
    zav_ob3d_attrui_focuslost(box, gensym("rotate"));
    EXPECT_EQ(n->focus_attr, _kvd_sym_nothing);
    // The same change of focus with the message name given as an argument, so one function can
    // serve both gain and loss.
    zav_ob3d_anim_focuschanged(box, gensym("attrui_focusgained"), gensym("scale"));
    EXPECT_EQ(n->focus_attr, gensym("scale"));
    // As the host delivers them: through the box's own messages.
    object_method(box, gensym("attrui_focuslost"), gensym("scale"));
    EXPECT_EQ(n->focus_attr, _kvd_sym_nothing);
}

// Nothing happens for a name that holds no node: empty, unbound, the settings object, or the
// engine's lookup function.
TEST_F(Ob3dBox, FocusIgnoresNamesThatHoldNoNode) {
    for (const char *anim : {"", "ob3d_nobody", "kvd", "gl2status_gl_function"}) {
        SCOPED_TRACE(anim);
        kvdsupport::ConsoleTexts console;
        // Changes the name alone. inner->node still points at the real node, which is how the last
        // check can show that it was not touched.
        kvd_attr_setsym(inner, gensym("anim"), gensym(anim));
        zav_ob3d_attrui_focusgained(box, gensym("rotate"));
        zav_ob3d_attrui_focuslost(box, gensym("rotate"));
        EXPECT_TRUE(console.lines().empty());
        EXPECT_EQ(inner->node->focus_attr, _kvd_sym_nothing);
    }
}

TEST_F(Ob3dBox, FocusWithoutAnInnerObjectDoesNothing) {
    drop_inner();
    kvdsupport::ConsoleTexts console;
    zav_ob3d_attrui_focusgained(box, gensym("rotate"));
    zav_ob3d_attrui_focusgained(nullptr, gensym("rotate"));
    zav_ob3d_anim_focuschanged(box, nullptr, nullptr);
    EXPECT_TRUE(console.lines().empty());
}

// ---- the inlet rule ----

// Every inlet is hot only while the box draws on demand and sends its geometry as a matrix.
TEST_F(Ob3dBox, InletsAreHotOnlyWhenDrawnOnDemandWithMatrixOutput) {
    // A flag of 1 means cold and 0 means hot. Only the last two rows are hot, and the 5 shows that
    // a non-zero matrixoutput other than 1 also counts as on.
    struct {
        const char *automatic, *matrixoutput;
        char flag;
    } cases[] = {
        {"automatic 1", "matrixoutput 0", 1},
        {"automatic 1", "matrixoutput 1", 1},
        {"automatic 0", "matrixoutput 0", 1},
        {"automatic 0", "matrixoutput 1", 0},
        {"automatic 0", "matrixoutput 5", 0},
    };
    for (auto &c : cases) {
        // Both attributes are sent for each row, so no row depends on what the one before left
        // behind.
        zav_box_send(box, 0, c.automatic);
        zav_box_send(box, 0, c.matrixoutput);
        for (long inlet : {0L, 3L}) EXPECT_EQ(inletinfo(box, inlet), c.flag) << c.automatic << ", " << c.matrixoutput << ", inlet " << inlet;
    }
}

TEST_F(Ob3dBox, InletsWithoutTheAttributesAreCold) {
    // Called for its side effect: the class must exist before a box of that name can be made.
    old_class();
    void *old = zav_patcher_newbox(patcher, nullptr, "animtest_ob3d_old");
    ASSERT_NE(old, nullptr);
    char flag = 7;
    zav_kvd_gl_inletinfo(old, nullptr, 0, &flag);
    EXPECT_EQ(flag, 1);
    // With the inner object gone there is nothing to read the two attributes from, and the answer
    // falls back to 1 for the first inlet and a later one alike.
    drop_inner();
    for (long inlet : {0L, 3L}) EXPECT_EQ(inletinfo(box, inlet), 1) << inlet;
    zav_kvd_gl_inletinfo(box, nullptr, 0, nullptr);  // nowhere to write: nothing happens
}

// ---- attach and detach ----

TEST_F(Ob3dBox, DetachingWithoutAnInnerObjectDetachesNothing) {
    drop_inner();
    Sender *s = make_sender();
    kvd_object_register(s, gensym("ob3d_shown"));
    kvd_object_attach(gensym("ob3d_shown"), box);
    // The name to detach from comes from the inner object. Without one the call still answers no
    // error, but the attachment stays.
    EXPECT_EQ(zav_kvd_ob3d_detach(box), KVD_ERR_NONE);
    // The box is still attached, so it receives the note and answers the sender, which raises the
    // count to 1.
    kvd_object_notify(s, _kvd_sym_draw_chunk, nullptr);
    EXPECT_EQ(s->chunk_notes, 1);
    object_free(s);
}

TEST_F(Ob3dBox, DetachingLeavesTheNameOfTheInnerObject) {
    // Gives the inner object the name the sender is registered under, so that detaching can find
    // what to leave. The count goes to 1 while attached and stays there after the second note.
    kvd_attr_setsym(inner, gensym("name"), gensym("ob3d_named"));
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

// The 7 is a marker: seeing it again in the test shows that the method's result is passed back
// unchanged.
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
    // This value is compared and never dereferenced, so it need not be a real address.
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
        // Filling the buffer with '#' makes untouched bytes visible. For "dumpout" the letters
        // take 0 to 6, the zero takes 7, and 8 must still be '#'.
        std::memset(text, '#', sizeof text);
        EXPECT_EQ(zav_kvd_ob3d_assist(box, nullptr, c.kind, c.index, text), c.result) << c.kind << c.index;
        if (c.text) {
            EXPECT_STREQ(text, c.text);
            EXPECT_EQ(text[std::strlen(c.text) + 1], '#');  // the zero and nothing after it
        } else {
            EXPECT_EQ(text[0], '#');
        }
    }
    // The text has 26 letters, so with its zero it needs 27 bytes of the caller's buffer.
    EXPECT_EQ(std::strlen("messages to this 3d object") + 1, 27u);
    EXPECT_EQ(zav_kvd_ob3d_assist(box, nullptr, 1, 0, nullptr), KVD_ERR_GENERIC);
    char text[64] = "";
    EXPECT_EQ(zav_kvd_ob3d_assist(nullptr, nullptr, 1, 0, text), KVD_ERR_GENERIC);
    EXPECT_STREQ(text, "");
}

TEST_F(Ob3dBox, AMaterialDragTakesTheBox) {
    zav_drag *material = zav_drag_new(gensym("material")), *file = zav_drag_new(gensym("file"));
    EXPECT_EQ(zav_kvd_ob3d_acceptsdrag(box, material, nullptr), 1);
    // Asserted rather than expected, because the next call reads entry 0.
    ASSERT_EQ(zav_drag_added_count(material), 1);
    void *added = nullptr;
    zav_symbol *msg = nullptr;
    zav_drag_added(material, 0, &added, &msg);
    EXPECT_EQ(added, box);
    EXPECT_EQ(msg, gensym("import_material"));
    // A refused drag must also leave the drag's list empty, not just answer 0.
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
    // Left unset because only its address is stored and compared.
    int o;
    zav_kvd_ob3d_seterrorob(&o);
    EXPECT_EQ(zav_kvd_ob3d_geterrorob(), &o);
    // Puts the slot back to null; otherwise it would keep the address of a local that ends with
    // this test, and the first check would fail on a repeat in the same process.
    zav_kvd_ob3d_seterrorob(nullptr);
}

}  // namespace
