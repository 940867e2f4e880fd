// The named-matrix wrapper: the class, creation and naming, the notification that a held matrix
// went away, the copy from another matrix, and the mirror of the matrix class with its
// forwarders. File and movie messages are in wrapper_files.cpp.
#include "kvd_matrix_wrapper.h"

#include <stddef.h>
#include <string.h>

#include <mutex>
#include <unordered_map>

#include "kvd_attr.h"
#include "kvd_error.h"
#include "kvd_object.h"
#include "kvd_op_table.h"
#include "kvd_startup.h"
#include "kvd_symbols.h"
#include "runtime/kit_class.h"
#include "runtime/kit_elem.h"
#include "wrapper_internal.h"

using namespace kvd_wrapper_detail;
namespace kit = kvd::kit;

// Ties a named object to a matrix registered under the same name and passes messages on to it.
// Creation registers a fresh matrix and settles on whichever matrix registration answers with, so
// wrappers with equal names can share one. From then on x->matrix is the target of attribute reads
// and writes, methods and operators, and it becomes null once that matrix is freed. The hold and
// let_go helpers keep that pointer, the listening attachment and a process-wide count in step, so
// they are used in pairs. The class gets its own methods and attributes first, then the mirror
// read from the matrix class.
void *_kvd_matrix_wrapper_class = nullptr;

namespace kvd_wrapper_detail {

// Packs the name and status into a two-element list in rv. A null name becomes the _kvd_sym__none_
// symbol, so the first element is a symbol either way, and a null rv means the caller wants no
// answer.
void answer(kvd_matrix_wrapper *x, zav_atom *rv, zav_symbol *name, long status) {
    if (!rv) return;
    zav_atom a[2];
    atom_setsym(&a[0], name ? name : _kvd_sym__none_);
    atom_setlong(&a[1], status);
    zav_atomarray *list = atomarray_new(2, a);
    if (list) {
        atom_setobj(rv, list);
        return;
    }
    // The operation itself may well have succeeded: the caller must not be left guessing.
    rv->a_type = A_NOTHING;
    kvd_error_code(x, KVD_ERR_OUT_OF_MEMORY);
}

// The record is set to defaults before any check, so info is filled in even when the answer is
// false because no matrix is held.
bool held_info(kvd_matrix_wrapper *x, kvd_matrix_info *info) {
    kvd_matrix_info_default(info);
    if (!x || !x->matrix) return false;
    kvd_object_method(x->matrix, _kvd_sym_getinfo, info);
    return true;
}

}  // namespace kvd_wrapper_detail

