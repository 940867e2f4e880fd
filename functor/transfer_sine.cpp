// The sine transfer functor's class and its 16.16 evaluator over the shared table of sines.
#include "functor/functor_class.h"
#include "functor/functor_internal.h"
#include "kvd_functor_transfer.h"
#include "kvd_math.h"

namespace {

void *g_class_sine = nullptr;

// Static storage cannot fail to allocate, and the once-flag lets the first evaluations of many
// workers wait for one complete filling.
int32_t g_sines[65536];
kvd::functor::Once g_sines_once;

void fill_sines() {
    for (int32_t i = 0; i < 65536; i++)
        g_sines[i] = kvd_functor_float64_to_fixed(kvd_math_sin(double(i) * 1.52587890625e-5 * 6.283185307179586));
}

const int32_t *sines() {
    g_sines_once(fill_sines);
    return g_sines;
}

}  // namespace

extern "C" {

KVD_EXPORT void kvd_functor_transfer_sine_fixlut_init(void) { sines(); }

// Index: the low 16 bits, the fractional part of the 16.16 value. Entries lie within
// -65536..65536, so the products never wrap.
KVD_EXPORT int32_t kvd_functor_transfer_sine_eval_fixed(kvd_functor_transfer_sine *, long count,
                                                        const int32_t *c) {
    return kvd_functor_eval_fixed_with_lut_wrap_product(nullptr, count, c, sines());
}

KVD_EXPORT kvd_functor_transfer_sine *kvd_functor_transfer_sine_new(void) {
    return static_cast<kvd_functor_transfer_sine *>(kvd::kit::object_alloc(&g_class_sine));
}

KVD_EXPORT kvd_err kvd_functor_transfer_sine_free(kvd_functor_transfer_sine *) { return 0; }

KVD_EXPORT kvd_err kvd_functor_transfer_sine_recalc(kvd_functor_transfer_sine *) { return 0; }

KVD_EXPORT kvd_err kvd_functor_transfer_sine_init(void) {
    return kvd::functor::make_class({"kvd_functor_transfer_sine", kvd::kit::method(kvd_functor_transfer_sine_new),
                                     kvd::kit::method(kvd_functor_transfer_sine_free),
                                     long(sizeof(kvd_functor_transfer_sine)), "transfer", "sine", {},
                                     kvd::kit::method(kvd_functor_transfer_sine_eval_fixed),
                                     kvd::kit::method(kvd_functor_transfer_sine_eval_float32),
                                     kvd::kit::method(kvd_functor_transfer_sine_eval_float64), {}, &g_class_sine});
}

}  // extern "C"
