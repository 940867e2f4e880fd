// Matrix-operator I/O description: the entries (kvd_mop_io) that stand for an operator's input and
// output matrices, their restrictions, and the description (kvd_mop) holding the two entry lists.
#include "kvd_mop.h"

#include <stdarg.h>
#include <stddef.h>
#include <stdint.h>
#include <stdio.h>
#include <string.h>

#include "kvd_attr.h"
#include "kvd_object.h"
#include "kvd_startup.h"
#include "kvd_symbols.h"
#include "runtime/kit_class.h"
#include "runtime/kit_elem.h"

#include <initializer_list>

namespace kit = kvd::kit;

// Describes what matrices an operator takes and gives. A description holds an input list and an
// output list of entries; each entry carries limits on type, planes and dimensions and may point
// to a matrix, to which it forwards messages it does not know itself. The restrict methods bend a
// proposed record to those limits, and the calculation hands both lists to the operator object.
// The stored counts drive the loops over the lists, so entries are added and removed together with
// their count. Both classes must be set up by kvd_mop_init before copies are made.
void *_kvd_mop_class = nullptr;
void *_kvd_mop_io_class = nullptr;

namespace {

long clamp(long v, long lo, long hi) { return v < lo ? lo : v > hi ? hi : v; }

using kit::method;

// The first entry gets the bare base name and later ones their number: "in", "in2", "in3".
void name_entry(kvd_mop_io *io, const char *base, long number) {
    char text[64];
    if (number <= 1)
        snprintf(text, sizeof text, "%s", base);
    else
        snprintf(text, sizeof text, "%s%ld", base, number);
    io->ioname = gensym(text);
}

kvd_linklist *new_list() { return static_cast<kvd_linklist *>(kvd_object_new(_kvd_sym_kvd_linklist)); }

// Makes, appends and names one entry; false when it cannot be had.
bool append_entry(kvd_linklist *list, const char *base, long number) {
    kvd_mop_io *io = kvd_mop_io_new();
    if (!io) return false;
    name_entry(io, base, number);
    if (kvd_linklist_append(list, io) < 0) {
        // The list did not take the entry, so nobody else would free it.
        kvd_object_free(io);
        return false;
    }
    return true;
}

// The count afterwards always equals the entries that exist, also when an entry cannot be made.
kvd_err add_entries(long *count, kvd_linklist *list, const char *base, long n) {
    // Numbering goes on from the present count: with 2 inputs, adding 3 makes "in3", "in4" and
    // "in5" and a count of 5.
    long first = *count < 0 ? 0 : *count;
    if (n < 0) n = 0;
    for (long k = 0; k < n; k++) {
        if (!append_entry(list, base, first + k + 1)) {
            *count = first + k;
            // Entries made before the failure stay in the list. If the second of three cannot be
            // made, the count has still grown by one.
            return KVD_ERR_OUT_OF_MEMORY;
        }
    }
    *count = first + n;
    return KVD_ERR_NONE;
}

kvd_err delete_tail(long *count, kvd_linklist *list) {
    if (!list || *count < 1) return KVD_ERR_NONE;
    long size = kvd_linklist_getsize(list);
    // The size test keeps an empty list from being asked for index -1.
    if (size > 0) kvd_linklist_deleteindex(list, size - 1);
    (*count)--;
    return KVD_ERR_NONE;
}

kvd_mop_io *entry_at(kvd_linklist *list, long index) {
    // Callers count entries from 1 while the list counts from 0. Index 0 and negative ones give
    // null.
    if (!list || index < 1) return nullptr;
    return static_cast<kvd_mop_io *>(kvd_linklist_getindex(list, index - 1));
}

// fn on entries 0..count-1 of the list, skipping missing ones.
template <class F> void each_entry(kvd_linklist *list, long count, F fn) {
    if (!list) return;
    for (long i = 0; i < count; i++)
        if (auto *io = static_cast<kvd_mop_io *>(kvd_linklist_getindex(list, i))) fn(io);
}

// Visits the inputs first, then the outputs. Both loops run to the stored counts, not to the list
// sizes.
template <class F> void each_io(kvd_mop *x, F fn) {
    each_entry(x->inputlist, x->inputcount, fn);
    each_entry(x->outputlist, x->outputcount, fn);
}

void nolink(kvd_mop_io *io) {
    // An entry lookup with a bad index arrives here as null and is ignored.
    if (!io) return;
    io->typelink = 0;
    io->planelink = 0;
    io->dimlink = 0;
}

}  // namespace