namespace {

// The element-wise operator messages, each forwarded to the matrix's "op" under its own name: the
// operators the table marks, and "ignore", which names none and so leaves the matrix as it is.
struct Forwarded {
    // False for a table row or alias that is not forwarded. Such entries stay in kOperators and
    // are skipped both when counting and when the class is built.
    bool offered;
    const char *name;
};
// Each table row expands to two entries, the name and its alias. A forward value of 0 offers
// neither, 1 offers the name alone, and 2 offers both.
#define KVD_OP_FORWARD_(name, alias, argc, c, l, f, d, menu, aliasmenu, forward) \
    {(forward) >= 1, name}, {(forward) >= 2, alias},
constexpr Forwarded kOperators[] = {KVD_OP_ROWS(KVD_OP_FORWARD_){true, "ignore"}};
#undef KVD_OP_FORWARD_

constexpr long forwarded_count() {
    long n = 0;
    for (const Forwarded &f : kOperators) n += f.offered;
    return n;
}
// The extra one is "ignore", which is appended by hand and is not a table row. The build stops
// here if the table's forward marks and its published count drift apart.
static_assert(forwarded_count() == KVD_OP_FORWARD_COUNT + 1);

constexpr long kOwnAttrFlags = KVD_ATTR_GET_DEFER_LOW | KVD_ATTR_SET_USURP_LOW;
constexpr long kMaxForwardedAtoms = 256;
// This limit includes the operator name that kvd_matrix_wrapper_opwrap puts in front, so at most
// 254 arguments reach "op".
constexpr long kMaxOpAtoms = 255;

// How many wrappers hold each matrix, so that a wrapper that lets go of the last hold on a matrix
// (by renaming to a name another matrix holds) frees it rather than leaving it registered forever.
std::mutex holds_lock;
// The map is allocated once and never deleted, so a wrapper freed during process exit still finds
// it alive. Callers take holds_lock before touching it.
std::unordered_map<void *, long> &holds() {
    static auto *h = new std::unordered_map<void *, long>;
    return *h;
}

// The wrapper also listens to its matrix by pointer: a matrix that moved to another name (a
// sharing wrapper was renamed) still tells every holder when it is freed.
void hold(kvd_matrix_wrapper *x, void *m) {
    // Expects x to hold nothing: an earlier matrix must go through let_go first, or its count
    // would stay one too high and x would remain attached to it.
    x->matrix = m;
    {
        std::lock_guard<std::mutex> g(holds_lock);
        holds()[m]++;
    }
    object_attach_byptr(x, m);
}

// Answers how many holds remain on the matrix x let go of.
long let_go(kvd_matrix_wrapper *x) {
    void *m = x->matrix;
    if (!m) return 0;
    // Cleared before detaching, so a free notification that arrives from here on fails the sender
    // test in kvd_matrix_wrapper_notify and cannot release the same hold twice.
    x->matrix = nullptr;
    object_detach_byptr(x, m);
    std::lock_guard<std::mutex> g(holds_lock);
    auto it = holds().find(m);
    if (it == holds().end()) return 0;
    long left = --it->second;
    // The entry goes with its last hold. Otherwise a later matrix allocated at the same address
    // would inherit a stale count.
    if (left <= 0) holds().erase(it);
    return left > 0 ? left : 0;
}

bool is_matrix(void *o) {
    // Looks the method up before calling it, because a registered name may belong to an object
    // that is no matrix at all. Null is answered with false.
    return o && object_valid(o) && kvd_object_getmethod(o, _kvd_sym_class_kvd_matrix) &&
           kvd_object_method(o, _kvd_sym_class_kvd_matrix);
}

bool is_wrapper(const zav_atom &a) {
    return a.a_type == A_OBJ && a.a_w.w_obj && object_valid(a.a_w.w_obj) &&
           object_classname(a.a_w.w_obj) == _kvd_sym_kvd_matrix_wrapper;
}

// The nothing symbol marks a wrapper without a name, which therefore has no attachment to undo.
bool has_name(const kvd_matrix_wrapper *x) { return x->name && x->name != _kvd_sym_nothing; }

// Copies up to max atoms, a wrapper standing for its matrix.
long forward_args(long argc, const zav_atom *argv, zav_atom *out, long max) {
    // A negative count or null argv yields no atoms, and anything beyond max is dropped without an
    // error: 300 atoms with a max of 256 forward the first 256.
    long n = argc < 0 || !argv ? 0 : argc > max ? max : argc;
    for (long i = 0; i < n; i++) {
        out[i] = argv[i];
        // The matrix's own methods expect a matrix, not the wrapper around it. A wrapper that has
        // lost its matrix is passed on as a null object.
        if (is_wrapper(argv[i])) atom_setobj(&out[i], static_cast<kvd_matrix_wrapper *>(argv[i].a_w.w_obj)->matrix);
    }
    return n;
}

// The copy settings live in a kvd_matrix_frommatrix_info embedded in the wrapper, so a field's
// offset within that record has to be shifted by the record's own position.
constexpr size_t record_offset(size_t field) { return offsetof(kvd_matrix_wrapper, info) + field; }

void add_own_attrs(zav_class *c) {
    // Only the name has a setter, because changing it must also register the matrix again and may
    // switch to another one. The other attributes are plain storage that is read when a copy is
    // made.
    kit::add_attr(c,
                  kit::offset_attr("name", _kvd_sym_symbol, kOwnAttrFlags, offsetof(kvd_matrix_wrapper, name),
                                   nullptr, kit::setter(kvd_matrix_wrapper_name)),
                  {.label = "Title"});
    struct Range {
        const char *name, *label;
        size_t offset;
    };
    const Range ranges[] = {
        {"planemap", "Planemap", offsetof(kvd_matrix_frommatrix_info, planemap)},
        {"srcdimstart", "Srcdimstart", offsetof(kvd_matrix_frommatrix_info, srcdimstart)},
        {"srcdimend", "Srcdimend", offsetof(kvd_matrix_frommatrix_info, srcdimend)},
        {"dstdimstart", "Dstdimstart", offsetof(kvd_matrix_frommatrix_info, dstdimstart)},
        {"dstdimend", "Dstdimend", offsetof(kvd_matrix_frommatrix_info, dstdimend)},
    };
    for (const Range &r : ranges)
        kit::add_attr(c,
                      kit::array_attr(r.name, _kvd_sym_long, KVD_MATRIX_MAXDIMCOUNT, kOwnAttrFlags, 0,
                                      record_offset(r.offset)),
                      {.label = r.label});
    struct Flag {
        const char *name, *label;
        size_t offset;
    };
    const Flag flags[] = {
        {"adapt", "Adapt", offsetof(kvd_matrix_wrapper, adapt)},
        {"interp", "Interp", offsetof(kvd_matrix_wrapper, interp)},
        {"usesrcdim", "Usesrcdim", offsetof(kvd_matrix_wrapper, usesrcdim)},
        {"usedstdim", "Usedstdim", offsetof(kvd_matrix_wrapper, usedstdim)},
    };
    for (const Flag &f : flags)
        kit::add_attr(c, kit::offset_attr(f.name, _kvd_sym_char, kOwnAttrFlags, f.offset), {.label = f.label});
}

}  // namespace

