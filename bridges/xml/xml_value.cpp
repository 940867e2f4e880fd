// Node values: atoms or text, handed out in both forms, and the typed value functions.
#include "bridges/xml/xml_internal.h"

#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <string>

#include "kvd_atom.h"
#include "kvd_object.h"

using namespace kvd::xml;

namespace {

// The host's dollar-symbol atom ("$name").
constexpr int64_t kDollarSym = 13;

// kvd_freebytes is given a size as well as a pointer, so each atom array here is allocated and
// freed through this one formula with the same count.
long atoms_bytes(long n) { return n * long(sizeof(zav_atom)); }

// With n at 0 the array is not read, so a null a is fine there; release_value's callers pass null
// and 0 to keep nothing.
bool holds_object(const zav_atom *a, long n, void *o) {
    for (long i = 0; i < n; i++)
        if (a[i].a_type == A_OBJ && a[i].a_w.w_obj == o) return true;
    return false;
}

// Frees each object of old that keep (n atoms) does not hold, each once.
void free_objects(const zav_atom *old, long count, const zav_atom *keep, long n) {
    for (long i = 0; i < count; i++) {
        if (old[i].a_type != A_OBJ || !old[i].a_w.w_obj) continue;
        void *o = old[i].a_w.w_obj;
        // The first test catches a repeat within old, the second an object that lives on in the
        // new value. With old holding X, Y, X and keep holding Y, X is freed at index 0, Y stays,
        // and the X at index 2 is skipped.
        if (holds_object(old, i, o) || holds_object(keep, n, o)) continue;
        kvd_object_free(o);
    }
}

// Takes the node's value out of it, leaving it empty, and releases it keeping the objects that
// keep holds.
void release_value(kvd_xml_node *r, const zav_atom *keep, long n) {
    // The fields are moved to locals and the node is emptied before anything is freed, so code
    // that reaches this node while an object is being freed finds no value rather than a
    // half-released one.
    zav_atom *a = r->atomvalue;
    const long count = long(r->atomcount);
    char *t = r->textvalue;
    r->atomvalue = nullptr;
    r->atomcount = 0;
    r->textvalue = nullptr;
    r->valuekind = KVD_XML_VALUE_NONE;
    if (a) {
        free_objects(a, count, keep, n);
        kvd_freebytes(a, atoms_bytes(count));
    }
    // The size is recomputed from the text, which matches the len + 1 bytes that
    // kvd_xml_node_setnodevalueasstring allocates. Text stored here must therefore fill its block
    // exactly up to the NUL.
    if (t) kvd_freebytes(t, long(std::strlen(t)) + 1);
}

// The number of atoms the text holds, at most cap, stored into atoms when given.
long parse_text(const char *text, long cap, zav_atom *atoms) {
    const long end = long(std::strlen(text));
    long pos = 0, n = 0;
    zav_atom a;
    // pos is carried from one readatom call to the next, so each call goes on where the last one
    // stopped. The cap is tested first, so no atom past it is read or stored.
    while (n < cap && readatom(nullptr, text, &pos, end, &a)) {
        if (atoms) atoms[n] = a;
        n++;
    }
    return n;
}

// "%f" without its trailing zeros, the point kept: 1.0 gives "1.", 0.25 gives "0.25".
void append_float(std::string &out, double v) {
    // "%f" writes large values out in full: the longest double takes a sign, 309 digits, the point
    // and 6 decimals, 317 characters in all.
    char buf[400];
    int len = std::snprintf(buf, sizeof buf, "%f", v);
    if (len < 0) return;
    // Trimming needs a point to stop at: "100.000000" becomes "100." and keeps its whole-number
    // zeros. "inf" and "nan" have no point and are left alone.
    if (std::memchr(buf, '.', size_t(len)))
        while (len > 0 && buf[len - 1] == '0') len--;
    out.append(buf, size_t(len));
}

// Adds the atom's text and one blank. A symbol or object without a name still adds its blank, so
// its place shows in the joined text.
void append_atom(std::string &out, const zav_atom &a) {
    char buf[32];
    switch (a.a_type) {
    case A_LONG:
        std::snprintf(buf, sizeof buf, "%" PRId64, a.a_w.w_long);
        out += buf;
        break;
    case A_FLOAT:
        append_float(out, a.a_w.w_float);
        break;
    case A_SYM:
        if (a.a_w.w_sym && a.a_w.w_sym->s_name) out += a.a_w.w_sym->s_name;
        break;
    // Only the class name stands for an object, so reading the text back gives a symbol and not
    // the object.
    case A_OBJ: {
        zav_symbol *cls = a.a_w.w_obj ? kvd_object_classname(a.a_w.w_obj) : nullptr;
        if (cls && cls->s_name) out += cls->s_name;
        break;
    }
    case A_DOLLAR:
        std::snprintf(buf, sizeof buf, "$%" PRId64, a.a_w.w_long);
        out += buf;
        break;
    case kDollarSym:
        out += '$';
        if (a.a_w.w_sym && a.a_w.w_sym->s_name) out += a.a_w.w_sym->s_name;
        break;
    default:
        return;  // no text and no blank
    }
    out += ' ';
}

// The atoms' text form with each piece's blank, the last one still there.
std::string atoms_text(long argc, const zav_atom *argv) {
    std::string s;
    for (long i = 0; argv && i < argc; i++) append_atom(s, argv[i]);
    return s;
}

// A value read through the getter into a temporary array: the typed getters' source.
struct ValueAtoms {
    long n = 0;
    zav_atom *a = nullptr;
    explicit ValueAtoms(void *node) {
        // The getter leaves n and a untouched for a node without a value, so their starting 0 and
        // null are what make that case read as empty. Being 0 and null, they also ask the getter
        // for a new array, which the destructor frees.
        if (node) kvd_xml_node_getnodevalue(node, nullptr, &n, &a);
        if (!a) n = 0;
    }
    ~ValueAtoms() {
        if (a) kvd_freebytes(a, atoms_bytes(n));
    }
    ValueAtoms(const ValueAtoms &) = delete;
    ValueAtoms &operator=(const ValueAtoms &) = delete;
};

// Returns how many atoms the value has, not how many were copied: with 5 atoms and a limit of 3,
// three entries are written and 5 is returned. Entries past the copied ones keep their contents,
// and a null out gives 0 without counting.
template <class T, class Conv> long copy_out(void *node, long limit, T *out, Conv conv) {
    if (!node || !out) return 0;
    ValueAtoms v(node);
    for (long i = 0; i < std::min(v.n, limit); i++) out[i] = conv(&v.a[i]);
    return v.n;
}

// A null symbol becomes the empty symbol, so no symbol atom built here carries a null pointer.
zav_atom atom_of(zav_symbol *v) {
    zav_atom a;
    atom_setsym(&a, v ? v : _kvd_sym_nothing);
    return a;
}
zav_atom atom_of(int64_t v) {
    zav_atom a;
    atom_setlong(&a, v);
    return a;
}
zav_atom atom_of(float v) {
    zav_atom a;
    atom_setfloat(&a, double(v));
    return a;
}

// Sets a value (through set) from count typed values, at most 2048.
template <class T, class Set> kvd_err set_from(long count, const T *v, Set set) {
    if (!v) return KVD_ERR_GENERIC;
    // A zero or negative count becomes 0 and reaches set as a null array, which clears a node's
    // value. A null v is refused before this, whatever the count.
    const long n = std::clamp(count, 0L, long(KVD_XML_MAX_ATOMS));
    zav_atom *a = n ? static_cast<zav_atom *>(kvd_getbytes(atoms_bytes(n))) : nullptr;
    if (n && !a) return KVD_ERR_OUT_OF_MEMORY;
    for (long i = 0; i < n; i++) a[i] = atom_of(v[i]);
    const kvd_err e = set(n, a);
    if (a) kvd_freebytes(a, atoms_bytes(n));
    return e;
}

// A null node, a node without a value and a text without atoms all end in the default, here the
// empty symbol and 0 in the two functions below. A caller can't tell a stored 0 from no value this
// way.
zav_symbol *first_sym(void *node) {
    ValueAtoms v(node);
    return v.n > 0 ? kvd_atom_getsym(&v.a[0]) : _kvd_sym_nothing;
}
int64_t first_long(void *node) {
    ValueAtoms v(node);
    return v.n > 0 ? atom_getlong(&v.a[0]) : 0;
}
float first_float(void *node) {
    ValueAtoms v(node);
    return v.n > 0 ? float(atom_getfloat(&v.a[0])) : 0.0f;
}

zav_symbol *sym_of(const zav_atom *a) { return kvd_atom_getsym(a); }
int64_t long_of(const zav_atom *a) { return atom_getlong(a); }
float float_of(const zav_atom *a) { return float(atom_getfloat(a)); }

using SymP = zav_symbol *;

}  // namespace