// ---- entries ----

kvd_mop_io *kvd_mop_io_new(void) {
    auto *x = static_cast<kvd_mop_io *>(kit::object_alloc(&_kvd_mop_io_class));
    if (!x) return nullptr;
    x->ioname = _kvd_sym_io;
    // A new entry accepts each numeric element type. The table holds the addresses of the symbol
    // variables, so the symbols are read at this moment and must exist by then.
    for (size_t i = 0; i < kit::kNumericCount; i++) x->types[i] = *kit::kElems[i].sym;
    x->typecount = long(kit::kNumericCount);
    x->mindimcount = 1;
    x->maxdimcount = KVD_MATRIX_MAXDIMCOUNT;
    x->minplanecount = 1;
    x->maxplanecount = KVD_MATRIX_MAXPLANECOUNT;
    // The three links start switched on; the nolink functions clear them for a single entry.
    x->typelink = 1;
    x->dimlink = 1;
    x->planelink = 1;
    return x;
}

// The matrix and the special pointer are only referred to by the entry and are not freed with it.
kvd_err kvd_mop_io_free(kvd_mop_io *) { return KVD_ERR_NONE; }

kvd_mop_io *kvd_mop_io_newcopy(kvd_mop_io *x) {
    if (!x) return nullptr;
    kvd_mop_io *y = kvd_mop_io_new();
    if (!y) return nullptr;
    // Copies the fields behind the object header, because the new object must keep the header it
    // was allocated with. The copy is shallow: both entries then point to the same matrix and the
    // same special data.
    memcpy(reinterpret_cast<char *>(y) + sizeof(kvd_object_header),
           reinterpret_cast<const char *>(x) + sizeof(kvd_object_header),
           sizeof(kvd_mop_io) - sizeof(kvd_object_header));
    return y;
}

kvd_err kvd_mop_io_restrict_type(kvd_mop_io *x, kvd_matrix_info *info) {
    if (!x || !info) return KVD_ERR_INVALID_PTR;
    // The clamp keeps the scan inside types[] whatever typecount holds.
    long n = clamp(x->typecount, 0, KVD_MOP_IO_MAXTYPES);
    for (long i = 0; i < n; i++)
        if (x->types[i] == info->type) return KVD_ERR_NONE;
    zav_symbol *t = x->matrix ? object_attr_getsym(x->matrix, _kvd_sym_type) : nullptr;
    // A refused type is replaced by that of the attached matrix if it has a non-empty one, else by
    // the first listed type. The error code then tells the caller that the record was changed, not
    // that it is unusable.
    info->type = t && *t->s_name ? t : x->types[0];
    return KVD_ERR_GENERIC;
}

kvd_err kvd_mop_io_restrict_planecount(kvd_mop_io *x, kvd_matrix_info *info) {
    if (!x || !info) return KVD_ERR_INVALID_PTR;
    long p = info->planecount;
    if (p >= x->minplanecount && p <= x->maxplanecount) return KVD_ERR_NONE;
    // With limits 1 and 3, a count of 4 becomes 3 and a count of 0 becomes 1. As with types, the
    // error code reports the adjustment.
    info->planecount = p > x->minplanecount ? (p < x->maxplanecount ? p : x->maxplanecount) : x->minplanecount;
    return KVD_ERR_GENERIC;
}

