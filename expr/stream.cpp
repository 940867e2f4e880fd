// Running programs: every waiting plane, row by row of each piece the parallel calculator hands
// out, in blocks of cells short enough that a block's scratch rows, inputs and output stay in
// cache while each plane in turn computes and stores it. Loads and stores convert as the matrix
// copy does at unit scale, so a plane holds what copying its result matrix would have put there.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <new>
#include <type_traits>

#include "expr/calc_internal.h"
#include "kvd_parallel.h"
#include "matrix/copy_kernels.h"

using namespace kvd;
using namespace kvd::expr;

namespace {

// Scratch of one piece: every slot and fixed row of a block.
constexpr long kScratchBytes = 64 * 1024;
constexpr long kMinBlock = 64, kMaxBlock = 4096;

// Strides of interleaved planes are usually small constants: loops over them written out let the
// compiler vectorise the gathers and scatters.
template <class D, class S, long K> void load_k(long n, const char *src, D *o) {
    for (long i = 0; i < n; i++) o[i] = kvd_copy::convert<D, S>(kvd_copy::ld<S>(src + i * K * long(sizeof(S))));
}

template <class D, class S> void load(long n, const char *src, long stride, void *dst) {
    D *o = static_cast<D *>(dst);
    constexpr long ss = long(sizeof(S));
    if (stride % ss == 0) switch (stride / ss) {
        case 1: return load_k<D, S, 1>(n, src, o);
        case 2: return load_k<D, S, 2>(n, src, o);
        case 3: return load_k<D, S, 3>(n, src, o);
        case 4: return load_k<D, S, 4>(n, src, o);
        default: break;
        }
    for (long i = 0; i < n; i++) o[i] = kvd_copy::convert<D, S>(kvd_copy::ld<S>(src + i * stride));
}

template <class D, class S, long K> void store_k(long n, const S *s, char *dst) {
    for (long i = 0; i < n; i++) kvd_copy::st<D>(dst + i * K * long(sizeof(D)), kvd_copy::convert<D, S>(s[i]));
}

template <class D, class S> void store(long n, const void *src, long stride, char *dst, long dstride) {
    const S *s = static_cast<const S *>(src);
    constexpr long ds = long(sizeof(D));
    if (stride == 1 && dstride % ds == 0) switch (dstride / ds) {
        case 1: return store_k<D, S, 1>(n, s, dst);
        case 2: return store_k<D, S, 2>(n, s, dst);
        case 3: return store_k<D, S, 3>(n, s, dst);
        case 4: return store_k<D, S, 4>(n, s, dst);
        default: break;
        }
    for (long i = 0; i < n; i++) kvd_copy::st<D>(dst + i * dstride, kvd_copy::convert<D, S>(s[i * stride]));
}

// f<D, S> for two numeric kinds; null otherwise.
template <class Fn, template <class, class> class Pick, class D> Fn pick_from(Elem from) {
    return kit::with_numeric(from, [](auto st) -> Fn {
        using S = typename decltype(st)::type;
        if constexpr (std::is_void_v<D> || std::is_void_v<S>) return nullptr;
        else return Pick<D, S>::fn;
    });
}
template <class Fn, template <class, class> class Pick> Fn pick(Elem to, Elem from) {
    return kit::with_numeric(to, [from](auto dt) -> Fn {
        return pick_from<Fn, Pick, typename decltype(dt)::type>(from);
    });
}
template <class D, class S> struct LoadOf {
    static constexpr LoadFn fn = load<D, S>;
};
template <class D, class S> struct StoreOf {
    static constexpr StoreFn fn = store<D, S>;
};

// What every piece shares: the programs, their fixed values gathered into one table.
struct Job {
    const std::vector<Program> *programs;
    std::vector<const void *> fixed;
    std::vector<std::vector<int>> fixed_of;  // per program: its fixed index -> the table's
    std::vector<size_t> first_view;          // per program: index of its first view in a row table
    size_t views = 0;
    long esize = 0;
    long block = 0;
    int slots = 0;
};

struct Scratch {
    explicit Scratch(size_t bytes) : p(static_cast<char *>(::operator new(bytes, std::align_val_t(64)))) {}
    ~Scratch() { ::operator delete(p, std::align_val_t(64)); }
    Scratch(const Scratch &) = delete;
    Scratch &operator=(const Scratch &) = delete;
    char *p;
};

class Piece {
  public:
    Piece(const Job &job, long n0, char *scratch, char **rowbase)
        : job_(job), n0_(n0), slots_(scratch), fixed_(scratch + job.slots * job.block * job.esize),
          rowbase_(rowbase) {
        const long bytes = job.block * job.esize;
        for (size_t k = 0; k < job.fixed.size(); k++) {
            char *row = fixed_ + long(k) * bytes;
            for (long i = 0; i < job.block; i++) std::memcpy(row + i * job.esize, job.fixed[k], size_t(job.esize));
        }
    }

    void row() {
        for (long c0 = 0; c0 < n0_; c0 += job_.block) {
            const long n = std::min(job_.block, n0_ - c0);
            for (size_t j = 0; j < job_.programs->size(); j++) block(j, n, c0);
        }
    }