namespace kvd::xml {

// The value's text form, grown to fit: the stored text, or the atoms' joined text.
std::string value_text(void *node) {
    // The node is read without a null check, so callers must have one. Text comes back exactly as
    // stored, never rebuilt from atoms.
    kvd_xml_node *r = rec(node);
    if (r->valuekind == KVD_XML_VALUE_TEXT && r->textvalue) return r->textvalue;
    if (r->valuekind != KVD_XML_VALUE_ATOMS) return {};
    std::string s = atoms_text(long(r->atomcount), r->atomvalue);
    // Drops the blank after the last piece: the atoms 1, 2.5 and foo join to "1 2.5 foo " and
    // leave as "1 2.5 foo".
    if (!s.empty()) s.pop_back();
    return s;
}

}  // namespace kvd::xml

extern "C" {

kvd_err kvd_xml_node_nodevalue_clear(void *node) {
    if (!node) return KVD_ERR_GENERIC;
    release_value(rec(node), nullptr, 0);
    return KVD_ERR_NONE;
}

// Replaces the value with a copy of the atoms, at most KVD_XML_MAX_ATOMS of them; no atoms means
// clearing it. The node takes over the objects in the atoms and frees them when a later value no
// longer holds them.
kvd_err kvd_xml_node_nodevalue(void *node, void *, long argc, zav_atom *argv) {
    if (!node) return KVD_ERR_GENERIC;
    kvd_xml_node *r = rec(node);
    if (argc <= 0 || !argv) {
        release_value(r, nullptr, 0);
        return KVD_ERR_NONE;
    }
    // The copy comes first: the new atoms may be the ones this node handed out.
    const long n = std::min(argc, long(KVD_XML_MAX_ATOMS));
    // Allocating before the release also means that running out of memory leaves the old value in
    // place.
    zav_atom *a = static_cast<zav_atom *>(kvd_getbytes(atoms_bytes(n)));
    if (!a) return KVD_ERR_OUT_OF_MEMORY;
    std::memcpy(a, argv, size_t(atoms_bytes(n)));
    // The copy serves as the keep list, since argv may be the very array being freed. Going from
    // X, Y to Y, 3 frees X and keeps Y.
    release_value(r, a, n);
    r->atomvalue = a;
    r->atomcount = n;
    r->valuekind = KVD_XML_VALUE_ATOMS;
    return KVD_ERR_NONE;
}

// Works in two modes. With *argc above 0 and *argv set, it fills the caller's array up to that
// many atoms; otherwise it allocates an array that the caller frees by the returned count. A node
// without a value changes neither, so callers should set both beforehand.
kvd_err kvd_xml_node_getnodevalue(void *node, void *, long *argc, zav_atom **argv) {
    if (!node || !argc || !argv) return KVD_ERR_NONE;
    kvd_xml_node *r = rec(node);
    const bool into_caller = *argc > 0 && *argv;
    if (r->valuekind == KVD_XML_VALUE_ATOMS) {
        const long avail = r->atomvalue ? long(r->atomcount) : 0;
        const long n = into_caller ? std::min(*argc, avail) : avail;
        if (!into_caller) {
            *argv = n ? static_cast<zav_atom *>(kvd_getbytes(atoms_bytes(n))) : nullptr;
            if (n && !*argv) {
                *argc = 0;
                return KVD_ERR_OUT_OF_MEMORY;
            }
        }
        // Only the atoms are copied. Objects they point to still belong to the node and go when
        // its value is replaced or cleared.
        if (n) std::memcpy(*argv, r->atomvalue, size_t(atoms_bytes(n)));
        *argc = n;
    } else if (r->valuekind == KVD_XML_VALUE_TEXT && r->textvalue) {
        long cap = KVD_XML_MAX_ATOMS;
        if (into_caller) {
            cap = std::min(*argc, cap);
        } else {
            // A first pass counts the atoms so that the array fits exactly, and the second pass
            // below stores them: "10 20 foo" counts 3, allocates 3 and fills 3. The matching count
            // is what lets the caller free the array by *argc.
            cap = parse_text(r->textvalue, cap, nullptr);
            *argv = cap ? static_cast<zav_atom *>(kvd_getbytes(atoms_bytes(cap))) : nullptr;
            if (cap && !*argv) {
                *argc = 0;
                return KVD_ERR_OUT_OF_MEMORY;
            }
        }
        *argc = parse_text(r->textvalue, cap, *argv);
    }
    return KVD_ERR_NONE;
}

kvd_err kvd_xml_node_setnodevalueasatoms(void *node, void *ignored, long argc, zav_atom *argv) {
    return kvd_xml_node_nodevalue(node, ignored, argc, argv);
}

kvd_err kvd_xml_node_getnodevalueasatoms(void *node, void *ignored, long *argc, zav_atom **argv) {
    return kvd_xml_node_getnodevalue(node, ignored, argc, argv);
}

// Keeps the text as given; it is parsed into atoms each time a getter asks for them. The copy is
// made before the old value is released, so text may be the node's own, and a failed allocation
// changes nothing.
kvd_err kvd_xml_node_setnodevalueasstring(void *node, const char *text) {
    if (!node || !text) return KVD_ERR_GENERIC;
    const long len = long(std::strlen(text));
    char *t = static_cast<char *>(kvd_getbytes(len + 1));
    if (!t) return KVD_ERR_OUT_OF_MEMORY;
    std::memcpy(t, text, size_t(len) + 1);
    kvd_xml_node *r = rec(node);
    release_value(r, nullptr, 0);
    r->textvalue = t;
    r->valuekind = KVD_XML_VALUE_TEXT;
    return KVD_ERR_NONE;
}

// Lengths include the NUL here. For the value "abc", a new buffer gives *len 4, while a caller's
// buffer of 3 receives "ab" and its NUL, *len 3, and still no error. A new buffer is the caller's
// to free with that size.
kvd_err kvd_xml_node_getnodevalueasstring(void *node, long *len, char **text) {
    if (!node || !len || !text) return KVD_ERR_GENERIC;
    const std::string s = value_text(node);
    const long need = long(s.size()) + 1;
    if (*len > 0 && *text) {
        const long n = std::min(need, *len);
        std::memcpy(*text, s.data(), size_t(n - 1));
        (*text)[n - 1] = 0;
        *len = n;
        return KVD_ERR_NONE;
    }
    char *t = static_cast<char *>(kvd_getbytes(need));
    if (!t) return KVD_ERR_OUT_OF_MEMORY;
    std::memcpy(t, s.c_str(), size_t(need));
    *text = t;
    *len = need;
    return KVD_ERR_NONE;
}

kvd_err kvd_xml_text_toatoms(const char *text, long *count, zav_atom *atoms) {
    if (!text || !count || !atoms) return KVD_ERR_GENERIC;
    // A count of 0 or less stands for the full KVD_XML_MAX_ATOMS, so atoms must then have room for
    // that many.
    const long cap = *count > 0 ? std::min(*count, long(KVD_XML_MAX_ATOMS)) : KVD_XML_MAX_ATOMS;
    *count = parse_text(text, cap, atoms);
    return KVD_ERR_NONE;
}

// buf must already hold a NUL-terminated string, with room for the addition after it. The result
// counts only what was added, its blank included: the atom 12 gives 3.
long kvd_xml_appendatom(const zav_atom *a, char *buf) {
    if (!a || !buf) return 0;
    std::string s;
    append_atom(s, *a);
    std::memcpy(buf + std::strlen(buf), s.c_str(), s.size() + 1);
    return long(s.size());
}

long kvd_xml_atoms_totext(char *buf, long argc, const zav_atom *argv) {
    if (!buf) return 0;
    std::string s = atoms_text(argc, argv);
    // Taken before the last blank is dropped, so the result is one more than the string's length:
    // atoms 1 and 2 write "1 2" and return 4. Without any text it is 0.
    const long len = long(s.size());
    if (!s.empty()) s.pop_back();
    std::memcpy(buf, s.c_str(), s.size() + 1);
    return len;
}

zav_symbol *kvd_xml_node_getnodevalue_sym(void *node) { return first_sym(node); }
int64_t kvd_xml_node_getnodevalue_long(void *node) { return first_long(node); }
float kvd_xml_node_getnodevalue_float(void *node) { return first_float(node); }

long kvd_xml_node_getnodevalue_sym_array(void *node, long limit, zav_symbol **out) {
    return copy_out(node, limit, out, sym_of);
}
long kvd_xml_node_getnodevalue_long_array(void *node, long limit, int64_t *out) {
    return copy_out(node, limit, out, long_of);
}
long kvd_xml_node_getnodevalue_float_array(void *node, long limit, float *out) {
    return copy_out(node, limit, out, float_of);
}

// A single value goes through as an array of one, using the parameter's own address. A null v
// therefore stores the empty symbol rather than clearing the node.
kvd_err kvd_xml_node_nodevalue_sym(void *node, zav_symbol *v) {
    return kvd_xml_node_nodevalue_sym_array(node, 1, &v);
}
kvd_err kvd_xml_node_nodevalue_long(void *node, int64_t v) {
    return kvd_xml_node_nodevalue_long_array(node, 1, &v);
}
kvd_err kvd_xml_node_nodevalue_float(void *node, float v) {
    return kvd_xml_node_nodevalue_float_array(node, 1, &v);
}

// Each use defines two setters for one element type, one for a node's value and one for an
// element's attribute. The lambda fixes the target, while set_from does the conversion and owns
// the temporary atoms.
#define KVD_XML_SETTERS(suffix, T)                                                              \
    kvd_err kvd_xml_node_nodevalue_##suffix##_array(void *node, long count, const T *v) {       \
        if (!node) return KVD_ERR_GENERIC;                                                      \
        return set_from(count, v, [&](long n, zav_atom *a) {                                    \
            return kvd_xml_node_nodevalue(node, nullptr, n, a);                                 \
        });                                                                                     \
    }                                                                                           \
    kvd_err kvd_xml_element_setattribute_##suffix##_array(void *element, zav_symbol *name,      \
                                                          long count, const T *v) {             \
        if (!element || !name) return KVD_ERR_GENERIC;                                          \
        return set_from(count, v, [&](long n, zav_atom *a) {                                    \
            return kvd_xml_element_setattribute(element, name, n, a);                           \
        });                                                                                     \
    }