kvd_err kvd_mop_io_restrict_dim(kvd_mop_io *x, kvd_matrix_info *info) {
    if (!x || !info) return KVD_ERR_INVALID_PTR;
    kvd_err e = KVD_ERR_NONE;
    // Counts set through their own attributes may lie anywhere; only the record's 32 entries exist.
    long mincount = clamp(x->mindimcount, 0, KVD_MATRIX_MAXDIMCOUNT);
    long maxcount = clamp(x->maxdimcount, 0, KVD_MATRIX_MAXDIMCOUNT);
    // A limit of 0 means no limit, here and for the sizes below.
    if (mincount && info->dimcount < mincount) {
        // Dimensions that come into use get size 1. With dimcount 1 and a minimum of 3, dim[1] and
        // dim[2] are set to 1 before the count rises to 3.
        for (long i = info->dimcount < 0 ? 0 : info->dimcount; i < mincount; i++) info->dim[i] = 1;
        info->dimcount = mincount;
        e = KVD_ERR_GENERIC;
    } else if (maxcount && info->dimcount > maxcount) {
        // Only the count drops; the surplus sizes stay in the record behind it.
        info->dimcount = maxcount;
        e = KVD_ERR_GENERIC;
    }
    // Runs over all 32 slots, so a limit also acts on a slot beyond dimcount. The minimum is
    // tested first, and a size raised to it is not held against the maximum as well: with mindim
    // 16, a size of 8 becomes 16.
    for (long i = 0; i < KVD_MATRIX_MAXDIMCOUNT; i++) {
        if (x->mindim[i] && info->dim[i] < x->mindim[i]) {
            info->dim[i] = x->mindim[i];
            e = KVD_ERR_GENERIC;
        } else if (x->maxdim[i] && info->dim[i] > x->maxdim[i]) {
            info->dim[i] = x->maxdim[i];
            e = KVD_ERR_GENERIC;
        }
    }
    return e;
}

kvd_err kvd_mop_io_special(kvd_mop_io *x, void *special) {
    if (!x) return KVD_ERR_INVALID_PTR;
    x->special = special;
    return KVD_ERR_NONE;
}

void *kvd_mop_io_getspecial(kvd_mop_io *x) { return x ? x->special : nullptr; }

// Messages the entry's class lacks ("lock", "getinfo", "getdata", ...) go to its matrix.
void *kvd_mop_io_decorator(kvd_mop_io *x, zav_symbol *) { return x ? x->matrix : nullptr; }

kvd_err kvd_mop_io_matrix(kvd_mop_io *x, void *matrix) {
    if (!x) return KVD_ERR_INVALID_PTR;
    // Only the pointer is stored. Null detaches the entry, and the decorator then has nothing to
    // forward to.
    x->matrix = matrix;
    return KVD_ERR_NONE;
}

void *kvd_mop_io_getmatrix(kvd_mop_io *x) { return x ? x->matrix : nullptr; }

kvd_err kvd_mop_io_ioproc(kvd_mop_io *x, kvd_mop_ioproc_fn fn) {
    if (!x) return KVD_ERR_INVALID_PTR;
    x->ioproc = fn;
    return KVD_ERR_NONE;
}

kvd_mop_ioproc_fn kvd_mop_io_getioproc(kvd_mop_io *x) { return x ? x->ioproc : nullptr; }

// ---- descriptions ----

kvd_mop *kvd_mop_new(long inputcount, long outputcount) {
    auto *x = static_cast<kvd_mop *>(kit::object_alloc(&_kvd_mop_class));
    if (!x) return nullptr;
    x->caninplace = 1;
    x->adapt = 1;
    x->outputmode = 1;
    x->inputlist = new_list();
    x->outputlist = new_list();
    if (!x->inputlist || !x->outputlist) {
        // One of the lists may be null here; kvd_mop_free copes with either missing.
        kvd_object_free(x);
        return nullptr;
    }
    // Entries are counted as they are made, so a failure leaves nothing to account for.
    long ins = 0, outs = 0;
    // The counts are kept in locals until both lists are complete, so the object never shows a
    // count for entries that were not made.
    if (add_entries(&ins, x->inputlist, "in", inputcount) != KVD_ERR_NONE ||
        add_entries(&outs, x->outputlist, "out", outputcount) != KVD_ERR_NONE) {
        kvd_object_free(x);
        return nullptr;
    }
    x->inputcount = inputcount;
    x->outputcount = outputcount;
    return x;
}

kvd_err kvd_mop_free(kvd_mop *x) {
    if (!x) return KVD_ERR_NONE;
    if (x->inputlist) kvd_object_free(x->inputlist);
    if (x->outputlist) kvd_object_free(x->outputlist);
    // Cleared so that a later lookup through the description finds no list instead of a freed one.
    x->inputlist = nullptr;
    x->outputlist = nullptr;
    return KVD_ERR_NONE;
}