  private:
    char *slot(int s) const { return slots_ + long(s) * job_.block * job_.esize; }

    kvd_op_vecdesc desc(size_t j, const Program &p, const Operand &o, long c0) const {
        switch (o.kind) {
        case Operand::Slot: return {slot(o.index), 1};
        case Operand::Fixed: return {fixed_ + long(job_.fixed_of[j][size_t(o.index)]) * job_.block * job_.esize, 1};
        case Operand::Cells: break;
        }
        const int64_t cell = p.views[size_t(o.index)].stride[0];
        return {rowbase_[job_.first_view[j] + size_t(o.index)] + c0 * cell, cell / job_.esize};
    }

    void block(size_t j, long n, long c0) const {
        const Program &p = (*job_.programs)[j];
        char *const *rb = rowbase_ + job_.first_view[j];
        for (const Step &s : p.steps) {
            if (!s.kernel) {
                const int64_t cell = p.views[size_t(s.a.index)].stride[0];
                s.load(n, rb[s.a.index] + c0 * cell, long(cell), slot(s.out));
                continue;
            }
            const kvd_op_vecdesc a = desc(j, p, s.a, c0), b = desc(j, p, s.b, c0), o = {slot(s.out), 1};
            s.kernel(n, nullptr, &a, &b, &o);
        }
        const kvd_op_vecdesc r = desc(j, p, p.root, c0);
        const int64_t cell = p.views[size_t(p.sink)].stride[0];
        p.store(n, r.data, long(r.stride), rb[p.sink] + c0 * cell, long(cell));
    }

    const Job &job_;
    long n0_;
    char *slots_, *fixed_;
    char **rowbase_;
};

// One piece of the parallel calculator: rows start[1] on of dimension 1, every index of the
// dimensions above.
void run_piece(Job *job, long dimcount, long *dim, long, kvd_parallel_piece *piece) {
    const long n0 = dim[0];
    const long rows = dimcount >= 2 ? dim[1] : 1;
    const long first = dimcount >= 2 && piece ? piece->start[1] : 0;
    if (n0 < 1 || rows < 1) return;
    Scratch scratch(size_t((job->slots + long(job->fixed.size())) * job->block * job->esize + 64));
    std::vector<char *> high(job->views), rowbase(job->views);
    Piece work(*job, n0, scratch.p, rowbase.data());
    long idx[KVD_MATRIX_MAXDIMCOUNT] = {};
    for (;;) {
        // The offset of the dimensions above the rows, then each row.
        for (size_t j = 0, k = 0; j < job->programs->size(); j++)
            for (const View &v : (*job->programs)[j].views) {
                char *b = v.base;
                for (long d = 2; d < dimcount; d++) b += idx[d] * v.stride[d];
                high[k++] = b;
            }
        for (long r = 0; r < rows; r++) {
            const long row = first + r;
            for (size_t j = 0, k = 0; j < job->programs->size(); j++)
                for (const View &v : (*job->programs)[j].views) {
                    rowbase[k] = high[k] + (dimcount >= 2 ? row * v.stride[1] : 0);
                    k++;
                }
            work.row();
        }
        long d = 2;
        for (; d < dimcount; d++) {
            if (++idx[d] < dim[d]) break;
            idx[d] = 0;
        }
        if (d >= dimcount) break;
    }
}

}  // namespace

namespace kvd::expr {

LoadFn load_fn(Elem to, Elem from) { return pick<LoadFn, LoadOf>(to, from); }
StoreFn store_fn(Elem to, Elem from) { return pick<StoreFn, StoreOf>(to, from); }

void run_programs(const std::vector<Program> &programs, const kvd_matrix_info &rec, long esize) {
    if (programs.empty() || esize < 1) return;
    Job job;
    job.programs = &programs;
    job.esize = esize;
    for (const Program &p : programs) {
        job.first_view.push_back(job.views);
        job.views += p.views.size();
        job.slots = std::max(job.slots, p.slots);
        std::vector<int> map;
        for (const void *v : p.fixed) {
            auto at = std::find(job.fixed.begin(), job.fixed.end(), v);
            map.push_back(int(at - job.fixed.begin()));
            if (at == job.fixed.end()) job.fixed.push_back(v);
        }
        job.fixed_of.push_back(std::move(map));
    }
    const long rowsbuf = std::max(1L, job.slots + long(job.fixed.size()));
    long block = kScratchBytes / (rowsbuf * esize);
    block = std::clamp(block - block % 16, kMinBlock, kMaxBlock);
    job.block = std::min(block, std::max(1L, rec.dim[0]));

    long dim[KVD_MATRIX_MAXDIMCOUNT];
    for (long d = 0; d < KVD_MATRIX_MAXDIMCOUNT; d++) dim[d] = d < rec.dimcount ? rec.dim[d] : 1;
    kvd_parallel_ndim p{};
    p.data = &job;
    p.dimcount = rec.dimcount;
    p.dim = dim;
    p.planecount = 1;
    p.iocount = 0;
    p.calc = KVD_PARALLEL_CALC(run_piece);
    kvd_parallel_ndim_calc(&p);
}

}  // namespace kvd::expr
