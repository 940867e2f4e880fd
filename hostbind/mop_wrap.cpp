// The vocabulary of a matrix-operator box class: its messages and its host-side attributes (the
// output mode, adaptation, and the name, type, dims and plane count of each io with a matrix of
// its own), in the three styles, each piece left out by its flag bit.
#include "hostbind/mop_internal.h"

#include "kvd_attr.h"
#include "kvd_zav_attr.h"

#include <string>

using namespace kvd_zav;

namespace {

// Every attribute of the vocabulary: values live in the description or the io matrices, so the
// stored offset is never read; its get message is low-priority deferred, its set coalesced at
// the back of the queue.
constexpr long kFlags = KVD_ATTR_SET_USURP_LOW | KVD_ATTR_GET_DEFER_LOW;
// One dim attribute holds as many extents as a matrix record can, the same limit that
// zav_kvd_mop_matrix_args applies to creation arguments.
constexpr long kMaxDims = KVD_MATRIX_MAXDIMCOUNT;

// Parsed as atoms by look(), so each space-separated word becomes one menu entry.
const char *kTypes = "char long float32 float64";
const char *kPlanecounts = "1 2 3 4 5 6 7 8 9 10 11 12 13 14 15 16 17 18 19 20 21 22 23 24 25 26 27 28 29 30 31 32";

// The cast through void (*)() drops the signature, so the compiler no longer checks it: a function
// given here must already have the form in which the attribute calls it.
template <class F> kvd_attr_getter getter(F f) { return reinterpret_cast<kvd_attr_getter>(reinterpret_cast<void (*)()>(f)); }
template <class F> kvd_attr_setter setter(F f) { return reinterpret_cast<kvd_attr_setter>(reinterpret_cast<void (*)()>(f)); }

// Null passes through here, in look() and in add_attr(), so an attribute that could not be made is
// left out and the rest of the vocabulary still goes in.
void *described(void *attr) {
    if (attr) object_addattr_parse(attr, "category", _kvd_sym_symbol, 0, "MOP");
    return attr;
}
void look(void *attr, const char *style, const char *enumvals, bool basic) {
    if (!attr) return;
    if (style) object_addattr_parse(attr, "style", _kvd_sym_symbol, 0, style);
    if (enumvals) object_addattr_parse(attr, "enumvals", _kvd_sym_atom, 0, enumvals);
    if (basic) object_addattr_parse(attr, "basic", _kvd_sym_long, 0, "1");
}

// Where the vocabulary goes.
struct Into {
    // t.where is null in the old style, which uses cx instead; in the two other styles cx is null.
    Target t;
    zav_kvd_classex *cx;  // old style
    void add_attr(void *attr) const {
        if (!attr) return;
        switch (t.style) {
        case Style::Old: zav_kvd_classex_addattr(cx, attr); break;
        case Style::Class: zav_kvd_class_addattr(static_cast<zav_class *>(t.where), attr); break;
        case Style::Object: zav_kvd_object_addattr(t.where, attr); break;
        }
    }
    void attr(const std::string &name, zav_symbol *type, kvd_attr_getter get, kvd_attr_setter set,
              const char *style = nullptr, const char *enumvals = nullptr, bool basic = false) const {
        void *a = described(kvd_attr_offset_new(name.c_str(), type, kFlags, get, set, 0));
        look(a, style, enumvals, basic);
        add_attr(a);
    }
    // An array attribute needs its own constructor, but the order is that of attr(): category and
    // look are set before the attribute is handed over.
    void dims(const std::string &name, bool basic) const {
        void *a = described(kvd_attr_offset_array_new(name.c_str(), _kvd_sym_long, kMaxDims, kFlags,
                                                      getter(zav_kvd_mop_getdim), setter(zav_kvd_mop_dim), 0, 0));
        look(a, nullptr, nullptr, basic);
        add_attr(a);
    }
};

void probe_hooks(const Target &t) {
    add_message(t, KVD_METHOD(zav_kvd_mop_kvd_matrix_startprobe), "kvd_matrix_startprobe", A_CANT);
    add_message(t, KVD_METHOD(zav_kvd_mop_kvd_matrix_probevalue), "kvd_matrix_probevalue", A_CANT);
    add_message(t, KVD_METHOD(zav_kvd_mop_kvd_matrix_endprobe), "kvd_matrix_endprobe", A_CANT);
}

// The per-io attributes of one io; `bare` gives output 1's type, dim and planecount their
// names without prefix.
void io_attrs(const Into &in, kvd_mop_io *io, long flags, bool bare) {
    // An io called "in2" gets in2_name, in2_type, in2_dim and in2_planecount. A bare one called
    // "out" gets out_name, but plain type, dim and planecount. `bare` also marks those three as
    // basic.
    std::string io_name = io->ioname ? io->ioname->s_name : "";
    std::string prefix = bare ? "" : io_name + "_";
    if (!(flags & ZAV_KVD_MOP_SKIP_NAME))
        in.attr(io_name + "_name", _kvd_sym_symbol, getter(zav_kvd_mop_getname), setter(zav_kvd_mop_name));
    if (!(flags & ZAV_KVD_MOP_SKIP_TYPE))
        in.attr(prefix + "type", _kvd_sym_symbol, getter(zav_kvd_mop_gettype), setter(zav_kvd_mop_type), "enum",
                kTypes, bare);
    if (!(flags & ZAV_KVD_MOP_SKIP_DIM)) in.dims(prefix + "dim", bare);
    if (!(flags & ZAV_KVD_MOP_SKIP_PLANECOUNT))
        in.attr(prefix + "planecount", _kvd_sym_long, getter(zav_kvd_mop_getplanecount),
                setter(zav_kvd_mop_planecount), "enum", kPlanecounts, bare);
}

void wrap(const Into &in, kvd_mop *mop, long flags) {
    const Target &t = in.t;
    // An equality test, not a bit test: combined with other bits this flag does not stop the full
    // vocabulary from being installed.
    if (flags == ZAV_KVD_MOP_PROBE_METHODS_ONLY) return probe_hooks(t);
    // Without a description both counts are 0: the messages, outputmode and adapt still go in, but
    // no io attributes and no probe hooks.
    long inputs = mop ? long(kvd_attr_getlong(mop, _kvd_sym_inputcount)) : 0;
    long outputs = mop ? long(kvd_attr_getlong(mop, _kvd_sym_outputcount)) : 0;
    if (!(flags & ZAV_KVD_MOP_SKIP_KVD_MATRIX)) add_message(t, KVD_METHOD(zav_kvd_mop_kvd_matrix), "kvd_matrix", A_GIMME);
    if (!(flags & ZAV_KVD_MOP_SKIP_BANG)) add_message(t, KVD_METHOD(zav_kvd_mop_bang), "bang", 0);
    if (!(flags & ZAV_KVD_MOP_SKIP_OUTPUTMATRIX))
        add_by_type(t, A_USURP_LOW, KVD_METHOD(zav_kvd_mop_outputmatrix), "outputmatrix");
    // The mode is the position in the list: 0 is "No Output", 1 Normal, 2 "Pass Input", 3 "Pass
    // Output". The quotes keep two words together as one entry. zav_kvd_mop_matrix_args starts a
    // box at 1.
    if (!(flags & ZAV_KVD_MOP_SKIP_OUTPUTMODE))
        in.attr("outputmode", _kvd_sym_char, getter(zav_kvd_mop_getoutputmode_attr), setter(zav_kvd_mop_outputmode),
                "enumindex", "\"No Output\" Normal \"Pass Input\" \"Pass Output\"");
    if (!(flags & ZAV_KVD_MOP_SKIP_ADAPT))
        in.attr("adapt", _kvd_sym_char, getter(zav_kvd_mop_getadapt), setter(zav_kvd_mop_adapt), "onoff", nullptr, true);
    // Input 1 is passed over because it only borrows the incoming matrix; with three inputs, 2 and
    // 3 get attributes.
    for (long k = 2; mop && k <= inputs; k++)
        if (kvd_mop_io *io = kvd_mop_getinput(mop, k)) io_attrs(in, io, flags, false);
    if (outputs != 0) probe_hooks(t);
    for (long k = 1; mop && k <= outputs; k++)
        if (kvd_mop_io *io = kvd_mop_getoutput(mop, k)) io_attrs(in, io, flags, k == 1);
    if (!(flags & ZAV_KVD_MOP_SKIP_CLEAR)) add_by_type(t, A_DEFER_LOW, KVD_METHOD(zav_kvd_mop_clear), "clear");
    // This handler replaces an io's matrix when the old one is freed. A class that skips it for a
    // notify of its own must pass "free" on to zav_kvd_mop_notify, or an io keeps a pointer to a
    // freed matrix.
    if (!(flags & ZAV_KVD_MOP_SKIP_NOTIFY)) add_message(t, KVD_METHOD(zav_kvd_mop_notify), "notify", A_CANT);
}

// This is the class's description, not the copy a box gets in zav_kvd_mop_setup. Ios added to one
// box later therefore get no attributes here; zav_kvd_mop_variable_anything answers for them.
kvd_mop *class_description(void *kvdclass) {
    return kvdclass ? static_cast<kvd_mop *>(kvd_class_adornment_get(kvdclass, _kvd_sym_kvd_mop)) : nullptr;
}

}  // namespace

kvd_err zav_kvd_classex_mop_wrap(zav_kvd_classex *cx, void *kvdclass, long flags) {
    wrap({{Style::Old, nullptr}, cx}, class_description(kvdclass), flags);
    return KVD_ERR_NONE;
}

kvd_err zav_kvd_class_mop_wrap(zav_class *c, void *kvdclass, long flags) {
    if (c) wrap({{Style::Class, c}, nullptr}, class_description(kvdclass), flags);
    return KVD_ERR_NONE;
}

// The inner object serves only to find its class; the vocabulary goes on this one box.
kvd_err zav_kvd_object_mop_wrap(void *box, void *inner, long flags) {
    if (!box || !inner) return KVD_ERR_GENERIC;
    wrap({{Style::Object, box}, nullptr}, class_description(kvd_object_class(inner)), flags);
    return KVD_ERR_NONE;
}