kvd_err kvd_mop_matrix_calc(kvd_mop *x, void *op) {
    if (!x || !op) return KVD_ERR_INVALID_PTR;
    // The operator receives lists of entries, not of matrices; it reaches the matrices through the
    // entries' forwarding.
    return kvd_err(intptr_t(kvd_object_method(op, _kvd_sym_matrix_calc, x->inputlist,
                                              x->outputlist)));
}

kvd_mop_io *kvd_mop_getinput(kvd_mop *x, long index) { return x ? entry_at(x->inputlist, index) : nullptr; }
kvd_mop_io *kvd_mop_getoutput(kvd_mop *x, long index) { return x ? entry_at(x->outputlist, index) : nullptr; }
kvd_linklist *kvd_mop_getinputlist(kvd_mop *x) { return x ? x->inputlist : nullptr; }
kvd_linklist *kvd_mop_getoutputlist(kvd_mop *x) { return x ? x->outputlist : nullptr; }

kvd_err kvd_mop_special(kvd_mop *x, void *special) {
    if (!x) return KVD_ERR_INVALID_PTR;
    x->special = special;
    return KVD_ERR_NONE;
}

void *kvd_mop_getspecial(kvd_mop *x) { return x ? x->special : nullptr; }

kvd_mop *kvd_mop_newcopy(kvd_mop *x) {
    if (!x) return nullptr;
    // Allocated directly instead of through kvd_mop_new, since the entries are to be copied from x
    // rather than made with default limits and names.
    auto *y = static_cast<kvd_mop *>(kvd_object_alloc(_kvd_mop_class));
    if (!y) return nullptr;
    // The special pointer is shared with the original, while lists and entries are the copy's own.
    y->special = x->special;
    y->inputcount = x->inputcount;
    y->outputcount = x->outputcount;
    y->caninplace = x->caninplace;
    y->adapt = x->adapt;
    y->outputmode = x->outputmode;
    y->inputlist = new_list();
    y->outputlist = new_list();
    // When either list is missing, ok is false from the start and the loop body below never
    // touches the null list.
    bool ok = y->inputlist && y->outputlist;
    const struct {
        kvd_linklist *from, *to;
        long count;
    } sides[] = {{x->inputlist, y->inputlist, x->inputcount}, {x->outputlist, y->outputlist, x->outputcount}};
    for (const auto &side : sides) {
        for (long i = 0; ok && i < side.count; i++) {
            auto *io = side.from ? static_cast<kvd_mop_io *>(kvd_linklist_getindex(side.from, i)) : nullptr;
            kvd_mop_io *copy = io ? kvd_mop_io_newcopy(io) : nullptr;
            // A missing source entry fails the whole copy, because the count already taken over
            // would otherwise promise an entry that is not there.
            if (!copy) {
                ok = false;
            } else if (kvd_linklist_append(side.to, copy) < 0) {
                // This copy is in no list yet, so freeing y below would not reach it.
                kvd_object_free(copy);
                ok = false;
            }
        }
    }
    if (!ok) {
        kvd_object_free(y);
        return nullptr;
    }
    return y;
}

kvd_err kvd_mop_addinputs(kvd_mop *x, long n) {
    // A missing description or list counts as nothing to do, not as an error.
    if (!x || !x->inputlist) return KVD_ERR_NONE;
    return add_entries(&x->inputcount, x->inputlist, "in", n);
}

kvd_err kvd_mop_addoutputs(kvd_mop *x, long n) {
    if (!x || !x->outputlist) return KVD_ERR_NONE;
    return add_entries(&x->outputcount, x->outputlist, "out", n);
}

kvd_err kvd_mop_input_deletetail(kvd_mop *x) {
    if (!x) return KVD_ERR_NONE;
    return delete_tail(&x->inputcount, x->inputlist);
}

kvd_err kvd_mop_output_deletetail(kvd_mop *x) {
    if (!x) return KVD_ERR_NONE;
    return delete_tail(&x->outputcount, x->outputlist);
}

