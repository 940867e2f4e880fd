// The host side of 3D-object boxes: the shared box methods (in either class set-up),
// attribute-editor focus passed to the transform node, attaching and detaching, assistance
// texts, material drags, and the one library-wide error-object slot.
#include <atomic>
#include <cstring>

#include "kvd_attr.h"
#include "kvd_error.h"
#include "kvd_ob3d.h"
#include "kvd_object.h"
#include "kvd_zav.h"
#include "kvd_zav_mop.h"
#include "spatial/anim_node_ops.h"

using namespace kvd::spatial;

namespace {

// Written and read from any host thread.
std::atomic<void *> g_errorob{nullptr};

// The node named by the inner object's "anim", when that name holds a live node.
kvd_anim_node *node_of_box(void *box) {
    // The name is read afresh on each call, so a changed "anim" takes effect with the next
    // message.
    void *inner = zav_kvd_obex_kvdob_get(box);
    return inner ? bound_node(kvd_attr_getsym(inner, _kvd_sym_anim)) : nullptr;
}

// The four shared messages in the order both set-ups add them; type 0: no arguments.
struct BoxMethod {
    const char *name;
    zav_method fn;
    long type;
};
const BoxMethod kBoxMethods[] = {
    {"notify", KVD_METHOD(zav_ob3d_notify), A_CANT},
    {"bang", KVD_METHOD(zav_ob3d_bang), 0},
    {"attrui_focusgained", KVD_METHOD(zav_ob3d_attrui_focusgained), A_CANT},
    {"attrui_focuslost", KVD_METHOD(zav_ob3d_attrui_focuslost), A_CANT},
};

}  // namespace

kvd_err zav_ob3d_setup(void) {
    // Stops at the first message that fails to register and returns its error; those before it
    // stay added.
    for (const BoxMethod &m : kBoxMethods)
        if (kvd_err e = kvd_err_from_zav_err(addmess(m.fn, m.name, m.type, 0))) return e;
    return KVD_ERR_NONE;
}

kvd_err zav_kvd_class_ob3d_wrap(zav_class *c) {
    for (const BoxMethod &m : kBoxMethods)
        if (kvd_err e = kvd_err_from_zav_err(class_addmethod(c, m.fn, m.name, m.type, 0))) return e;
    // Reached only once all four messages are in; its error becomes the result of the whole
    // set-up.
    return zav_kvd_mop_setup_probing(c);
}

void *zav_ob3d_notify(void *, zav_symbol *, zav_symbol *msg, void *sender) {
    // The box plays no part here: the sender itself is told ob3d_chunk_notify. Other messages, or
    // a null sender, are dropped.
    if (msg == _kvd_sym_draw_chunk && sender) kvd_object_method(sender, _kvd_sym_ob3d_chunk_notify);
    return nullptr;
}

void *zav_ob3d_bang(void *box) { return box ? typedmess(box, _kvd_sym_draw, 0, nullptr) : nullptr; }

void *zav_ob3d_anim_focuschanged(void *box, zav_symbol *msg, void *arg) {
    if (!box || !msg) return nullptr;
    // The node gets msg with arg as its one argument, which both callers below fill with the
    // attribute's name. A box without a live node drops the change silently.
    if (kvd_anim_node *node = node_of_box(box)) kvd_object_method(node, msg, arg);
    return nullptr;
}

void *zav_ob3d_attrui_focusgained(void *box, zav_symbol *attr) {
    return zav_ob3d_anim_focuschanged(box, _kvd_sym_attrui_focusgained, attr);
}

void *zav_ob3d_attrui_focuslost(void *box, zav_symbol *attr) {
    return zav_ob3d_anim_focuschanged(box, _kvd_sym_attrui_focuslost, attr);
}

void *zav_kvd_ob3d_attach(void *box, void *ob3d, void *arg) {
    return ob3d ? kvd_object_method(ob3d, _kvd_sym_ob3d_attach, box, arg) : nullptr;
}

kvd_err zav_kvd_ob3d_detach(void *box) {
    void *inner = zav_kvd_obex_kvdob_get(box);
    // Without an inner object there is no name to detach from, and that counts as success.
    if (!inner) return KVD_ERR_NONE;
    return kvd_object_detach(kvd_attr_getsym(inner, _kvd_sym_name), box);
}

kvd_err zav_kvd_ob3d_assist(void *box, void *, long kind, long index, char *text) {
    const char *answer = nullptr;
    // Kind 1 describes an inlet, any other kind an outlet. An index without a text leaves answer
    // null and ends in the error below.
    if (kind == 1)
        answer = index == 0 ? "messages to this 3d object" : nullptr;
    else
        answer = index == 0 ? "matrix output if enabled" : index == 1 ? "dumpout" : nullptr;
    if (!box || !text || !answer) return KVD_ERR_GENERIC;
    // The terminator is copied too, so text must have room for the longest answer: 26 characters
    // and the zero, 27 bytes. On an error text is not written.
    std::memcpy(text, answer, std::strlen(answer) + 1);
    return KVD_ERR_NONE;
}

long zav_kvd_ob3d_acceptsdrag(void *box, void *drag, void *) {
    auto *d = static_cast<zav_drag *>(drag);
    // A drag without the material role is refused before the box is added to it, so an answer of 0
    // leaves the drag's list as it was.
    if (!box || !d || !jdrag_matchdragrole(d, _kvd_sym_material, 0)) return 0;
    jdrag_object_add(d, box, _kvd_sym_import_material);
    return 1;
}

long attristransformattr(zav_symbol *name) {
    // Symbols are compared by address, so name must be an interned symbol, not a copy of its text.
    return name && (name == _kvd_sym_position || name == _kvd_sym_scale || name == _kvd_sym_quat ||
                    name == _kvd_sym_rotate || name == _kvd_sym_rotatexyz)
               ? 1
               : 0;
}

// The release store pairs with the acquire load below: a thread that reads the pointer also sees
// what was written to the object before it was stored. Only the pointer is kept, so the object
// must outlive its stay in the slot.
void zav_kvd_ob3d_seterrorob(void *o) { g_errorob.store(o, std::memory_order_release); }

void *zav_kvd_ob3d_geterrorob(void) { return g_errorob.load(std::memory_order_acquire); }