// ---- creation and naming ----

kvd_matrix_wrapper *kvd_matrix_wrapper_new(zav_symbol *, long argc, zav_atom *argv) {
    auto *x = static_cast<kvd_matrix_wrapper *>(kit::object_alloc(&_kvd_matrix_wrapper_class));
    if (!x) return nullptr;
    if (argc < 0 || !argv) argc = 0;

    kvd_matrix_info info;
    kvd_matrix_info_default(&info);
    x->name = _kvd_sym_nothing;
    x->adapt = 1;
    // Starts with the identity map: plane 0 to 0, plane 1 to 1, and so on.
    for (long i = 0; i < KVD_MATRIX_MAXPLANECOUNT; i++) x->info.planemap[i] = i;
    x->path = path_getdefault();

    long i = 0;
    if (argc > 0 && argv[0].a_type == A_SYM) {
        x->name = argv[0].a_w.w_sym ? argv[0].a_w.w_sym : _kvd_sym_nothing;
        i = 1;
    }
    // Arguments after the optional name fix the shape and so turn adapt off. For "foo 4 char 320
    // 240" the name is foo, planecount is 4, type is char, dim is {320, 240} and dimcount is 2.
    // Dimensions past KVD_MATRIX_MAXDIMCOUNT are ignored, and with none given the default dimcount
    // stays.
    if (argc > i) {
        x->adapt = 0;
        info.planecount = long(atom_getlong(&argv[i]));
        if (argc > i + 1 && argv[i + 1].a_type == A_SYM && argv[i + 1].a_w.w_sym) info.type = argv[i + 1].a_w.w_sym;
        long n = 0;
        for (long k = i + 2; k < argc && n < KVD_MATRIX_MAXDIMCOUNT; k++) info.dim[n++] = long(atom_getlong(&argv[k]));
        if (n) info.dimcount = n;
    }
    if (!has_name(x)) x->name = kvd_symbol_unique();

    // Registration answers whoever holds the name; when that is an earlier matrix, the one made
    // here is not needed.
    void *made = kvd_object_new(_kvd_sym_kvd_matrix, &info);
    void *m = made ? kvd_object_method(made, _kvd_sym_register, x->name) : nullptr;
    if (made && m != made) kvd_object_free(made);
    // Also catches a failed creation, where m is null, and a name that is held by something other
    // than a matrix.
    if (!is_matrix(m)) {
        kvd_object_post(x, "error could not create kvd.matrix %s", x->name->s_name);
        object_free(x);
        return nullptr;
    }
    // Registration may have answered an earlier matrix with another shape. Explicit arguments
    // reshape it for everyone who shares it, while without them it keeps the shape it has.
    if (!x->adapt) kvd_object_method(m, _kvd_sym_setinfo, &info);
    hold(x, m);
    kvd_object_attach(x->name, x);
    return x;
}

