// The twelve colour-space conversion operators. Each is one row of the table below (output shape,
// accepted input planes, row kernels, I/O restrictions); one "matrix_calc" and one walk serve them
// all, and the exported functions of each class are thin calls into them.
//
// "matrix_calc" sizes the output after the input before it reads the input, so when input and
// output are one matrix and the shape changes, the input's bytes are copied aside first: the only
// allocation, and only on that path. Conversions that keep the shape run in place.
#include <cstddef>
#include <cstring>

#include "kvd_attr.h"
#include "kvd_memory.h"
#include "kvd_mop.h"
#include "kvd_object.h"
#include "kvd_symbols.h"
#include "kvd_uyvy.h"
#include "matrix/kit_locked.h"
#include "runtime/kit_class.h"
#include "runtime/kit_elem.h"

namespace kit = kvd::kit;

namespace {

enum class Width : unsigned char { Same, Half, Double };  // output dim[0] from the input's
enum class Planes : unsigned char { Four, One, Input, Alpha };  // Alpha: 3 with noalpha, else the input's
enum class Io : unsigned char { Four, ToLuma, FromLuma, ThreeOrFour };  // restrictions beyond char

struct Conv {
    const char *name;
    void **cls;
    zav_method mnew, mfree, calc;
    kvd_parallel_calc_fn ndim;
    long size;
    Width width;
    Planes planes;
    unsigned accepts;     // bit p set: an input of p planes is accepted
    bool over_output;     // the walk goes over the output's extents, else the input's
    Io io;
    kvd_uyvy_row_fn row;  // the row kernel
    kvd_uyvy_row_fn row3; // with 3-plane input, or with noalpha set; null when there is none
};

constexpr unsigned kOne = 1u << 1, kFour = 1u << 4, kThreeOrFour = 1u << 3 | 1u << 4;

bool packs(const Conv &c) { return c.width == Width::Half; }

long noalpha_of(const Conv &c, void *x) {
    return c.planes == Planes::Alpha ? static_cast<kvd_uyvy_converter_noalpha *>(x)->noalpha : 0;
}

kvd_uyvy_row_fn row_of(const Conv &c, void *x, const kvd_matrix_info &in) {
    if (c.row3 && (packs(c) ? in.planecount == 3 : noalpha_of(c, x) != 0)) return c.row3;
    return c.row;
}

// One row of a packing conversion whose input is one pixel wide: the cell is packed from that
// pixel taken twice, so that nothing past the row is read.
void pack_single(kvd_uyvy_row_fn fn, long inplanes, const char *in, char *out) {
    unsigned char two[8];
    std::memcpy(two, in, size_t(inplanes));
    std::memcpy(two + inplanes, in, size_t(inplanes));
    fn(1, two, reinterpret_cast<unsigned char *>(out));
}

void walk(const Conv &c, void *x, long dimcount, const long *dim, kvd_matrix_info *ininfo,
          char *indata, kvd_matrix_info *outinfo, char *outdata) {
    if (dimcount < 1 || !dim || !ininfo || !outinfo) return;
    if (dimcount > KVD_MATRIX_MAXDIMCOUNT) dimcount = KVD_MATRIX_MAXDIMCOUNT;
    if (dimcount > 2) {
        const long last = dimcount - 1;
        for (long i = 0; i < dim[last]; i++)
            walk(c, x, last, dim, ininfo, indata + i * ininfo->dimstride[last], outinfo,
                 outdata + i * outinfo->dimstride[last]);
        return;
    }
    const kvd_uyvy_row_fn fn = row_of(c, x, *ininfo);
    const long n = dim[0], rows = dimcount == 1 ? 1 : dim[1];
    const bool single = packs(c) && ininfo->dim[0] < 2;
    for (long j = 0; j < rows; j++) {
        const char *in = indata + j * ininfo->dimstride[1];
        char *out = outdata + j * outinfo->dimstride[1];
        if (single) pack_single(fn, ininfo->planecount, in, out);
        else fn(n, reinterpret_cast<const unsigned char *>(in), reinterpret_cast<unsigned char *>(out));
    }
}

// The output's record: the input's, with dim[0] and the plane count of the class.
kvd_matrix_info output_record(const Conv &c, void *x, const kvd_matrix_info &in) {
    kvd_matrix_info out = in;
    out.dim[0] = c.width == Width::Half ? in.dim[0] / 2 : c.width == Width::Double ? 2 * in.dim[0] : in.dim[0];
    switch (c.planes) {
    case Planes::Four: out.planecount = 4; break;
    case Planes::One: out.planecount = 1; break;
    case Planes::Input: break;
    case Planes::Alpha: out.planecount = noalpha_of(c, x) ? 3 : in.planecount; break;
    }
    return out;
}

// The walk's extents: the output's or the input's; they differ only in dim[0].
void extents(const kvd_matrix_info &from, long dim[KVD_MATRIX_MAXDIMCOUNT]) {
    for (long d = 0; d < KVD_MATRIX_MAXDIMCOUNT; d++) dim[d] = d < from.dimcount ? from.dim[d] : 1;
}

long clamped_dimcount(long n) { return n < 0 ? 0 : n > KVD_MATRIX_MAXDIMCOUNT ? KVD_MATRIX_MAXDIMCOUNT : n; }

// Frees the copy of an input that was also the output.
struct Aside {
    void *p = nullptr;
    long size = 0;
    ~Aside() {
        if (p) kvd_freebytes(p, size);
    }
};

kvd_err matrix_calc(const Conv &c, void *x, void *inputs, void *outputs) {
    void *inm = inputs ? kvd_object_method(inputs, _kvd_sym_getindex, 0) : nullptr;
    void *outm = outputs ? kvd_object_method(outputs, _kvd_sym_getindex, 0) : nullptr;
    if (!x || !inm || !outm) return KVD_ERR_INVALID_PTR;

    kit::LockedMatrix in(inm);
    kvd_matrix_info ininfo = in.info();
    char *indata = in.data();
    kvd_matrix_info want = output_record(c, x, ininfo);

    Aside aside;
    if (indata && (want.dim[0] != ininfo.dim[0] || want.planecount != ininfo.planecount)) {
        // One matrix as both (directly or through I/O entries): its rebuild would zero the input.
        bool shared;
        {
            kit::LockedMatrix probe(outm);
            shared = probe.data() == indata;
        }
        if (shared) {
            aside.size = ininfo.size;
            aside.p = kvd_getbytes(aside.size);
            if (!aside.p) return KVD_ERR_OUT_OF_MEMORY;
            std::memcpy(aside.p, indata, size_t(aside.size));
            indata = static_cast<char *>(aside.p);
        }
    }

    kvd_object_method(outm, _kvd_sym_setinfo, &want);
    kit::LockedMatrix out(outm);
    if (!aside.p) {
        in.reload();
        indata = in.data();
    }
    kvd_matrix_info outinfo = out.info();
    if (!indata || !out.data()) return KVD_ERR_GENERIC;
    if (kit::elem_of(ininfo.type) != kit::Elem::Char || outinfo.type != ininfo.type)
        return KVD_ERR_MISMATCH_TYPE;
    const long planes = ininfo.planecount;
    if (planes < 0 || planes > 31 || !(c.accepts >> planes & 1u)) return KVD_ERR_MISMATCH_PLANE;

    long dim[KVD_MATRIX_MAXDIMCOUNT];
    extents(c.over_output ? outinfo : ininfo, dim);
    kvd_parallel_ndim_simplecalc2(c.ndim, x, clamped_dimcount(outinfo.dimcount), dim,
                                  outinfo.planecount, &ininfo, indata, &outinfo, out.data(), 0, 0);
    return KVD_ERR_NONE;
}

kvd_err add_io(void *cls, const Conv &c) {
    kvd_mop *mop = kvd_mop_new(1, 1);
    if (!mop) return KVD_ERR_OUT_OF_MEMORY;
    kvd_mop_single_type(mop, _kvd_sym_char);
    if (c.io == Io::Four) kvd_mop_single_planecount(mop, 4);
    kvd_mop_io *o = kvd_mop_getoutput(mop, 1);
    kvd_attr_setlong(o, _kvd_sym_dimlink, 0);
    switch (c.io) {
    case Io::Four: break;
    case Io::ToLuma:
    case Io::FromLuma: {
        const long n = c.io == Io::ToLuma ? 1 : 4;
        kvd_attr_setlong(o, _kvd_sym_planelink, 0);
        kvd_attr_setlong(o, _kvd_sym_minplanecount, n);
        kvd_attr_setlong(o, _kvd_sym_maxplanecount, n);
        break;
    }
    case Io::ThreeOrFour:
        kvd_attr_setlong(o, _kvd_sym_minplanecount, 3);
        kvd_attr_setlong(o, _kvd_sym_maxplanecount, 4);
        break;
    }
    return kvd_class_addadornment(cls, mop);
}

kvd_err class_init(const Conv &c) {
    if (*c.cls) return KVD_ERR_NONE;
    const kit::Method methods[] = {{"matrix_calc", c.calc, {A_CANT}}};
    void *cls = kit::class_new({c.name, c.mnew, c.mfree, c.size, {0}}, methods);
    if (!cls) return KVD_ERR_OUT_OF_MEMORY;
    *c.cls = cls;
    kvd_err err = add_io(cls, c);
    if (c.planes == Planes::Alpha) {
        void *attr = kit::offset_attr("noalpha", _kvd_sym_long,
                                      KVD_ATTR_GET_DEFER_LOW | KVD_ATTR_SET_USURP_LOW,
                                      offsetof(kvd_uyvy_converter_noalpha, noalpha));
        const kvd_err e = kit::add_attr(cls, attr);
        if (!err) err = e;
    }
    const kvd_err e = kvd_class_register(cls);
    return err ? err : e;
}

}  // namespace

