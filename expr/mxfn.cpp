// The matrix functions: they fill the result matrix of a variable from the output's extents,
// the cell coordinates, the input matrices or a registered matrix.
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>

#include "expr/expr_internal.h"
#include "kvd_error.h"
#include "kvd_matrix_copy.h"
#include "kvd_object.h"
#include "kvd_symbols.h"
#include "matrix/kit_locked.h"

using namespace kvd::expr;

namespace {

// The longest registered name read before a ".p[n]" plane suffix.
constexpr size_t kMaxRegisteredName = 255;

void *result_of(kvd_tree_node *node) {
    kvd_expr_token *t = token_of(node);
    return t ? t->data : nullptr;
}

long clamp_dimcount(const kvd_matrix_info &info) {
    return info.dimcount < 0 ? 0 : info.dimcount > KVD_MATRIX_MAXDIMCOUNT ? KVD_MATRIX_MAXDIMCOUNT : info.dimcount;
}

// Extent 1 at and beyond the dimension count, as a matrix keeps it there.
long extent(const kvd_matrix_info &info, long i) {
    if (i < 0 || i >= clamp_dimcount(info)) return 1;
    return info.dim[i] > 1 ? info.dim[i] : 1;
}

void fill(void *m, double v) {
    zav_atom a;
    atom_setfloat(&a, v);
    kvd_object_method_typed(m, _kvd_sym_setall, 1, &a, nullptr);
}

bool is_matrix(void *o) {
    return o && object_valid(o) && kvd_object_method(o, _kvd_sym_class_kvd_matrix) != nullptr;
}

// Plane `plane` of source into the result's one plane, scaled to its extents; zeros when the
// source is no matrix.
void copy_plane(void *result, void *source, long plane) {
    if (!is_matrix(source)) {
        kvd_object_method(result, _kvd_sym_clear);
        return;
    }
    kvd_matrix_frommatrix_info copy{};
    for (long &p : copy.planemap) p = -1;
    copy.planemap[0] = plane;
    kvd_object_method(result, _kvd_sym_frommatrix, source, &copy);
}

void *input(void *inputs, long i) {
    if (!inputs || !object_valid(inputs)) return nullptr;
    return kvd_object_method(inputs, _kvd_sym_getindex, i);
}

// The plane number of a ".p[n]" suffix; false when rest is none or its number does not fit.
bool plane_suffix(const char *rest, long *plane) {
    if (std::strncmp(rest, ".p[", 3) != 0) return false;
    const char *digits = rest + 3;
    char *end = nullptr;
    errno = 0;
    long v = std::strtol(digits, &end, 10);
    if (end == digits || errno == ERANGE) return false;
    *plane = v;
    return true;
}

}  // namespace

kvd_err kvd_expr_mxfn_dim(kvd_expr *, kvd_tree_node *node, void *, kvd_matrix_info *calcinfo, long first, long,
                          long) {
    void *m = result_of(node);
    if (!m || !calcinfo) return KVD_ERR_GENERIC;
    fill(m, double(extent(*calcinfo, first)));
    return KVD_ERR_NONE;
}

kvd_err kvd_expr_mxfn_norm(kvd_expr *, kvd_tree_node *node, void *, kvd_matrix_info *calcinfo, long first,
                           long second, long) {
    void *m = result_of(node);
    if (!m || !calcinfo) return KVD_ERR_GENERIC;
    const long n = extent(*calcinfo, first);
    double start = 0, step = 1;
    if (second == 0 || second == 1) {
        start = second == 0 ? 0.0 : -1.0;
        const double span = second == 0 ? 1.0 : 2.0;
        step = n > 1 ? span / double(n - 1) : INFINITY;  // never added: one cell holds the start
    }

    // The ramp runs along dimension `first` of a temporary matrix that has extent 1 elsewhere;
    // the copy repeats it across the result.
    kvd_matrix_info tinfo;
    kvd_matrix_info_default(&tinfo);
    tinfo.type = _kvd_sym_float64;
    tinfo.planecount = 1;
    tinfo.dimcount = clamp_dimcount(*calcinfo) > 0 ? clamp_dimcount(*calcinfo) : 1;
    for (long d = 0; d < tinfo.dimcount; d++) tinfo.dim[d] = d == first ? n : 1;
    kvd_matrix *ramp = kvd_matrix_new(&tinfo);
    if (!ramp) return KVD_ERR_OUT_OF_MEMORY;
    {
        kvd::kit::LockedMatrix g(ramp);
        if (char *p = g.data()) {
            const bool along = first >= 0 && first < g.info().dimcount;
            const long cells = along ? g.info().dim[first] : 1;
            const long stride = along ? g.info().dimstride[first] : 0;
            double v = start;  // successive addition, as the ramp has always been made
            for (long k = 0; k < cells; k++, v += step) std::memcpy(p + k * stride, &v, sizeof v);
        }
    }
    kvd_object_method(m, _kvd_sym_frommatrix, ramp, nullptr);
    kvd_object_free(ramp);
    return KVD_ERR_NONE;
}

kvd_err kvd_expr_mxfn_input(kvd_expr *expr, kvd_tree_node *node, void *inputs, kvd_matrix_info *, long first,
                            long, long) {
    void *m = result_of(node);
    if (!m || !expr) return KVD_ERR_GENERIC;
    void *in = input(inputs, first);
    if (!in)
        fill(m, 0.0);
    else
        copy_plane(m, in, long(expr->plane));
    return KVD_ERR_NONE;
}

kvd_err kvd_expr_mxfn_input_plane(kvd_expr *, kvd_tree_node *node, void *inputs, kvd_matrix_info *, long first,
                                  long second, long) {
    void *m = result_of(node);
    if (!m) return KVD_ERR_GENERIC;
    void *in = input(inputs, first);
    if (!in)
        fill(m, 0.0);
    else
        copy_plane(m, in, second);
    return KVD_ERR_NONE;
}

kvd_err kvd_expr_mxfn_default(kvd_expr *expr, kvd_tree_node *node) {
    void *m = result_of(node);
    kvd_expr_token *t = token_of(node);
    if (!m || !expr) return KVD_ERR_GENERIC;
    long plane = long(expr->plane);
    zav_symbol *word = word_of(t);
    void *source = word ? kvd_object_findregistered(word) : nullptr;
    if (!source) {
        const char *text = word && word->s_name ? word->s_name : "";
        const char *dot = std::strchr(text, '.');
        const size_t n = dot ? size_t(dot - text) : 0;
        if (dot && n <= kMaxRegisteredName) {
            source = kvd_object_findregistered(gensym(std::string(text, n).c_str()));
            long p = 0;
            if (source && plane_suffix(dot, &p)) plane = p;
        }
    }
    if (!source) {
        kvd_object_method(m, _kvd_sym_clear);
        return KVD_ERR_NONE;
    }
    copy_plane(m, source, plane);
    return KVD_ERR_NONE;
}
