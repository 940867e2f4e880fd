// The element-wise operator: checks and plans a calculation over two inputs and an output, then
// lets the parallel calculator run its walker, which turns the region into vector-kernel calls.
#include <stddef.h>

#include "kvd_attr.h"
#include "kvd_error.h"
#include "kvd_mop.h"
#include "kvd_object.h"
#include "kvd_op.h"
#include "kvd_op_table.h"
#include "kvd_symbols.h"
#include "matrix/kit_locked.h"
#include "runtime/kit_class.h"
#include "runtime/kit_elem.h"

#include <array>
#include <string>

namespace kit = kvd::kit;

void *_kvd_op_class = nullptr;

namespace {

// The names the "op" attribute offers, in the order of its menu: each operator row of the table
// gives the places of its name and alias.
struct MenuName {
    long place;
    const char *text;
};
#define KVD_OP_MENU_(name, alias, argc, c, l, f, d, menu, aliasmenu, forward) {menu, name}, {aliasmenu, alias},
constexpr MenuName kMenuNames[] = {KVD_OP_ROWS(KVD_OP_MENU_)};
#undef KVD_OP_MENU_

constexpr std::array<const char *, KVD_OP_MENU_COUNT> menu() {
    std::array<const char *, KVD_OP_MENU_COUNT> m{};
    for (const MenuName &n : kMenuNames)
        if (n.place >= 0) m[size_t(n.place)] = n.text;
    return m;
}
constexpr std::array<const char *, KVD_OP_MENU_COUNT> kMenu = menu();

constexpr bool menu_complete() {
    long offered = 0;
    for (const MenuName &n : kMenuNames) offered += n.place >= 0;
    for (const char *t : kMenu)
        if (!t) return false;
    return offered == KVD_OP_MENU_COUNT;
}
static_assert(menu_complete(), "each place of the menu is given once");

// "* / + sub ...": the menu as the attribute's words.
std::string menu_text() {
    std::string t;
    for (const char *n : kMenu) {
        if (!t.empty()) t += ' ';
        t += n;
    }
    return t;
}

void reset_ops(kvd_op *x) {
    x->opcount = 1;
    for (zav_symbol *&s : x->op) s = _kvd_sym_pass;
}

bool shared_kernel(kvd_op_vector_fn *table, long planecount) {
    for (long p = 1; p < planecount; p++)
        if (table[p] != table[0]) return false;
    return true;
}

// One 2-dimensional region: n cells per row, `rows` rows.
void walk_rows(kvd_op_vector_fn *table, long n, long rows, long planecount, long elsize,
               kvd_matrix_info *const info[3], char *const data[3]) {
    bool fast = shared_kernel(table, planecount);
    for (int i = 0; i < 3 && fast; i++)
        fast = info[i]->dim[0] >= 2 && info[i]->planecount == planecount &&
               info[i]->dimstride[0] == planecount * elsize;
    kvd_op_vecdesc v[3];

    if (fast) {
        // Whole rows of all planes in one call; rows that follow each other without padding in
        // all three matrices make one call for the whole region.
        long len = n * planecount;
        bool joined = rows > 1;
        for (int i = 0; i < 3 && joined; i++) joined = info[i]->dimstride[1] == len * elsize;
        if (joined) {
            len *= rows;
            rows = 1;
        }
        for (long r = 0; r < rows; r++) {
            for (int i = 0; i < 3; i++) v[i] = {data[i] + r * info[i]->dimstride[1], 1};
            table[0](len, table, &v[0], &v[1], &v[2]);
        }
        return;
    }

    // Each matrix along its own cell stride; a matrix one cell wide repeats that cell. A stride
    // that is no whole number of elements cannot be described to a kernel: such rows go cell by
    // cell.
    int64_t stride[3];
    long planes[3];
    bool by_cell = false;
    for (int i = 0; i < 3; i++) {
        planes[i] = info[i]->planecount > 0 ? info[i]->planecount : 1;
        const long cs = info[i]->dim[0] >= 2 ? info[i]->dimstride[0] : 0;
        stride[i] = cs / elsize;
        if (cs % elsize) by_cell = true;
    }
    for (long r = 0; r < rows; r++) {
        for (long p = 0; p < planecount; p++) {
            char *base[3];
            for (int i = 0; i < 3; i++)
                base[i] = data[i] + r * info[i]->dimstride[1] + (p % planes[i]) * elsize;
            if (!by_cell) {
                for (int i = 0; i < 3; i++) v[i] = {base[i], stride[i]};
                table[p](n, table, &v[0], &v[1], &v[2]);
                continue;
            }
            for (long c = 0; c < n; c++) {
                for (int i = 0; i < 3; i++)
                    v[i] = {base[i] + (info[i]->dim[0] >= 2 ? c * info[i]->dimstride[0] : 0), 0};
                table[p](1, table, &v[0], &v[1], &v[2]);
            }
        }
    }
}

void *op_new_method() { return kvd_op_new(); }
// Made from atoms (by the Java bridge, say): the operator takes none.
void *op_new_typed(zav_symbol *, long, zav_atom *) { return kvd_op_new(); }

// "operands" (private): the operand count of the named operator, 0 when the registry lacks it. The
// matrix's "op" asks it, so the matrix core never reads the registry itself.
long operands(kvd_op *, zav_symbol *name) {
    const kvd_op_fn *f = kvd_op_fn_lookup(name);
    return f ? f->argc : 0;
}

}  // namespace

