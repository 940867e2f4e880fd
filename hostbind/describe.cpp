// The messages that describe a box out of its dumpout: "getattributes", "getstate", "summary";
// and the reference-page marks of the inner class's methods.
#include "hostbind/hostbind_internal.h"

#include "kvd_attr.h"
#include "kvd_mop.h"
#include "kvd_object.h"
#include "kvd_zav_attr.h"
#include "runtime/kit_elem.h"

#include <cstring>

using namespace kvd_zav;

namespace kvd_zav {

// Host-side attributes come first in list order, then the inner object's in sorted order. The flag
// in each entry records its side, so that listed_value reads from the right object.
std::vector<Listed> listed_attributes(void *box) {
    std::vector<Listed> out;
    zav_linklist *list = zav_kvd_obex_attrlist_get(box);
    for (long i = 0, n = list ? linklist_getsize(list) : 0; i < n; i++) {
        void *a = linklist_getindex(list, i);
        if (zav_symbol *s = attr_name(a)) out.push_back({s, a, true});
    }
    void *inner = zav_kvd_obex_kvdob_get(box);
    if (!inner) return out;
    long n = 0;
    zav_symbol **names = nullptr;
    object_attr_getnames(inner, &n, &names);
    if (names) {
        symbolarray_sort(n, names);
        for (long i = 0; i < n; i++)
            if (void *a = names[i] ? object_attr_get(inner, names[i]) : nullptr) out.push_back({names[i], a, false});
        // Only the array of names is freed. The attribute pointers placed in the result carry no
        // hold, so the result is for use at once, not for keeping.
        sysmem_freeptr(names);
    }
    return out;
}

// The outputs are cleared because zav_kvd_obex_attr_get can succeed without touching them. The
// caller frees the array it receives.
void listed_value(void *box, const Listed &a, long *argc, zav_atom **argv) {
    *argc = 0;
    *argv = nullptr;
    if (a.host) zav_kvd_obex_attr_get(box, a.name, argc, argv);
    else inner_value(zav_kvd_obex_kvdob_get(box), a.name, argc, argv);
}

}  // namespace kvd_zav

namespace {

// An attribute that the user may neither read nor set is left out of "getattributes" and
// "summary".
bool shown(const Listed &a) { return attr_allows(a.attr, _kvd_sym_usercanget) || attr_allows(a.attr, _kvd_sym_usercanset); }

// One summary line, built in a fixed buffer of atoms.
struct Line {
    // Each append checks this limit and drops what does not fit, so a long list of types shortens
    // the line and never runs past the buffer.
    static constexpr long kMax = 256;
    zav_atom a[kMax];
    long n = 0;
    // A null symbol is written as _kvd_sym_nothing rather than left out, so the atoms after it
    // keep their positions. The line returns itself so that calls can be chained.
    Line &sym(zav_symbol *s) {
        if (n < kMax) atom_setsym(&a[n++], s ? s : _kvd_sym_nothing);
        return *this;
    }
    Line &num(long v) {
        if (n < kMax) atom_setlong(&a[n++], v);
        return *this;
    }
    Line &atoms(long count, const zav_atom *v) {
        for (long i = 0; i < count && n < kMax; i++) a[n++] = v[i];
        return *this;
    }
    void send(void *box, zav_symbol *s) { send_dumpout(box, s, n, a); }
};

// The matrix-operator description the summary shows: the box's own copy, else its class's.
void *description_of(void *box) {
    if (void *mop = zav_kvd_obex_adornment_get(box, _kvd_sym_kvd_mop)) return mop;
    void *inner = zav_kvd_obex_kvdob_get(box);
    // Reached only when the box holds no copy of its own; without an inner object there is no
    // class to ask, and the result is null.
    return inner ? kvd_class_adornment_get(kvd_object_class(inner), _kvd_sym_kvd_mop) : nullptr;
}

// "matrixinput in2 planelink 1 typelink 1 dimlink 1 [inmode resamp] types char long ...".
void io_line(void *box, zav_symbol *s, zav_symbol *kind, void *io, bool input) {
    Line l;
    l.sym(kind).sym(kvd_attr_getsym(io, _kvd_sym_ioname));
    l.sym(_kvd_sym_planelink).num(long(kvd_attr_getlong(io, _kvd_sym_planelink)));
    l.sym(_kvd_sym_typelink).num(long(kvd_attr_getlong(io, _kvd_sym_typelink)));
    l.sym(_kvd_sym_dimlink).num(long(kvd_attr_getlong(io, _kvd_sym_dimlink)));
    if (input) {
        // The input's procedure comes back as a function pointer and is turned into its symbol for
        // printing. Output lines leave out this pair.
        auto proc = reinterpret_cast<kvd_mop_ioproc_fn>(kvd_object_method(io, _kvd_sym_getioproc));
        l.sym(_kvd_sym_inmode).sym(kvd_mop_ioproc_tosym(proc));
    }
    long n = 0;
    zav_atom *types = nullptr;
    kvd_object_method(io, _kvd_sym_gettypes, &n, &types);
    // Without an array the count is taken as 0, and the line ends with the word "types".
    l.sym(_kvd_sym_types).atoms(types ? n : 0, types);
    if (types) sysmem_freeptr(types);
    l.send(box, s);
}

// The query needs the method's entry, which is looked up in the "methods" table of the inner
// object's class. With no inner object, table or entry the answer is 0, the same as for a method
// without the mark.
long ref_mark(void *box, zav_symbol *name, long (*query)(void *, void *)) {
    void *inner = zav_kvd_obex_kvdob_get(box);
    if (!inner || !name) return 0;
    auto *methods = static_cast<zav_hashtab *>(class_extra_lookup(object_class(inner), _kvd_sym_methods));
    void *entry = nullptr;
    if (!methods || hashtab_lookup(methods, name, &entry) != ZAV_ERR_NONE || !entry) return 0;
    return query(inner, entry);
}

}  // namespace