kvd_err kvd_mop_single_type(kvd_mop *x, zav_symbol *type) {
    if (!x || !type) return KVD_ERR_NONE;
    each_io(x, [type](kvd_mop_io *io) {
        // With typecount 1 only the first slot is looked at, so the older types behind it no
        // longer count.
        io->types[0] = type;
        io->typecount = 1;
    });
    return KVD_ERR_NONE;
}

kvd_err kvd_mop_single_planecount(kvd_mop *x, long planecount) {
    if (!x) return KVD_ERR_NONE;
    each_io(x, [planecount](kvd_mop_io *io) {
        // Equal limits leave one legal value: after a call with 4, kvd_mop_io_restrict_planecount
        // turns both 1 and 7 into 4.
        io->minplanecount = planecount;
        io->maxplanecount = planecount;
    });
    return KVD_ERR_NONE;
}

kvd_err kvd_mop_methodall_imp(kvd_mop *x, zav_symbol *s, void *p1, void *p2, void *p3, void *p4, void *p5, void *p6,
                              void *p7, void *p8) {
    if (!x || !s) return KVD_ERR_NONE;
    // The entries' answers are dropped, so a failing entry neither stops the round nor shows in
    // the result.
    each_io(x, [=](kvd_mop_io *io) { kvd_object_method_imp(io, s, p1, p2, p3, p4, p5, p6, p7, p8); });
    return KVD_ERR_NONE;
}

#undef kvd_mop_methodall
kvd_err kvd_mop_methodall(kvd_mop *x, zav_symbol *s, ...) {
    void *p[8];
    va_list ap;
    va_start(ap, s);
    // Eight pointers are read whatever the message needs, so the caller has to pass eight
    // arguments of pointer type after the symbol.
    for (auto &w : p) w = va_arg(ap, void *);
    va_end(ap);
    return kvd_mop_methodall_imp(x, s, p[0], p[1], p[2], p[3], p[4], p[5], p[6], p[7]);
}

kvd_err kvd_mop_input_nolink(kvd_mop *x, long index) {
    // An index without an entry changes nothing and still reports success.
    nolink(kvd_mop_getinput(x, index));
    return KVD_ERR_NONE;
}

kvd_err kvd_mop_output_nolink(kvd_mop *x, long index) {
    nolink(kvd_mop_getoutput(x, index));
    return KVD_ERR_NONE;
}

// ---- classes ----

namespace {

// A message listed here is answered by the entry itself and no longer reaches the matrix behind
// it, so a new row can hide a matrix method of the same name.
const kit::Method kEntryMethods[] = {
    {"newcopy", method(kvd_mop_io_newcopy), {A_CANT}},
    {"restrict_type", method(kvd_mop_io_restrict_type), {A_CANT}},
    {"restrict_planecount", method(kvd_mop_io_restrict_planecount), {A_CANT}},
    {"restrict_dim", method(kvd_mop_io_restrict_dim), {A_CANT}},
    {"special", method(kvd_mop_io_special), {A_CANT}},
    {"getspecial", method(kvd_mop_io_getspecial), {A_CANT}},
    {"decorator", method(kvd_mop_io_decorator), {A_CANT}},
    {"matrix", method(kvd_mop_io_matrix), {A_CANT}},
    {"getmatrix", method(kvd_mop_io_getmatrix), {A_CANT}},
    {"ioproc", method(kvd_mop_io_ioproc), {A_CANT}},
    {"getioproc", method(kvd_mop_io_getioproc), {A_CANT}},
};

// Deleting the tail, the single type and plane count, the message to all entries and the nolink
// calls have no row here; they are plain functions only.
const kit::Method kMethods[] = {
    {"matrix_calc", method(kvd_mop_matrix_calc), {A_CANT}},
    {"getinput", method(kvd_mop_getinput), {A_CANT}},
    {"getoutput", method(kvd_mop_getoutput), {A_CANT}},
    {"getinputlist", method(kvd_mop_getinputlist), {A_CANT}},
    {"getoutputlist", method(kvd_mop_getoutputlist), {A_CANT}},
    {"special", method(kvd_mop_special), {A_CANT}},
    {"getspecial", method(kvd_mop_getspecial), {A_CANT}},
    {"newcopy", method(kvd_mop_newcopy), {A_CANT}},
    {"addinputs", method(kvd_mop_addinputs), {A_CANT}},
    {"addoutputs", method(kvd_mop_addoutputs), {A_CANT}},
};

// A field attribute of the default getter and setter.
struct Field {
    const char *name;
    // The address of the symbol variable, read only when add_fields runs.
    zav_symbol *const *type;
    size_t offset;
};

void add_fields(void *c, std::initializer_list<Field> fields) {
    for (const Field &f : fields) kit::add_attr(c, kit::offset_attr(f.name, *f.type, 0, f.offset));
}

}  // namespace