void kvd_matrix_wrapper_free(kvd_matrix_wrapper *x) {
    if (!x) return;
    if (has_name(x)) kvd_object_detach(x->name, x);
    void *m = x->matrix;
    if (!m) return;
    // Letting go first detaches x, so freeing the matrix does not send this half-destroyed wrapper
    // a notification. Other wrappers still attached to the matrix hear of it through
    // kvd_matrix_wrapper_notify.
    let_go(x);
    kvd_object_free(m);
}

kvd_err kvd_matrix_wrapper_name(kvd_matrix_wrapper *x, void *, long argc, zav_atom *argv) {
    if (!x) return KVD_ERR_INVALID_PTR;
    zav_symbol *name = argc > 0 && argv && argv[0].a_type == A_SYM ? argv[0].a_w.w_sym : nullptr;
    // A missing, non-symbol or nothing name gets a unique one, so the wrapper always leaves here
    // with a usable name.
    if (!name || name == _kvd_sym_nothing) name = kvd_symbol_unique();
    if (has_name(x)) kvd_object_detach(x->name, x);
    x->name = name;
    if (void *old = x->matrix) {
        void *m = kvd_object_method(old, _kvd_sym_register, name);
        // Registration answers a different matrix when the new name is already taken, and the
        // wrapper then moves over to that one. If two wrappers held the old matrix, let_go answers
        // 1 and it survives for the other; if x was alone, it answers 0 and the old matrix is
        // freed. When the answer is the same matrix, the holds do not change.
        if (m != old && is_matrix(m)) {
            bool last = let_go(x) == 0;
            hold(x, m);
            if (last) kvd_object_free(old);
        }
    }
    kvd_object_attach(name, x);
    return KVD_ERR_NONE;
}

// Only the held matrix going away matters: a name can change hands, a matrix pointer cannot.
void *kvd_matrix_wrapper_notify(kvd_matrix_wrapper *x, zav_symbol *, zav_symbol *msg, void *sender, void *) {
    if (!x || msg != _kvd_sym_free || !x->matrix || sender != x->matrix) return nullptr;
    kvd_object_error(x, "kvd_matrix_wrapper: freeing referenced matrix %s", x->name ? x->name->s_name : "");
    // After this the wrapper stays empty. A later rename gives it a name but no matrix, because
    // kvd_matrix_wrapper_name only rebinds a wrapper that still holds one.
    if (has_name(x)) kvd_object_detach(x->name, x);
    x->name = _kvd_sym_nothing;
    let_go(x);
    return nullptr;
}

void *kvd_matrix_wrapper_getmatrix(kvd_matrix_wrapper *x) { return x ? x->matrix : nullptr; }

// ---- copying from another matrix ----

kvd_err kvd_matrix_wrapper_frommatrix(kvd_matrix_wrapper *x, zav_symbol *, long argc, zav_atom *argv, zav_atom *) {
    if (!x || argc < 1 || !argv) return KVD_ERR_NONE;
    void *src = nullptr;
    // The source may be a wrapper object or the registered name of a matrix. Anything else, or a
    // wrapper that holds no matrix, leaves the destination as it was and still reports no error.
    if (is_wrapper(argv[0])) {
        src = static_cast<kvd_matrix_wrapper *>(argv[0].a_w.w_obj)->matrix;
    } else if (argv[0].a_type == A_SYM && argv[0].a_w.w_sym) {
        void *o = kvd_object_findregistered(argv[0].a_w.w_sym);
        if (is_matrix(o)) src = o;
    }
    if (!src || !x->matrix) return KVD_ERR_NONE;
    // Must come before the copy: the destination first takes the source's shape and type, so that
    // the data then lands in a matrix of matching layout.
    if (x->adapt) {
        kvd_matrix_info in;
        kvd_matrix_info_default(&in);
        kvd_object_method(src, _kvd_sym_getinfo, &in);
        kvd_object_method(x->matrix, _kvd_sym_setinfo, &in);
    }
    // The copy clamps ranges in this record, never in the attributes.
    kvd_matrix_frommatrix_info copy = x->info;
    // The flags are rebuilt from the separate attributes on every copy, replacing whatever
    // x->info.flags held. With interp and usedstdim on, the result is the INTERP and USEDSTDIM
    // bits together.
    copy.flags = (x->interp ? KVD_FROMMATRIX_INTERP : 0) | (x->usesrcdim ? KVD_FROMMATRIX_USESRCDIM : 0) |
                 (x->usedstdim ? KVD_FROMMATRIX_USEDSTDIM : 0);
    kvd_object_method(x->matrix, _kvd_sym_frommatrix, src, &copy);
    return KVD_ERR_NONE;
}