void *zav_kvd_object_attr_dump(void *box) {
    std::vector<zav_atom> names;
    for (const Listed &a : listed_attributes(box))
        if (shown(a)) {
            zav_atom v;
            atom_setsym(&v, a.name);
            names.push_back(v);
        }
    // All names travel in one message, which is sent with count 0 when there is nothing to show.
    send_dumpout(box, _kvd_sym_attributes, long(names.size()), names.data());
    return nullptr;
}

// Sends one message per readable attribute, named after it and carrying its value. Attributes that
// can only be set are passed over, though "getattributes" does list them.
void *zav_kvd_object_state_dump(void *box) {
    for (const Listed &a : listed_attributes(box)) {
        if (!attr_allows(a.attr, _kvd_sym_usercanget)) continue;
        long n = 0;
        zav_atom *v = nullptr;
        listed_value(box, a, &n, &v);
        send_dumpout(box, a.name, v ? n : 0, v);
        if (v) sysmem_freeptr(v);
    }
    return nullptr;
}

// Whole-number element types become int and real ones float; a type that is neither comes back
// unchanged.
zav_symbol *kvd2zavtype(zav_symbol *type) {
    const kvd::kit::Elem e = kvd::kit::elem_of(type);
    if (kvd::kit::is_whole(e)) return _kvd_sym_int;
    if (kvd::kit::is_real(e)) return _kvd_sym_float;
    return type;
}

// The answer is a series of dumpout messages, all under the name s: the class, the matrix inputs
// and outputs if there is a description, the attributes, and last the remaining messages. Each
// line is a temporary that is sent before the next is built.
void *zav_kvd_object_summary(void *box, zav_symbol *s) {
    if (!box) return nullptr;
    Line().sym(_kvd_sym_objectname).sym(object_classname(box)).send(box, s);
    if (void *mop = description_of(box)) {
        long inputs = long(kvd_attr_getlong(mop, _kvd_sym_inputcount));
        long outputs = long(kvd_attr_getlong(mop, _kvd_sym_outputcount));
        Line().sym(_kvd_sym_matrixinputcount).num(inputs).send(box, s);
        // The count line gives every input, but the detail lines start at the second: with 3
        // inputs, only 2 and 3 are described. Outputs are described from 1.
        for (long k = 2; k <= inputs; k++)
            if (void *io = kvd_object_method(mop, _kvd_sym_getinput, k)) io_line(box, s, _kvd_sym_matrixinput, io, true);
        Line().sym(_kvd_sym_matrixoutputcount).num(outputs).send(box, s);
        for (long k = 1; k <= outputs; k++)
            if (void *io = kvd_object_method(mop, _kvd_sym_getoutput, k)) io_line(box, s, _kvd_sym_matrixoutput, io, false);
    }
    for (const Listed &a : listed_attributes(box)) {
        if (!shown(a)) continue;
        Line l;
        l.sym(_kvd_sym_kvd_attribute).sym(a.name);
        // The permission goes out as 1 or 0 after the word "get", and likewise after "set" below.
        l.sym(_kvd_sym_get).num(attr_allows(a.attr, _kvd_sym_usercanget));
        l.sym(_kvd_sym_set).num(attr_allows(a.attr, _kvd_sym_usercanset));
        l.sym(kvd2zavtype(static_cast<zav_symbol *>(object_method(a.attr, _kvd_sym_gettype))));
        // Only attributes of the offset-array class get the extra word "array" and their size, so
        // a reader of the line must treat that pair as optional.
        if (object_classname(a.attr) == _kvd_sym_kvd_attr_offset_array)
            l.sym(_kvd_sym_array).num(long(intptr_t(object_method(a.attr, _kvd_sym_getsize))));
        l.send(box, s);
    }
    // The message list ends at the entry with a null symbol. A_CANT entries are not messages a
    // user can send, and attribute setters and getters are skipped because the attributes have had
    // their own lines above.
    for (const zav_messlist *e = static_cast<zav_object *>(box)->o_messlist; e && e->m_sym; e++)
        if (e->m_type[0] != A_CANT && !zav_kvd_method_is_attr(box, e->m_sym))
            Line().sym(_kvd_sym_message).sym(e->m_sym).send(box, s);
    return nullptr;
}

// Covers methods of the inner object's class only; a message that just the box knows gives 0, here
// and in the function below.
long zav_kvd_method_is_undocumented(void *box, zav_symbol *name) {
    return ref_mark(box, name, object_refpage_method_is_undocumented);
}

long zav_kvd_method_is_groupreference(void *box, zav_symbol *name) {
    return ref_mark(box, name, object_refpage_method_is_groupreference);
}