// ---- the classes ----

#define KVD_UYVY_FNS_(c)                                                                       \
    &_kvd_##c##_class, kit::method(kvd_##c##_new), kit::method(kvd_##c##_free),                \
        kit::method(kvd_##c##_matrix_calc), KVD_PARALLEL_CALC(kvd_##c##_calculate_ndim)

namespace conv {
using W = Width;
using P = Planes;
constexpr long kPlain = sizeof(kvd_uyvy_converter), kAlpha = sizeof(kvd_uyvy_converter_noalpha);

const Conv argb2ayuv{"kvd_argb2ayuv", KVD_UYVY_FNS_(argb2ayuv), kPlain, W::Same, P::Four, kFour,
                     true, Io::Four, kvd_argb2ayuv_vector_char, nullptr};
const Conv argb2uyvy{"kvd_argb2uyvy", KVD_UYVY_FNS_(argb2uyvy), kPlain, W::Half, P::Four,
                     kThreeOrFour, true, Io::Four, kvd_argb2uyvy_vector_char,
                     kvd_rgb2uyvy_vector_char};
const Conv ayuv2argb{"kvd_ayuv2argb", KVD_UYVY_FNS_(ayuv2argb), kPlain, W::Same, P::Four, kFour,
                     true, Io::Four, kvd_ayuv2argb_vector_char, nullptr};
const Conv ayuv2luma{"kvd_ayuv2luma", KVD_UYVY_FNS_(ayuv2luma), kPlain, W::Same, P::One, kFour,
                     false, Io::ToLuma, kvd_ayuv2luma_vector_char, nullptr};
const Conv ayuv2uyvy{"kvd_ayuv2uyvy", KVD_UYVY_FNS_(ayuv2uyvy), kPlain, W::Half, P::Four,
                     kThreeOrFour, true, Io::Four, kvd_ayuv2uyvy_vector_char,
                     kvd_yuv2uyvy_vector_char};
const Conv luma2ayuv{"kvd_luma2ayuv", KVD_UYVY_FNS_(luma2ayuv), kPlain, W::Same, P::Four, kOne,
                     true, Io::FromLuma, kvd_luma2ayuv_vector_char, nullptr};
const Conv luma2uyvy{"kvd_luma2uyvy", KVD_UYVY_FNS_(luma2uyvy), kPlain, W::Half, P::Four, kOne,
                     true, Io::FromLuma, kvd_luma2uyvy_vector_char, nullptr};
const Conv uyvy2argb{"kvd_uyvy2argb", KVD_UYVY_FNS_(uyvy2argb), kAlpha, W::Double, P::Alpha,
                     kFour, false, Io::ThreeOrFour, kvd_uyvy2argb_vector_char,
                     kvd_uyvy2rgb_vector_char};
const Conv uyvy2ayuv{"kvd_uyvy2ayuv", KVD_UYVY_FNS_(uyvy2ayuv), kAlpha, W::Double, P::Alpha,
                     kFour, false, Io::ThreeOrFour, kvd_uyvy2ayuv_vector_char,
                     kvd_uyvy2yuv_vector_char};
const Conv uyvy2luma{"kvd_uyvy2luma", KVD_UYVY_FNS_(uyvy2luma), kPlain, W::Double, P::One, kFour,
                     false, Io::ToLuma, kvd_uyvy2luma_vector_char, nullptr};
const Conv uyvy2yuy2{"kvd_uyvy2yuy2", KVD_UYVY_FNS_(uyvy2yuy2), kPlain, W::Same, P::Input, kFour,
                     false, Io::Four, kvd_uyvy2yuy2_vector_char, nullptr};
const Conv yuy22yuvy{"kvd_yuy22yuvy", KVD_UYVY_FNS_(yuy22yuvy), kPlain, W::Same, P::Input, kFour,
                     false, Io::Four, kvd_uyvy2yuy2_vector_char, nullptr};
}  // namespace conv

#define KVD_UYVY_CLASS_DEF_(c)                                                                 \
    void *_kvd_##c##_class = nullptr;                                                          \
    kvd_err kvd_##c##_init(void) { return class_init(conv::c); }                               \
    void *kvd_##c##_new(void) { return kit::object_alloc(&_kvd_##c##_class); }                 \
    void kvd_##c##_free(void *) {}                                                             \
    kvd_err kvd_##c##_matrix_calc(void *obj, void *inputs, void *outputs) {                    \
        return matrix_calc(conv::c, obj, inputs, outputs);                                     \
    }                                                                                          \
    void kvd_##c##_calculate_ndim(void *obj, long dimcount, long *dim, long, kvd_matrix_info *ii, \
                                  char *id, kvd_matrix_info *oi, char *od, kvd_parallel_piece *) { \
        walk(conv::c, obj, dimcount, dim, ii, id, oi, od);                                     \
    }
KVD_UYVY_CLASSES(KVD_UYVY_CLASS_DEF_)
#undef KVD_UYVY_CLASS_DEF_

kvd_err kvd_uyvy_init(void) {
    constexpr kvd_err (*kOrder[])(void) = {
        kvd_uyvy2argb_init, kvd_argb2uyvy_init, kvd_uyvy2ayuv_init, kvd_ayuv2uyvy_init,
        kvd_argb2ayuv_init, kvd_ayuv2argb_init, kvd_uyvy2luma_init, kvd_luma2uyvy_init,
        kvd_ayuv2luma_init, kvd_luma2ayuv_init, kvd_uyvy2yuy2_init, kvd_yuy22yuvy_init,
    };
    for (auto init : kOrder) init();
    return KVD_ERR_NONE;
}
