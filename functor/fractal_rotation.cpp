// The fractals' octave weights and seeded rotations.
#include <cmath>
#include <cstring>
#include <vector>

#include "functor/fractal_internal.h"
#include "functor/functor_guard.h"
#include "kvd_math.h"
#include "kvd_memory.h"
#include "kvd_rand.h"
#include "matrix/rand_build.h"

namespace kvd::functor::fractal {

namespace {

using Matrix = kvd_functor_fractal_rotation_matrix;
using Set = kvd_functor_fractal_rotations;

// Computes what the octaves need: a table of weights, and arrays of seeded rotation matrices, both
// kept as fixed, float32 and float64. build_array() allocates an array behind this header and
// fills it from the seed; install() swaps it into the set and retires the old one. Two routes lead
// there: rotations_init, called by the setters, and build_rotations_for, called inside an
// evaluation. The 16-byte alignment pads the header so that the matrices right behind it stay
// aligned.
struct alignas(16) ArrayHeader {
    int64_t count;
};

Matrix *new_array(int32_t count) {
    auto *h = static_cast<ArrayHeader *>(kvd_newptr(long(sizeof(ArrayHeader) + sizeof(Matrix) * size_t(count))));
    if (!h) return nullptr;
    h->count = count;
    auto *m = reinterpret_cast<Matrix *>(h + 1);
    // The zeros are needed: matrix_init begins by destroying what the matrix holds, and free_array
    // may meet matrices that were not reached. Both rely on null tables and a row count of 0.
    std::memset(static_cast<void *>(m), 0, sizeof(Matrix) * size_t(count));
    return m;
}

// Takes the address of the first matrix, not of the block, which starts one header earlier. The
// void * parameter suits retire().
void free_array(void *p) {
    if (!p) return;
    auto *m = static_cast<Matrix *>(p);
    for (int32_t i = 0; i < count_of(m); i++) kvd_functor_fractal_rotation_matrix_destroy(&m[i]);
    kvd_disposeptr(reinterpret_cast<ArrayHeader *>(p) - 1);
}

template <class T> void free_rows(T **&rows, int32_t n) {
    if (!rows) return;
    for (int32_t r = 0; r < n; r++)
        if (rows[r]) kvd_disposeptr(rows[r]);
    kvd_disposeptr(rows);
    rows = nullptr;
}

// n rows of n elements, or false (what was made stays for the destroy).
template <class T> bool alloc_rows(T **&rows, int32_t n) {
    rows = static_cast<T **>(kvd_newptr(long(sizeof(T *)) * n));
    if (!rows) return false;
    // Cleared before the first row is allocated, so that after a failure free_rows() finds null in
    // the remaining slots, not garbage.
    for (int32_t r = 0; r < n; r++) rows[r] = nullptr;
    for (int32_t r = 0; r < n; r++)
        if (!(rows[r] = static_cast<T *>(kvd_newptr(long(sizeof(T)) * n)))) return false;
    return true;
}

// count matrices of n from the seed into a new array; null when any allocation fails.
Matrix *build_array(int32_t n, long seed, int32_t count) {
    Matrix *m = new_array(count);
    if (!m) return nullptr;
    for (int32_t i = 0; i < count; i++) {
        if (kvd_functor_fractal_rotation_matrix_init(&m[i], n, seed)) {
            free_array(m);
            return nullptr;
        }
    }
    return m;
}

// The set's array replaced; the old one goes once no evaluation reads it.
void install(Set *set, Matrix *m) {
    Matrix *old = set->matrices;
    std::atomic_ref<int32_t>(set->count).store(m ? count_of(m) : 0, std::memory_order_relaxed);
    std::atomic_ref<Matrix *>(set->matrices).store(m, std::memory_order_release);
    if (old) retire(old, free_array);
}

// trunc(detail), or 0 outside the counts an array holds.
int32_t whole_octaves(double detail) { return detail >= 1 && detail < 2147483647.0 ? int32_t(detail) : 0; }

}  // namespace

int32_t count_of(const Matrix *matrices) {
    return matrices ? int32_t(reinterpret_cast<const ArrayHeader *>(matrices)[-1].count) : 0;
}

void build_rotations_for(Set *set, int32_t *rotdimcount, int32_t n, long seed, double detail) {
    // matrix_init takes RandBuild again on this thread, so the lock has to allow nesting.
    RandBuild hold;
    if (rotdim_of(*rotdimcount) == n) return;  // another thread built it meanwhile
    const int32_t count = whole_octaves(detail);
    install(set, count ? build_array(n, seed, count) : nullptr);
    // Stored even when the build failed and the set is null: evaluations then run without turns
    // instead of retrying the allocation on each call. Stored before install(), it would let a
    // thread pair the new size with the old matrices.
    std::atomic_ref<int32_t>(*rotdimcount).store(n, std::memory_order_release);
}

}  // namespace kvd::functor::fractal

using namespace kvd::functor::fractal;