// SymP is needed because the macro pastes T as text: "const zav_symbol * *v" would make the
// symbols const, whereas the alias makes the array's entries const.
KVD_XML_SETTERS(sym, SymP)
KVD_XML_SETTERS(long, int64_t)
KVD_XML_SETTERS(float, float)
#undef KVD_XML_SETTERS

kvd_err kvd_xml_element_setattribute_sym(void *element, zav_symbol *name, zav_symbol *v) {
    return kvd_xml_element_setattribute_sym_array(element, name, 1, &v);
}
kvd_err kvd_xml_element_setattribute_long(void *element, zav_symbol *name, int64_t v) {
    return kvd_xml_element_setattribute_long_array(element, name, 1, &v);
}
kvd_err kvd_xml_element_setattribute_float(void *element, zav_symbol *name, float v) {
    return kvd_xml_element_setattribute_float_array(element, name, 1, &v);
}

// The attribute's node is passed on unchecked because the reader accepts null: the result is then
// the empty symbol, and 0 from the long and float forms.
zav_symbol *kvd_xml_element_getattribute_sym(void *element, zav_symbol *name) {
    return first_sym(kvd_xml_element_getattributenode(element, name));
}
int64_t kvd_xml_element_getattribute_long(void *element, zav_symbol *name) {
    return first_long(kvd_xml_element_getattributenode(element, name));
}
float kvd_xml_element_getattribute_float(void *element, zav_symbol *name) {
    return first_float(kvd_xml_element_getattributenode(element, name));
}
// If the lookup gives a null node, these array forms return 0 and leave out untouched, the same
// answer as for an attribute without atoms.
long kvd_xml_element_getattribute_sym_array(void *element, zav_symbol *name, long limit,
                                            zav_symbol **out) {
    return copy_out(kvd_xml_element_getattributenode(element, name), limit, out, sym_of);
}
long kvd_xml_element_getattribute_long_array(void *element, zav_symbol *name, long limit,
                                             int64_t *out) {
    return copy_out(kvd_xml_element_getattributenode(element, name), limit, out, long_of);
}
long kvd_xml_element_getattribute_float_array(void *element, zav_symbol *name, long limit,
                                              float *out) {
    return copy_out(kvd_xml_element_getattributenode(element, name), limit, out, float_of);
}

}  // extern "C"
