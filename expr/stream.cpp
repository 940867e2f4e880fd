// Running programs: every waiting plane, row by row of each piece the parallel calculator hands
// out, in blocks of cells short enough that a block's rows stay in cache. Per block the inputs
// read in place are unpacked, every plane of an input in one pass; each plane's steps run on
// contiguous rows; and when the programs cover every plane of the output, one pass packs their
// roots into its cells. Unpacking and packing convert as the matrix copy does at unit scale, so a
// plane holds what copying its result matrix would have put there.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <new>
#include <type_traits>

#include "expr/calc_internal.h"
#include "kvd_parallel.h"
#include "matrix/copy_kernels.h"

using namespace kvd;
using namespace kvd::expr;

namespace {

// Scratch of one piece: every row of a block (slots, numbers, unpacked planes, roots).
constexpr long kScratchBytes = 64 * 1024;
constexpr long kMinBlock = 64, kMaxBlock = 4096;
// Blocks of the interleaving loops: long enough for vectors, short enough to need no checks.
constexpr long kLanes = 16;

template <class D, class S> inline D conv(const char *p) { return kvd_copy::convert<D, S>(kvd_copy::ld<S>(p)); }

// ---- unpacking: cells of K planes into K rows ----

template <class D, class S, long K>
void unpack_all(long n, const char *src, D *__restrict r0, D *__restrict r1, D *__restrict r2, D *__restrict r3) {
    constexpr long ss = long(sizeof(S));
    long i = 0;
    for (; i + kLanes <= n; i += kLanes)
        for (long j = 0; j < kLanes; j++) {
            const char *c = src + (i + j) * K * ss;
            r0[i + j] = conv<D, S>(c);
            if constexpr (K > 1) r1[i + j] = conv<D, S>(c + ss);
            if constexpr (K > 2) r2[i + j] = conv<D, S>(c + 2 * ss);
            if constexpr (K > 3) r3[i + j] = conv<D, S>(c + 3 * ss);
        }
    for (; i < n; i++) {
        const char *c = src + i * K * ss;
        r0[i] = conv<D, S>(c);
        if constexpr (K > 1) r1[i] = conv<D, S>(c + ss);
        if constexpr (K > 2) r2[i] = conv<D, S>(c + 2 * ss);
        if constexpr (K > 3) r3[i] = conv<D, S>(c + 3 * ss);
    }
}

template <class D, class S> void unpack(long n, const char *src, long cell, long planes, void *const *rows) {
    constexpr long ss = long(sizeof(S));
    bool all = planes >= 1 && planes <= 4 && cell == planes * ss;
    for (long p = 0; p < planes && all; p++) all = rows[p] != nullptr;
    if (all) {
        D *r[4] = {};
        for (long p = 0; p < planes; p++) r[p] = static_cast<D *>(rows[p]);
        switch (planes) {
        case 1: return unpack_all<D, S, 1>(n, src, r[0], nullptr, nullptr, nullptr);
        case 2: return unpack_all<D, S, 2>(n, src, r[0], r[1], nullptr, nullptr);
        case 3: return unpack_all<D, S, 3>(n, src, r[0], r[1], r[2], nullptr);
        default: return unpack_all<D, S, 4>(n, src, r[0], r[1], r[2], r[3]);
        }
    }
    for (long p = 0; p < planes; p++) {
        if (!rows[p]) continue;
        D *r = static_cast<D *>(rows[p]);
        for (long i = 0; i < n; i++) r[i] = conv<D, S>(src + i * cell + p * ss);
    }
}

// ---- storing one plane, packing every plane ----

template <class D, class S> void store(long n, const void *src, long stride, char *dst, long dstride) {
    const S *s = static_cast<const S *>(src);
    for (long i = 0; i < n; i++) kvd_copy::st<D>(dst + i * dstride, kvd_copy::convert<D, S>(s[i * stride]));
}

template <class D, class S, long K>
void pack_all(long n, const S *__restrict s0, const S *__restrict s1, const S *__restrict s2, const S *__restrict s3,
              char *dst) {
    constexpr long ds = long(sizeof(D));
    long i = 0;
    for (; i + kLanes <= n; i += kLanes)
        for (long j = 0; j < kLanes; j++) {
            char *c = dst + (i + j) * K * ds;
            kvd_copy::st<D>(c, kvd_copy::convert<D, S>(s0[i + j]));
            if constexpr (K > 1) kvd_copy::st<D>(c + ds, kvd_copy::convert<D, S>(s1[i + j]));
            if constexpr (K > 2) kvd_copy::st<D>(c + 2 * ds, kvd_copy::convert<D, S>(s2[i + j]));
            if constexpr (K > 3) kvd_copy::st<D>(c + 3 * ds, kvd_copy::convert<D, S>(s3[i + j]));
        }
    for (; i < n; i++) {
        char *c = dst + i * K * ds;
        kvd_copy::st<D>(c, kvd_copy::convert<D, S>(s0[i]));
        if constexpr (K > 1) kvd_copy::st<D>(c + ds, kvd_copy::convert<D, S>(s1[i]));
        if constexpr (K > 2) kvd_copy::st<D>(c + 2 * ds, kvd_copy::convert<D, S>(s2[i]));
        if constexpr (K > 3) kvd_copy::st<D>(c + 3 * ds, kvd_copy::convert<D, S>(s3[i]));
    }
}

template <class D, class S> void pack(long n, const kvd_op_vecdesc *planes, long count, char *dst, long cell) {
    constexpr long ds = long(sizeof(D));
    bool unit = count >= 1 && count <= 4 && cell == count * ds;
    for (long p = 0; p < count && unit; p++) unit = planes[p].stride == 1;
    if (unit) {
        const S *s[4] = {};
        for (long p = 0; p < count; p++) s[p] = static_cast<const S *>(planes[p].data);
        switch (count) {
        case 1: return pack_all<D, S, 1>(n, s[0], nullptr, nullptr, nullptr, dst);
        case 2: return pack_all<D, S, 2>(n, s[0], s[1], nullptr, nullptr, dst);
        case 3: return pack_all<D, S, 3>(n, s[0], s[1], s[2], nullptr, dst);
        default: return pack_all<D, S, 4>(n, s[0], s[1], s[2], s[3], dst);
        }
    }
    for (long p = 0; p < count; p++) store<D, S>(n, planes[p].data, long(planes[p].stride), dst + p * ds, cell);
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
template <class D, class S> struct UnpackOf {
    static constexpr UnpackFn fn = unpack<D, S>;
};
template <class D, class S> struct StoreOf {
    static constexpr StoreFn fn = store<D, S>;
};
template <class D, class S> struct PackOf {
    static constexpr PackFn fn = pack<D, S>;
};

// ---- a job: what every piece shares ----

struct Unpacking {
    int source;
    int row[KVD_MATRIX_MAXPLANECOUNT];  // per plane: the row it goes to, -1 when unread
    UnpackFn fn;
};

struct Job {
    const std::vector<Program> *programs;
    const std::vector<Source> *inputs;
    Source output;
    long esize = 0, block = 0;
    long pitch = 0;  // bytes from one scratch row to the next
    long dimcount = 0;
    int slots = 0;
    // Fixed rows: element i of row k holds value i % spread of pattern k.
    long spread = 1;
    std::vector<std::vector<const void *>> fixed;
    std::vector<std::vector<int>> fixed_of;     // per program: its fixed -> the job's
    std::vector<Unpacking> unpackings;
    int unpacked_rows = 0;
    std::vector<std::vector<int>> unpacked_of;  // per program: its unpacked -> a row
    // Packed: the programs give every plane of the output once, and their roots are kept in
    // rows of their own until the block is packed.
    bool packed = false;
    std::vector<int> program_of_plane;
    std::vector<int> root_slot;  // per program: the slot of its root, -1 when none
    PackFn pack = nullptr;
    StoreFn store = nullptr;
    // Direct: one program whose last step computes the root straight into the output's
    // contiguous elements of the precision's type.
    bool direct = false;
    // Row bases: the inputs unpacked, then each program's views, then the output.
    std::vector<size_t> first_view;
    size_t views = 0;
};

void build_job(Job &job) {
    const std::vector<Program> &programs = *job.programs;
    for (const Program &p : programs) {
        job.slots = std::max(job.slots, p.slots);
        std::vector<int> fmap;
        for (const void *v : p.fixed) {
            const std::vector<const void *> pattern{v};
            auto at = std::find(job.fixed.begin(), job.fixed.end(), pattern);
            fmap.push_back(int(at - job.fixed.begin()));
            if (at == job.fixed.end()) job.fixed.push_back(pattern);
        }
        job.fixed_of.push_back(std::move(fmap));
    }
    for (const Program &p : programs) {
        std::vector<int> umap;
        for (int key : p.unpacked) {
            const int source = key / KVD_MATRIX_MAXPLANECOUNT, plane = key % KVD_MATRIX_MAXPLANECOUNT;
            auto u = std::find_if(job.unpackings.begin(), job.unpackings.end(),
                                  [&](const Unpacking &x) { return x.source == source; });
            if (u == job.unpackings.end()) {
                Unpacking fresh{};
                fresh.source = source;
                std::fill(std::begin(fresh.row), std::end(fresh.row), -1);
                job.unpackings.push_back(fresh);
                u = job.unpackings.end() - 1;
            }
            if (u->row[plane] < 0) u->row[plane] = job.unpacked_rows++;
            umap.push_back(u->row[plane]);
        }
        job.unpacked_of.push_back(std::move(umap));
    }
    const long planes = job.output.planes;
    job.program_of_plane.assign(size_t(planes), -1);
    job.packed = long(programs.size()) == planes;
    for (size_t j = 0; j < programs.size() && job.packed; j++) {
        const long p = programs[j].plane;
        job.packed = p >= 0 && p < planes && job.program_of_plane[size_t(p)] < 0;
        if (job.packed) job.program_of_plane[size_t(p)] = int(j);
    }
    for (const Program &p : programs) job.root_slot.push_back(job.packed && p.root.kind == Operand::Slot ? p.root.index : -1);
    for (const Program &p : programs) {
        job.first_view.push_back(job.views);
        job.views += p.views.size();
    }
}

class Piece {
  public:
    Piece(const Job &job, char *scratch) : job_(job) {
        const long row = job.pitch;
        slots_ = scratch;
        fixed_ = slots_ + job.slots * row;
        unpacked_ = fixed_ + long(job.fixed.size()) * row;
        roots_ = unpacked_ + job.unpacked_rows * row;
        // The pattern, then doubled until the row is full.
        for (size_t k = 0; k < job.fixed.size(); k++) {
            char *r = fixed_ + long(k) * row;
            const long e = job.esize, n = job.block;
            for (long i = 0; i < job.spread; i++) std::memcpy(r + i * e, job.fixed[k][size_t(i)], size_t(e));
            for (long done = job.spread; done < n; done *= 2)
                std::memcpy(r + done * e, r, size_t(std::min(done, n - done) * e));
        }
        const size_t count = job.unpackings.size() + job.views + 1;
        high_.resize(count);
        base_.resize(count);
    }

    // Row bases of everything read or written at the index of the dimensions above the rows.
    void at_high(const long *idx, long dimcount) {
        size_t k = 0;
        auto add = [&](const View &v) {
            char *b = v.base;
            for (long d = 2; d < dimcount; d++) b += idx[d] * v.stride[d];
            high_[k++] = b;
        };
        for (const Unpacking &u : job_.unpackings) add((*job_.inputs)[size_t(u.source)].cells);
        for (const Program &p : *job_.programs)
            for (const View &v : p.views) add(v);
        add(job_.output.cells);
    }

    void row(long r, long dimcount, long n0) {
        size_t k = 0;
        auto at = [&](const View &v) {
            base_[k] = high_[k] + (dimcount >= 2 ? r * v.stride[1] : 0);
            k++;
        };
        for (const Unpacking &u : job_.unpackings) at((*job_.inputs)[size_t(u.source)].cells);
        for (const Program &p : *job_.programs)
            for (const View &v : p.views) at(v);
        at(job_.output.cells);
        for (long c0 = 0; c0 < n0; c0 += job_.block) block(std::min(job_.block, n0 - c0), c0);
    }

  private:
    char *slot(size_t j, int s) const {
        const long row = job_.pitch;
        return s == job_.root_slot[j] ? roots_ + long(j) * row : slots_ + long(s) * row;
    }

    kvd_op_vecdesc desc(size_t j, const Operand &o, long c0) const {
        const long row = job_.pitch;
        switch (o.kind) {
        case Operand::Slot: return {slot(j, o.index), 1};
        case Operand::Fixed: return {fixed_ + long(job_.fixed_of[j][size_t(o.index)]) * row, 1};
        case Operand::Unpacked: return {unpacked_ + long(job_.unpacked_of[j][size_t(o.index)]) * row, 1};
        case Operand::Cells: break;
        }
        const View &v = (*job_.programs)[j].views[size_t(o.index)];
        return {base_[job_.unpackings.size() + job_.first_view[j] + size_t(o.index)] + c0 * v.stride[0],
                v.stride[0] / job_.esize};
    }

    void block(long n, long c0) {
        const long row = job_.pitch;
        for (size_t u = 0; u < job_.unpackings.size(); u++) {
            const Unpacking &up = job_.unpackings[u];
            const Source &src = (*job_.inputs)[size_t(up.source)];
            void *rows[KVD_MATRIX_MAXPLANECOUNT];
            for (long p = 0; p < src.planes; p++) rows[p] = up.row[p] < 0 ? nullptr : unpacked_ + up.row[p] * row;
            up.fn(n, base_[u] + c0 * src.cells.stride[0], long(src.cells.stride[0]), src.planes, rows);
        }
        const std::vector<Program> &programs = *job_.programs;
        char *out = base_.back() + c0 * job_.output.cells.stride[0];
        const long cell = long(job_.output.cells.stride[0]);
        if (job_.direct) {
            const std::vector<Step> &steps = programs[0].steps;
            for (size_t k = 0; k < steps.size(); k++) {
                const Step &s = steps[k];
                const kvd_op_vecdesc a = desc(0, s.a, c0), b = desc(0, s.b, c0);
                const kvd_op_vecdesc o = {k + 1 < steps.size() ? slot(0, s.out) : out, 1};
                s.kernel(n, nullptr, &a, &b, &o);
            }
            return;
        }
        for (size_t j = 0; j < programs.size(); j++) {
            const Program &p = programs[j];
            for (const Step &s : p.steps) {
                const kvd_op_vecdesc a = desc(j, s.a, c0), b = desc(j, s.b, c0), o = {slot(j, s.out), 1};
                s.kernel(n, nullptr, &a, &b, &o);
            }
            if (!job_.packed) {
                const kvd_op_vecdesc r = desc(j, p.root, c0);
                job_.store(n, r.data, long(r.stride), out + p.plane * kit::elem_row(job_.output.type).size, cell);
            }
        }
        if (job_.packed) {
            kvd_op_vecdesc roots[KVD_MATRIX_MAXPLANECOUNT];
            for (long p = 0; p < job_.output.planes; p++) {
                const size_t j = size_t(job_.program_of_plane[size_t(p)]);
                roots[p] = desc(j, programs[j].root, c0);
            }
            job_.pack(n, roots, job_.output.planes, out, cell);
        }
    }

    const Job &job_;
    char *slots_, *fixed_, *unpacked_, *roots_;
    std::vector<char *> high_, base_;
};

struct Scratch {
    explicit Scratch(size_t bytes) : p(static_cast<char *>(::operator new(bytes, std::align_val_t(64)))) {}
    ~Scratch() { ::operator delete(p, std::align_val_t(64)); }
    Scratch(const Scratch &) = delete;
    Scratch &operator=(const Scratch &) = delete;
    char *p;
};

// One piece of the parallel calculator: rows start[1] on of dimension 1, every index of the
// dimensions above.
void run_piece(Job *job, long dimcount, long *dim, long, kvd_parallel_piece *piece) {
    const long n0 = dim[0] * job->spread;
    const long rows = dimcount >= 2 ? dim[1] : 1;
    const long first = dimcount >= 2 && piece ? piece->start[1] : 0;
    if (n0 < 1 || rows < 1) return;
    const long rowsbuf = job->slots + long(job->fixed.size()) + job->unpacked_rows + long(job->programs->size());
    Scratch scratch(size_t(rowsbuf * job->pitch + 64));
    Piece work(*job, scratch.p);
    long idx[KVD_MATRIX_MAXDIMCOUNT] = {};
    for (;;) {
        work.at_high(idx, dimcount);
        for (long r = 0; r < rows; r++) work.row(first + r, dimcount, n0);
        long d = 2;
        for (; d < dimcount; d++) {
            if (++idx[d] < dim[d]) break;
            idx[d] = 0;
        }
        if (d >= dimcount) break;
    }
}

// Planes whose programs are one program but for the plane they read and write, over inputs
// and an output whose cells hold exactly those planes side by side, are one program over rows
// of cells times planes elements: each element still meets the kernels of its plane.
struct Fused {
    std::vector<Program> programs;
    std::vector<Source> inputs;
    Source output;
    std::vector<std::vector<const void *>> fixed;
};

bool same_shape(const Program &a, const Program &b) {
    if (a.steps.size() != b.steps.size() || a.slots != b.slots || a.fixed.size() != b.fixed.size() ||
        a.unpacked.size() != b.unpacked.size() || !a.views.empty() || !b.views.empty() ||
        a.root.kind != b.root.kind || a.root.index != b.root.index)
        return false;
    for (size_t i = 0; i < a.steps.size(); i++) {
        const Step &x = a.steps[i], &y = b.steps[i];
        if (x.kernel != y.kernel || x.out != y.out || x.a.kind != y.a.kind || x.a.index != y.a.index ||
            x.b.kind != y.b.kind || x.b.index != y.b.index)
            return false;
    }
    return true;
}

bool fuse(const std::vector<Program> &programs, const std::vector<Source> &inputs, const Source &output,
          Elem precision, Fused &f) {
    const long planes = output.planes;
    if (planes < 2 || long(programs.size()) != planes) return false;
    const long osize = kit::elem_row(output.type).size;
    if (output.cells.stride[0] != planes * osize) return false;
    std::vector<const Program *> by_plane(size_t(planes), nullptr);
    for (const Program &p : programs) {
        if (p.plane < 0 || p.plane >= planes || by_plane[size_t(p.plane)]) return false;
        by_plane[size_t(p.plane)] = &p;
    }
    const Program &first = *by_plane[0];
    for (const Program *p : by_plane)
        if (!same_shape(first, *p)) return false;
    // Each plane reads its own plane of the same inputs, whose cells hold those planes only.
    for (size_t k = 0; k < first.unpacked.size(); k++) {
        const int source = first.unpacked[k] / KVD_MATRIX_MAXPLANECOUNT;
        const Source &src = inputs[size_t(source)];
        if (src.planes != planes || src.cells.stride[0] != planes * kit::elem_row(src.type).size) return false;
        for (long p = 0; p < planes; p++)
            if (by_plane[size_t(p)]->unpacked[k] != source * KVD_MATRIX_MAXPLANECOUNT + int(p)) return false;
    }

    Program one = first;
    one.plane = 0;
    one.fixed.clear();
    one.unpacked.clear();
    f.inputs = inputs;
    for (Source &src : f.inputs) {
        src.cells.stride[0] = kit::elem_row(src.type).size;
        src.planes = 1;
    }
    // An input of the precision's type is read where it lies; any other is converted a block at
    // a time.
    std::vector<Operand> leaf(first.unpacked.size());
    for (size_t k = 0; k < first.unpacked.size(); k++) {
        const int source = first.unpacked[k] / KVD_MATRIX_MAXPLANECOUNT;
        const Source &src = f.inputs[size_t(source)];
        if (src.type == precision) {
            one.views.push_back(src.cells);
            leaf[k] = {Operand::Cells, int(one.views.size() - 1)};
        } else {
            one.unpacked.push_back(source * KVD_MATRIX_MAXPLANECOUNT);
            leaf[k] = {Operand::Unpacked, int(one.unpacked.size() - 1)};
        }
    }
    auto rewrite = [&](Operand &o) {
        if (o.kind == Operand::Unpacked) o = leaf[size_t(o.index)];
    };
    for (Step &st : one.steps) {
        rewrite(st.a);
        rewrite(st.b);
    }
    rewrite(one.root);
    for (size_t k = 0; k < first.fixed.size(); k++) {
        one.fixed.push_back(nullptr);
        std::vector<const void *> pattern;
        for (const Program *p : by_plane) pattern.push_back(p->fixed[k]);
        f.fixed.push_back(std::move(pattern));
    }
    f.programs.push_back(std::move(one));
    f.output = output;
    f.output.cells.stride[0] = osize;
    f.output.planes = 1;
    return true;
}

// spread: elements per cell of dimension 0 (the planes of a fused program); fixed: the fused
// program's fixed rows.
void execute(const std::vector<Program> &programs, const std::vector<Source> &inputs, const Source &output,
             const kvd_matrix_info &rec, Elem precision, long spread,
             const std::vector<std::vector<const void *>> *fixed) {
    Job job;
    job.programs = &programs;
    job.inputs = &inputs;
    job.output = output;
    job.esize = kit::elem_row(precision).size;
    job.dimcount = rec.dimcount;
    job.spread = spread;
    build_job(job);
    if (fixed) {
        job.fixed = *fixed;
        job.fixed_of.assign(1, std::vector<int>());
        for (size_t k = 0; k < fixed->size(); k++) job.fixed_of[0].push_back(int(k));
    }
    for (Unpacking &u : job.unpackings) u.fn = unpack_fn(precision, inputs[size_t(u.source)].type);
    const Program &first = programs[0];
    job.direct = job.packed && programs.size() == 1 && output.type == precision &&
                 output.cells.stride[0] == job.esize && !first.steps.empty() &&
                 first.root.kind == Operand::Slot && first.steps.back().out == first.root.index;
    if (job.direct) job.root_slot.assign(1, -1);
    job.pack = pack_fn(output.type, precision);
    job.store = store_fn(output.type, precision);
    const long rowsbuf =
        std::max(1L, job.slots + long(job.fixed.size()) + job.unpacked_rows + long(programs.size()));
    const long elements = std::max(1L, rec.dim[0]) * spread;
    long block = kScratchBytes / (rowsbuf * job.esize);
    block = std::clamp(block - block % kLanes, kMinBlock, kMaxBlock);
    block = std::min(block, elements);
    job.block = std::max(spread, block - block % spread);  // fixed patterns start each block
    // Rows a multiple of 4 KB apart would share cache sets, and every row of a block is in use
    // at once: one line more keeps them apart.
    job.pitch = (job.block * job.esize + 63) / 64 * 64 + 64;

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

}  // namespace

namespace kvd::expr {

UnpackFn unpack_fn(Elem to, Elem from) { return pick<UnpackFn, UnpackOf>(to, from); }
StoreFn store_fn(Elem to, Elem from) { return pick<StoreFn, StoreOf>(to, from); }
PackFn pack_fn(Elem to, Elem from) { return pick<PackFn, PackOf>(to, from); }

void run_programs(const std::vector<Program> &programs, const std::vector<Source> &inputs, const Source &output,
                  const kvd_matrix_info &rec, Elem precision) {
    const long esize = kit::is_numeric(precision) ? kit::elem_row(precision).size : 0;
    if (programs.empty() || !esize) return;
    Fused fused;
    if (fuse(programs, inputs, output, precision, fused)) {
        execute(fused.programs, fused.inputs, fused.output, rec, precision, output.planes, &fused.fixed);
        return;
    }
    execute(programs, inputs, output, rec, precision, 1, nullptr);
}

}  // namespace kvd::expr