extern "C" {

// Entry i is (lacunarity^i)^-(1 - roughness). With detail 2.5, roughness 0.5 and lacunarity 4
// there are int(2.5) + 1 = 3 entries: f runs 1, 4, 16 and the weights are 1, 0.5, 0.25.
KVD_EXPORT kvd_err kvd_functor_fractal_exponents_init(kvd_functor_combined_dynarray *weights, double detail,
                                                      double roughness, double lacunarity) {
    // Written as a negated range so that NaN is refused too; the upper bound keeps int32_t(detail)
    // + 1 from overflowing.
    if (!weights || !(detail > -1 && detail < 2147483647.0)) return KVD_ERR_INVALID_PTR;
    const int32_t n = int32_t(detail) + 1;
    if (kvd_err e = kvd_functor_combined_dynarray_init(weights, n)) return e;
    // The frequency is a running product, not a power computed anew for each entry.
    double f = 1.0;
    for (int32_t i = 0; i < n; i++) {
        const double w = kvd_math_pow(f, -(1 - roughness));
        weights->float64[i] = w;
        weights->float32[i] = float(w);
        weights->fixed[i] = kvd_functor_float64_to_fixed(w);
        f *= lacunarity;
    }
    return KVD_ERR_NONE;
}

KVD_EXPORT kvd_err kvd_functor_fractal_rotation_matrix_destroy(kvd_functor_fractal_rotation_matrix *m) {
    if (!m) return KVD_ERR_INVALID_PTR;
    const int32_t n = m->rows;
    free_rows(m->fixed, n);
    free_rows(m->float32, n);
    free_rows(m->float64, n);
    m->rows = m->columns = 0;
    return KVD_ERR_NONE;
}

KVD_EXPORT kvd_err kvd_functor_fractal_rotation_matrix_init(kvd_functor_fractal_rotation_matrix *m, int32_t n,
                                                            long seed) {
    if (!m) return KVD_ERR_INVALID_PTR;
    // Lets a matrix be initialised again without leaking, but requires *m to be zeroed or valid on
    // entry.
    kvd_functor_fractal_rotation_matrix_destroy(m);
    if (n < 1) return KVD_ERR_NONE;
    // Set before the allocations, because destroy needs the row count to free a partly made table.
    m->rows = m->columns = n;
    if (!alloc_rows(m->fixed, n) || !alloc_rows(m->float32, n) || !alloc_rows(m->float64, n)) {
        kvd_functor_fractal_rotation_matrix_destroy(m);
        return KVD_ERR_INVALID_PTR;
    }
    std::vector<double> s(static_cast<size_t>(n)), c(static_cast<size_t>(n));
    {
        // 65535, not 65536; the last draw only moves the sequence on.
        kvd::RandBuild hold;
        // Seeding and drawing share one hold of the lock: a draw by another thread in between
        // would change the angles this seed gives.
        kvd_rand_setseed(seed);
        for (int32_t k = 0; k < n; k++) {
            const double t = double(kvd_rand() % 65535) / 65535.0 + 0.0015707963267948967;
            s[size_t(k)] = kvd_math_sin(t);
            c[size_t(k)] = kvd_math_cos(t);
        }
    }
    double **R = m->float64;
    for (int32_t r = 0; r < n; r++)
        for (int32_t j = 0; j < n; j++) R[r][j] = 0;
    if (n == 1) {
        R[0][0] = 1.0;
    } else {
        // Closed form of n - 1 plane rotations, each turning axis 0 against another axis. For n =
        // 2 the rows are (c0, -s0), (s0, c0); for n = 3 they are (c0c1, -s0c1, -s1), (s0, c0, 0),
        // (c0s1, -s0s1, c1). The top row is filled from the right while q gathers the cosines.
        double q = 1;
        for (int32_t j = n - 1; j >= 1; j--) {
            R[0][j] = -q * s[size_t(j - 1)];
            q *= c[size_t(j - 1)];
        }
        R[0][0] = q;
        for (int32_t r = 1; r < n; r++) R[r][r] = c[size_t(r - 1)];
        // S carries the cosines already passed on the way down the column; from row 1 on, entries
        // right of the diagonal keep their zeros.
        for (int32_t col = 0; col <= n - 2; col++) {
            double S = col == 0 ? 1 : -s[size_t(col - 1)];
            for (int32_t r = col + 1; r < n; r++) {
                R[r][col] = S * s[size_t(r - 1)];
                S *= c[size_t(r - 1)];
            }
        }
    }
    for (int32_t r = 0; r < n; r++)
        for (int32_t j = 0; j < n; j++) {
            m->float32[r][j] = float(R[r][j]);
            m->fixed[r][j] = kvd_functor_float64_to_fixed(R[r][j]);
        }
    return KVD_ERR_NONE;
}

KVD_EXPORT kvd_err kvd_functor_fractal_rotations_destroy(kvd_functor_fractal_rotations *set) {
    if (!set) return KVD_ERR_INVALID_PTR;
    install(set, nullptr);
    return KVD_ERR_NONE;
}

// Every matrix reseeds with the same seed: all are equal, and the octaves still turn
// differently because each turn compounds the ones before.
KVD_EXPORT kvd_err kvd_functor_fractal_rotations_init(kvd_functor_fractal_rotations *set, int32_t n, long seed,
                                                      double detail) {
    if (!set) return KVD_ERR_INVALID_PTR;
    // The old set goes first: evaluations during the build find no matrices and skip the turns,
    // and a failed build leaves the set empty, not outdated.
    install(set, nullptr);
    const int32_t count = whole_octaves(detail);
    if (count < 1) return KVD_ERR_NONE;
    Matrix *m = build_array(n, seed, count);
    install(set, m);
    return m ? KVD_ERR_NONE : KVD_ERR_INVALID_PTR;
}

}  // extern "C"
