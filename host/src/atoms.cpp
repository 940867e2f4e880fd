// Atom accessors.
#include "core.h"

#include <cmath>

namespace {

// Float to integer without undefined behaviour: NaN gives 0, out-of-range values saturate.
int64_t to_long(double v) {
    // NaN fails both comparisons below and would reach the cast, which is undefined for it.
    if (std::isnan(v)) return 0;
    // As a double this constant rounds up to 2^63, the first value that no longer fits, so >= is
    // needed rather than >.
    if (v >= 9223372036854775807.0) return INT64_MAX;
    if (v <= -9223372036854775808.0) return INT64_MIN;
    return int64_t(v);
}

bool arg_ok(long index, long argc, const zav_atom *argv) {
    return argv && index >= 0 && index < argc;
}

}  // namespace

extern "C" {

// Floats lose their fraction towards zero: 2.7 gives 2 and -2.7 gives -2. Symbols, objects and a
// null atom give 0.
int64_t atom_getlong(const zav_atom *a) {
    if (!a) return 0;
    if (a->a_type == A_LONG) return a->a_w.w_long;
    if (a->a_type == A_FLOAT) return to_long(a->a_w.w_float);
    return 0;
}

double atom_getfloat(const zav_atom *a) {
    if (!a) return 0;
    if (a->a_type == A_FLOAT) return a->a_w.w_float;
    if (a->a_type == A_LONG) return double(a->a_w.w_long);
    return 0;
}

zav_symbol *atom_getsym(const zav_atom *a) { return a && a->a_type == A_SYM ? a->a_w.w_sym : nullptr; }

void *atom_getobj(const zav_atom *a) { return a && a->a_type == A_OBJ ? a->a_w.w_obj : nullptr; }

long atom_getcharfix(const zav_atom *a) {
    if (!a) return 0;
    if (a->a_type == A_FLOAT) {
        // Floats are read as a fraction of full scale, integers below as the value itself: 0.5
        // gives 127.5, cut to 127, while the integer 300 is clamped to 255.
        double v = a->a_w.w_float * 255.0;
        if (!(v > 0)) return 0;  // also NaN
        return v >= 255.0 ? 255 : long(v);
    }
    if (a->a_type == A_LONG) {
        int64_t v = a->a_w.w_long;
        return v < 0 ? 0 : v > 255 ? 255 : long(v);
    }
    return 0;
}

zav_err atom_setlong(zav_atom *a, int64_t v) {
    if (!a) return ZAV_ERR_INVALID_PTR;
    a->a_type = A_LONG;
    a->a_w.w_long = v;
    return ZAV_ERR_NONE;
}

zav_err atom_setfloat(zav_atom *a, double v) {
    if (!a) return ZAV_ERR_INVALID_PTR;
    a->a_type = A_FLOAT;
    a->a_w.w_float = v;
    return ZAV_ERR_NONE;
}

zav_err atom_setsym(zav_atom *a, zav_symbol *s) {
    if (!a) return ZAV_ERR_INVALID_PTR;
    a->a_type = A_SYM;
    a->a_w.w_sym = s;
    return ZAV_ERR_NONE;
}

zav_err atom_setobj(zav_atom *a, void *o) {
    if (!a) return ZAV_ERR_INVALID_PTR;
    a->a_type = A_OBJ;
    a->a_w.w_obj = o;
    return ZAV_ERR_NONE;
}

// Unlike atom_getlong, this reports a missing or non-numeric argument as an error and leaves *out
// alone, so a default stored there beforehand survives.
zav_err atom_arg_getlong(int64_t *out, long index, long argc, const zav_atom *argv) {
    if (!out || !arg_ok(index, argc, argv)) return ZAV_ERR_GENERIC;
    const zav_atom *a = argv + index;
    if (a->a_type != A_LONG && a->a_type != A_FLOAT) return ZAV_ERR_GENERIC;
    *out = atom_getlong(a);
    return ZAV_ERR_NONE;
}

zav_err atom_arg_getdouble(double *out, long index, long argc, const zav_atom *argv) {
    if (!out || !arg_ok(index, argc, argv)) return ZAV_ERR_GENERIC;
    const zav_atom *a = argv + index;
    if (a->a_type != A_LONG && a->a_type != A_FLOAT) return ZAV_ERR_GENERIC;
    *out = atom_getfloat(a);
    return ZAV_ERR_NONE;
}

zav_err atom_arg_getfloat(float *out, long index, long argc, const zav_atom *argv) {
    double d;
    // Reading into a local double first keeps *out untouched on failure.
    if (!out || atom_arg_getdouble(&d, index, argc, argv) != ZAV_ERR_NONE) return ZAV_ERR_GENERIC;
    *out = float(d);
    return ZAV_ERR_NONE;
}

zav_err atom_arg_getsym(zav_symbol **out, long index, long argc, const zav_atom *argv) {
    if (!out || !arg_ok(index, argc, argv) || argv[index].a_type != A_SYM) return ZAV_ERR_GENERIC;
    *out = argv[index].a_w.w_sym;
    return ZAV_ERR_NONE;
}

// Reuses the caller's array when it is large enough, otherwise allocates a zeroed one. *alloc
// tells the caller which happened, and so whether there is a new array to free.
zav_err atom_alloc_array(long minsize, long *argc, zav_atom **argv, char *alloc) {
    if (!argc || !argv) return ZAV_ERR_INVALID_PTR;
    if (alloc) *alloc = 0;
    if (minsize < 1) minsize = 1;
    // *argc keeps the larger capacity: asking for 4 with an array of 10 leaves 10. An array that
    // is too small is replaced in *argv but not freed here.
    if (*argv && *argc >= minsize) return ZAV_ERR_NONE;
    auto *a = static_cast<zav_atom *>(sysmem_newptrclear(long(sizeof(zav_atom)) * minsize));
    if (!a) return ZAV_ERR_OUT_OF_MEMORY;
    *argv = a;
    *argc = minsize;
    if (alloc) *alloc = 1;
    return ZAV_ERR_NONE;
}

zav_err atom_alloc(long *argc, zav_atom **argv, char *alloc) { return atom_alloc_array(1, argc, argv, alloc); }

}  // extern "C"
