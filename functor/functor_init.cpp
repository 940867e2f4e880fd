// Start-up of the functor library: the registry, then every built-in functor class in a fixed
// order, then the functor operators. The order decides which class keeps a plain name held
// twice: the curve "linear" comes before the transfer "linear", which is reached as
// "transfer.linear".
#include "functor/functor_internal.h"
#include "kvd_functor.h"
#include "kvd_functor_curve.h"
#include "kvd_functor_distance.h"
#include "kvd_functor_filter.h"
#include "kvd_functor_fractal.h"
#include "kvd_functor_noise.h"
#include "kvd_functor_noise_convolution.h"
#include "kvd_functor_noise_voronoi.h"
#include "kvd_functor_ops.h"
#include "kvd_functor_transfer.h"

namespace {

struct Initialiser {
    const char *name;
    kvd_err (*init)(void);
};

// The operators come last; kvd_functor_eval is left to hosts that ask for it.
constexpr Initialiser kInitialisers[] = {
    {"curve.linear", kvd_functor_curve_linear_init},
    {"curve.cubicspline", kvd_functor_curve_cubicspline_init},
    {"filter.bessel", kvd_functor_filter_bessel_init},
    {"filter.box", kvd_functor_filter_box_init},
    {"filter.catmullrom", kvd_functor_filter_catmullrom_init},
    {"filter.disk", kvd_functor_filter_disk_init},
    {"filter.gaussian", kvd_functor_filter_gaussian_init},
    {"filter.lanczossinc", kvd_functor_filter_lanczossinc_init},
    {"filter.mitchell", kvd_functor_filter_mitchell_init},
    {"filter.sinc", kvd_functor_filter_sinc_init},
    {"filter.triangle", kvd_functor_filter_triangle_init},
    {"noise.cell", kvd_functor_noise_cell_init},
    {"noise.checker", kvd_functor_noise_checker_init},
    {"noise.distorted", kvd_functor_noise_distorted_init},
    {"noise.gradient", kvd_functor_noise_gradient_init},
    {"noise.simplex", kvd_functor_noise_simplex_init},
    {"noise.sparse.convolution", kvd_functor_noise_sparse_convolution_init},
    {"noise.value.convolution", kvd_functor_noise_value_convolution_init},
    {"noise.value.cubicspline", kvd_functor_noise_value_cubicspline_init},
    {"noise.voronoi", kvd_functor_noise_voronoi_init},
    {"fractal.mono", kvd_functor_fractal_mono_init},
    {"fractal.multi", kvd_functor_fractal_multi_init},
    {"fractal.hetero", kvd_functor_fractal_hetero_init},
    {"fractal.multi.hybrid", kvd_functor_fractal_multi_hybrid_init},
    {"fractal.multi.ridged", kvd_functor_fractal_multi_ridged_init},
    {"fractal.turbulence", kvd_functor_fractal_turbulence_init},
    {"distance.chebychev", kvd_functor_distance_chebychev_init},
    {"distance.euclidean", kvd_functor_distance_euclidean_init},
    {"distance.euclidean.squared", kvd_functor_distance_euclidean_squared_init},
    {"distance.manhattan", kvd_functor_distance_manhattan_init},
    {"distance.manhattan.radial", kvd_functor_distance_manhattan_radial_init},
    {"distance.minkovsky", kvd_functor_distance_minkovsky_init},
    {"distance.superquadratic", kvd_functor_distance_superquadratic_init},
    {"transfer.bias", kvd_functor_transfer_bias_init},
    {"transfer.cubic", kvd_functor_transfer_cubic_init},
    {"transfer.gain", kvd_functor_transfer_gain_init},
    {"transfer.linear", kvd_functor_transfer_linear_init},
    {"transfer.pulse", kvd_functor_transfer_pulse_init},
    {"transfer.quintic", kvd_functor_transfer_quintic_init},
    {"transfer.saw", kvd_functor_transfer_saw_init},
    // The sine's table lives in static storage: nothing to allocate after its class.
    {"transfer.sine", kvd_functor_transfer_sine_init},
    {"transfer.smoothstep", kvd_functor_transfer_smoothstep_init},
    {"transfer.smoothpulse", kvd_functor_transfer_smoothpulse_init},
    {"transfer.step", kvd_functor_transfer_step_init},
    {"transfer.solarize", kvd_functor_transfer_solarize_init},
    {"kvd_functor_evaluate", kvd_functor_evaluate_init},
    {"kvd_functor_sampler_regular", kvd_functor_sampler_regular_init},
};

}  // namespace

extern "C" KVD_EXPORT kvd_err kvd_functor_init(void) {
    kvd::functor::registry_init();
    for (const Initialiser &i : kInitialisers) i.init();
    return KVD_ERR_NONE;
}
