// Start-up of the functor library: the registry, then every built-in functor class in a fixed
// order, then the functor operators. The order decides which class keeps a plain name held
// twice: the curve "linear" comes before the transfer "linear", which is reached as
// "transfer.linear".
#include <array>

#include "functor/functor_internal.h"
#include "kvd_functor.h"

namespace {

struct Initialiser {
    const char *name;
    kvd_err (*init)(void);
};

// Families are added here, in this order, as they are built: curve (linear, cubicspline);
// filter; noise (cell, checker, distorted, gradient, simplex, sparse.convolution,
// value.convolution, value.cubicspline, voronoi); fractal (mono, multi, hetero, multi.hybrid,
// multi.ridged, turbulence); distance; transfer; then the operators kvd_functor_evaluate and
// kvd_functor_sampler_regular.
constexpr std::array<Initialiser, 0> kInitialisers{};

}  // namespace

extern "C" KVD_EXPORT kvd_err kvd_functor_init(void) {
    kvd::functor::registry_init();
    for (const Initialiser &i : kInitialisers) i.init();
    return KVD_ERR_NONE;
}