kvd_op *kvd_op_new(void) {
    auto *x = static_cast<kvd_op *>(kit::object_alloc(&_kvd_op_class));
    if (x) reset_ops(x);
    return x;
}

void kvd_op_free(kvd_op *) {}

void kvd_op_calculate_ndim(kvd_op_vector_fn *table, long dimcount, long *dim, long planecount,
                           kvd_matrix_info *in1info, char *in1data, kvd_matrix_info *in2info,
                           char *in2data, kvd_matrix_info *outinfo, char *outdata,
                           kvd_parallel_piece *) {
    if (dimcount < 1 || !table || !dim || !in1info || !in2info || !outinfo) return;
    if (dimcount > KVD_MATRIX_MAXDIMCOUNT) dimcount = KVD_MATRIX_MAXDIMCOUNT;  // records hold 32 extents
    if (dimcount > 2) {
        const long last = dimcount - 1;
        for (long i = 0; i < dim[last]; i++)
            kvd_op_calculate_ndim(table, last, dim, planecount, in1info,
                                  in1data + i * in1info->dimstride[last], in2info,
                                  in2data + i * in2info->dimstride[last], outinfo,
                                  outdata + i * outinfo->dimstride[last], nullptr);
        return;
    }
    const long elsize = kit::numeric_size(in1info->type);
    const long n = dim[0], rows = dimcount == 1 ? 1 : dim[1];
    if (!elsize || n < 1 || rows < 1 || planecount < 1) return;
    if (planecount > KVD_MATRIX_MAXPLANECOUNT) planecount = KVD_MATRIX_MAXPLANECOUNT;
    kvd_matrix_info *const info[3] = {in1info, in2info, outinfo};
    char *const data[3] = {in1data, in2data, outdata};
    walk_rows(table, n, rows, planecount, elsize, info, data);
}