// ---- forwarding ----

kvd_err kvd_matrix_wrapper_attrwrap_get(kvd_matrix_wrapper *x, void *attr, long *argc, zav_atom **argv) {
    if (!x || !attr || !x->matrix) return ZAV_ERR_GENERIC;
    // The attribute passed in is the wrapper's mirror, which carries the same name as the matrix's
    // own attribute. That name is the whole link between the two.
    auto *name = static_cast<zav_symbol *>(kvd_object_method(attr, _kvd_sym_getname));
    return object_attr_getvalueof(x->matrix, name, argc, argv);
}

kvd_err kvd_matrix_wrapper_attrwrap_set(kvd_matrix_wrapper *x, void *attr, long argc, zav_atom *argv) {
    if (!x || !attr || !x->matrix) return ZAV_ERR_GENERIC;
    auto *name = static_cast<zav_symbol *>(kvd_object_method(attr, _kvd_sym_getname));
    return object_attr_setvalueof(x->matrix, name, argc, argv);
}

kvd_err kvd_matrix_wrapper_methodwrap(kvd_matrix_wrapper *x, zav_symbol *s, long argc, zav_atom *argv, zav_atom *rv) {
    if (!x || !x->matrix) return ZAV_ERR_GENERIC;
    zav_atom args[kMaxForwardedAtoms];
    long n = forward_args(argc, argv, args, kMaxForwardedAtoms);
    // One function serves every mirrored message: s is the name it was called under, and it picks
    // the method on the matrix.
    return object_method_typed(x->matrix, s, n, args, rv);
}

kvd_err kvd_matrix_wrapper_opwrap(kvd_matrix_wrapper *x, zav_symbol *s, long argc, zav_atom *argv, zav_atom *rv) {
    if (!x || !x->matrix) return KVD_ERR_NONE;
    zav_atom list[kMaxOpAtoms];
    // The message name becomes the first argument of "op", so a message "+" with the argument 5 is
    // sent as "op + 5", where n is 2.
    atom_setsym(&list[0], s);
    long n = 1 + forward_args(argc, argv, list + 1, kMaxOpAtoms - 1);
    return object_method_typed(x->matrix, _kvd_sym_op, n, list, rv);
}

// ---- the class ----