kvd_err kvd_mop_init(void) {
    // A repeated call after a complete set-up does nothing.
    if (_kvd_mop_class) return KVD_ERR_NONE;
    void *io = kit::class_new(
        {"kvd_mop_io", method(kvd_mop_io_new), method(kvd_mop_io_free), long(sizeof(kvd_mop_io)), {0}},
        kEntryMethods);
    if (!io) return KVD_ERR_OUT_OF_MEMORY;
    // as_matrix compares an object's class with this pointer to tell that it is an entry standing
    // for a matrix.
    _kvd_mop_io_class = io;
    kit::add_attr(io, kit::array_attr("types", _kvd_sym_symbol, KVD_MOP_IO_MAXTYPES, 0,
                                      offsetof(kvd_mop_io, typecount), offsetof(kvd_mop_io, types)));
    // The length of this list is the same mindimcount field that kvd_mop_io_restrict_dim reads as
    // the smallest dimension count; maxdim and maxdimcount are paired likewise.
    kit::add_attr(io, kit::array_attr("mindim", _kvd_sym_long, KVD_MATRIX_MAXDIMCOUNT, 0,
                                      offsetof(kvd_mop_io, mindimcount), offsetof(kvd_mop_io, mindim)));
    kit::add_attr(io, kit::array_attr("maxdim", _kvd_sym_long, KVD_MATRIX_MAXDIMCOUNT, 0,
                                      offsetof(kvd_mop_io, maxdimcount), offsetof(kvd_mop_io, maxdim)));
    add_fields(io, {
                       {"mindimcount", &_kvd_sym_long, offsetof(kvd_mop_io, mindimcount)},
                       {"maxdimcount", &_kvd_sym_long, offsetof(kvd_mop_io, maxdimcount)},
                       {"minplanecount", &_kvd_sym_long, offsetof(kvd_mop_io, minplanecount)},
                       {"maxplanecount", &_kvd_sym_long, offsetof(kvd_mop_io, maxplanecount)},
                       {"typelink", &_kvd_sym_char, offsetof(kvd_mop_io, typelink)},
                       {"dimlink", &_kvd_sym_char, offsetof(kvd_mop_io, dimlink)},
                       {"planelink", &_kvd_sym_char, offsetof(kvd_mop_io, planelink)},
                       {"ioname", &_kvd_sym_symbol, offsetof(kvd_mop_io, ioname)},
                       {"matrixname", &_kvd_sym_symbol, offsetof(kvd_mop_io, matrixname)},
                   });
    // An error here does not stop the set-up: the second class is still made and registered.
    kvd_err e = kvd_class_register(io);

    void *c = kit::class_new({"kvd_mop", method(kvd_mop_new), method(kvd_mop_free), long(sizeof(kvd_mop))}, kMethods);
    if (!c) return KVD_ERR_OUT_OF_MEMORY;
    _kvd_mop_class = c;
    add_fields(c, {
                      {"inputcount", &_kvd_sym_long, offsetof(kvd_mop, inputcount)},
                      {"outputcount", &_kvd_sym_long, offsetof(kvd_mop, outputcount)},
                      {"caninplace", &_kvd_sym_char, offsetof(kvd_mop, caninplace)},
                      {"adapt", &_kvd_sym_char, offsetof(kvd_mop, adapt)},
                      {"outputmode", &_kvd_sym_char, offsetof(kvd_mop, outputmode)},
                  });
    kvd_err e2 = kvd_class_register(c);
    // The first registration's error wins over the second's.
    return e ? e : e2;
}