kvd_err kvd_op_matrix_calc(kvd_op *x, void *inputs, void *outputs) {
    if (!x) return KVD_ERR_INVALID_PTR;
    void *m[3] = {
        inputs ? kvd_object_method(inputs, _kvd_sym_getindex, 0) : nullptr,
        inputs ? kvd_object_method(inputs, _kvd_sym_getindex, 1) : nullptr,
        outputs ? kvd_object_method(outputs, _kvd_sym_getindex, 0) : nullptr,
    };
    if (x->opcount <= 0) reset_ops(x);
    if (!m[0] || !m[1] || !m[2]) return KVD_ERR_INVALID_PTR;

    // Each matrix's record and data are taken together and its storage stays allocated until the
    // calculation ends, whatever another thread does to the matrix meanwhile.
    kit::LockedMatrix in1(m[0]), in2(m[1]), out1(m[2]);
    kvd_matrix_info info[3] = {in1.info(), in2.info(), out1.info()};
    char *data[3] = {in1.data(), in2.data(), out1.data()};

    kvd_err err = KVD_ERR_NONE;
    if (!data[0] || !data[1])
        err = KVD_ERR_INVALID_INPUT;
    else if (!data[2])
        err = KVD_ERR_INVALID_OUTPUT;
    else if (info[0].type != info[1].type || info[0].type != info[2].type)
        err = KVD_ERR_MISMATCH_TYPE;

    if (err == KVD_ERR_NONE) {
        kvd_matrix_info &out = info[2];
        const long dimcount = out.dimcount < 0                         ? 0
                              : out.dimcount > KVD_MATRIX_MAXDIMCOUNT ? KVD_MATRIX_MAXDIMCOUNT
                                                                       : out.dimcount;
        long dim[KVD_MATRIX_MAXDIMCOUNT];
        for (long d = 0; d < KVD_MATRIX_MAXDIMCOUNT; d++) {
            long e = d < dimcount ? out.dim[d] : 1;
            for (int i = 0; i < 2; i++)
                if (info[i].dim[d] > 1 && info[i].dim[d] < e) e = info[i].dim[d];
            dim[d] = e;
        }
        // An input of extent 1 repeats along that dimension (dimension 0 is the walker's).
        for (int i = 0; i < 2; i++)
            for (long d = 1; d < dimcount; d++)
                if (info[i].dim[d] == 1) info[i].dimstride[d] = 0;

        const long planecount = out.planecount < 1                          ? 1
                                : out.planecount > KVD_MATRIX_MAXPLANECOUNT ? KVD_MATRIX_MAXPLANECOUNT
                                                                            : out.planecount;
        const long opcount = x->opcount > KVD_OP_MAXOPS ? KVD_OP_MAXOPS : x->opcount;
        kvd_op_vector_fn kernels[KVD_OP_MAXOPS];
        for (long k = 0; k < opcount && k < planecount; k++)
            kernels[k] = kvd_op_sym2fn(x->op[k], info[0].type);
        kvd_op_vector_fn table[KVD_OP_MAXOPS];
        for (long p = 0; p < planecount; p++) table[p] = kernels[p % opcount];

        kvd_parallel_ndim_simplecalc3(KVD_PARALLEL_CALC(kvd_op_calculate_ndim), table, dimcount,
                                      dim, planecount, &info[0], data[0], &info[1], data[1],
                                      &info[2], data[2], 0, 0, 0);
    }
    return err;
}

kvd_err kvd_op_init(void) {
    if (_kvd_op_class) return KVD_ERR_NONE;
    static const kit::Method methods[] = {
        {"matrix_calc", kit::method(kvd_op_matrix_calc), {A_CANT}},
        {"operands", kit::method(operands), {A_CANT}},
    };
    static const kit::Method typed[] = {{"new", kit::method(op_new_typed), {A_GIMME}}};
    void *c = kit::class_new({"kvd_op", kit::method(op_new_method), kit::method(kvd_op_free), long(sizeof(kvd_op))});
    if (!c) return KVD_ERR_OUT_OF_MEMORY;
    _kvd_op_class = c;
    if (kvd_mop *mop = kvd_mop_new(2, 1)) kvd_class_addadornment(c, mop);
    kit::add_methods(c, methods);
    kit::add_typed_wrappers(c, typed);
    const std::string names = menu_text();
    kit::add_attr(c,
                  kit::array_attr("op", _kvd_sym_symbol, KVD_OP_MAXOPS, KVD_ATTR_GET_DEFER_LOW | KVD_ATTR_SET_USURP_LOW,
                                  offsetof(kvd_op, opcount), offsetof(kvd_op, op)),
                  {.label = "Op", .style = "enum", .enumvals = names.c_str()});
    kvd_err err = kvd_class_register(c);
    kvd_err fn_err = kvd_op_fn_init();
    return err != KVD_ERR_NONE ? err : fn_err;
}