kvd_err kvd_matrix_wrapper_wrapit(void *cls) {
    auto *c = static_cast<zav_class *>(cls);
    // The matrix class must already be registered, since everything below is read from it.
    zav_class *mc = class_findbyname(ps_korvid, _kvd_sym_kvd_matrix);
    if (!c || !mc) {
        kvd_object_error(nullptr, "kvd_matrix_wrapper: could not find kvd_matrix class");
        return KVD_ERR_GENERIC;
    }

    // Attributes the user may see or set, forwarded by name.
    if (auto *table = static_cast<zav_hashtab *>(class_attr_table(mc))) {
        long count = 0;
        zav_symbol **keys = nullptr;
        hashtab_getkeys(table, &count, &keys);
        for (long i = 0; i < count; i++) {
            void *attr = nullptr;
            if (hashtab_lookup(table, keys[i], &attr) != ZAV_ERR_NONE || !attr) continue;
            long canset = long(kvd_object_method(attr, _kvd_sym_usercanset));
            long canget = long(kvd_object_method(attr, _kvd_sym_usercanget));
            if (!canset && !canget) continue;
            auto *type = static_cast<zav_symbol *>(kvd_object_method(attr, _kvd_sym_gettype));
            // Keeps the matrix's access rules on the mirror: an attribute that can be read but not
            // set gets KVD_ATTR_USER_NO_SET. Those closed both ways were skipped above.
            long flags = (canset ? 0 : KVD_ATTR_USER_NO_SET) | (canget ? 0 : KVD_ATTR_USER_NO_GET);
            void *mirror = kit::value_attr(keys[i]->s_name, type, flags, kit::getter(kvd_matrix_wrapper_attrwrap_get),
                                           kit::setter(kvd_matrix_wrapper_attrwrap_set));
            // A mirror the class did not accept still belongs to this function and has to be freed
            // here.
            if (mirror && kit::add_attr(c, mirror) != KVD_ERR_NONE) kvd_object_free(mirror);
        }
        if (keys) sysmem_freeptr(keys);
    }

    // Public methods, and private ones that have a typed entry.
    for (zav_messlist *e = class_messlist(mc); e && e->m_sym; e++) {
        const zav_messlist *use = e;
        // An A_CANT method takes raw C arguments and cannot be called with atoms, so its typed
        // entry, where there is one, is mirrored instead. A method without one is dropped by the
        // next test.
        if (e->m_type[0] == A_CANT)
            if (zav_messlist *typed = class_typedwrapper_get(mc, e->m_sym)) use = typed;
        if (use->m_type[0] == A_CANT || !use->m_sym || use->m_sym == _kvd_sym_assist ||
            use->m_sym == _kvd_sym_preset)
            continue;
        class_addmethod(c, kit::method(kvd_matrix_wrapper_methodwrap), use->m_sym->s_name, A_GIMMEBACK, 0);
    }

    for (const Forwarded &op : kOperators)
        if (op.offered) class_addmethod(c, kit::method(kvd_matrix_wrapper_opwrap), op.name, A_GIMMEBACK, 0);
    return KVD_ERR_NONE;
}

namespace {

// The two A_CANT entries are called from C with plain pointers and are not available as messages
// with atoms.
const kit::Method kMethods[] = {
    {"exportmovie", kit::method(kvd_matrix_wrapper_export_movie), {A_GIMMEBACK}},
    {"exportimage", kit::method(kvd_matrix_wrapper_exportimage), {A_GIMMEBACK}},
    {"importmovie", kit::method(kvd_matrix_wrapper_import_movie), {A_GIMMEBACK}},
    {"read", kit::method(kvd_matrix_wrapper_read), {A_GIMMEBACK}},
    {"write", kit::method(kvd_matrix_wrapper_write), {A_GIMMEBACK}},
    {"frommatrix", kit::method(kvd_matrix_wrapper_frommatrix), {A_GIMMEBACK}},
    {"notify", kit::method(kvd_matrix_wrapper_notify), {A_CANT}},
    {"getmatrix", kit::method(kvd_matrix_wrapper_getmatrix), {A_CANT}},
};

}  // namespace

kvd_err kvd_matrix_wrapper_init(void) {
    // Makes repeated calls harmless: the class is built once and later calls return at once.
    if (_kvd_matrix_wrapper_class) return KVD_ERR_NONE;
    // The host's own class functions: the wrapper mirrors the matrix's messages instead of taking
    // the three every library class gets.
    zav_class *c = class_new("kvd_matrix_wrapper", kit::method(kvd_matrix_wrapper_new),
                             kit::method(kvd_matrix_wrapper_free), long(sizeof(kvd_matrix_wrapper)), nullptr, A_GIMME,
                             0);
    if (!c) return KVD_ERR_OUT_OF_MEMORY;
    kit::add_methods(c, kMethods);
    add_own_attrs(c);

    kvd_matrix_wrapper_wrapit(c);
    // The wrapper declares no type attribute of its own. It can only come from the mirror, so this
    // has to follow kvd_matrix_wrapper_wrapit.
    kit::decorate(class_attr_get(c, _kvd_sym_type), {.style = "enum", .enumvals = kit::kNumericTypeNames});

    _kvd_matrix_wrapper_class = c;
    return kvd_err_from_zav_err(class_register(ps_korvid, c));
}
