// The planner of one calculation: the output and the inputs read in place, pinned for the whole
// calculation; the program of the plane being planned; the programs waiting to run. Result
// matrices belong to the tree and change only under the object's lock, here: a program keeps
// their data pointers without pinning them.
#include <algorithm>
#include <cstring>

#include "expr/calc_internal.h"
#include "kvd_error.h"
#include "kvd_object.h"
#include "kvd_symbols.h"

using namespace kvd;
using namespace kvd::expr;
namespace md = kvd_matrix_detail;

namespace {

// A missing or no longer valid inputs object gives null, which input_cells answers with false, so
// no program is planned on it.
void *input_entry(void *inputs, long index) {
    if (!inputs || !object_valid(inputs)) return nullptr;
    return kvd_object_method(inputs, _kvd_sym_getindex, index);
}

// Half-open byte ranges; a size of zero or less counts as one byte, so two equal pointers overlap
// even when both sizes are 0.
bool overlaps(const char *a, long asize, const char *b, long bsize) {
    return a < b + (bsize > 0 ? bsize : 1) && b < a + (asize > 0 ? asize : 1);
}

// Strides from dimcount up are 0, so an index in a dimension the matrix lacks moves nothing.
void set_view(View *v, char *base, const kvd_matrix_info &info) {
    v->base = base;
    for (long d = 0; d < KVD_MATRIX_MAXDIMCOUNT; d++) v->stride[d] = d < info.dimcount ? info.dimstride[d] : 0;
}

}  // namespace

Planner::Planner(kvd_expr *x, void *inputs, void *output) : x_(x), inputs_(inputs) {
    md::acquire(out_, output);
    // The record keeps the output's extents, but with the calculation's type and a single plane;
    // inputs are held against it cell for cell.
    rec_ = out_.info;
    rec_.type = x->precision;
    rec_.planecount = 1;
    prec_ = kit::elem_of(x->precision);
    esize_ = kit::is_numeric(prec_) ? kit::elem_row(prec_).size : 0;
    set_view(&output_.cells, out_.data, out_.info);
    output_.type = kit::elem_of(out_.info.type);
    output_.planes = planecount();
    // Planning needs a numeric precision, a numeric output and a dimension count in range; esize_
    // is 0 for a precision that is not numeric.
    plans_ = esize_ > 0 && kit::is_numeric(output_.type) && rec_.dimcount >= 1 &&
             rec_.dimcount <= KVD_MATRIX_MAXDIMCOUNT;
}

// Programs still waiting are not run here, so flush has to come before the planner goes.
Planner::~Planner() {
    for (auto &p : pins_) md::release(*p);
    md::release(out_);
}

// Answers whether the input can be read in place. Both out pointers may be null, as when
// preparation asks only to decide on deferring.
bool Planner::input_cells(long index, long plane, int *source, long *read) {
    void *in = input_entry(inputs_, index);
    if (!in || !is_matrix(in)) return false;
    size_t k = 0;
    while (k < pinned_.size() && pinned_[k] != in) k++;
    // pins_, pinned_ and sources_ grow together and share the index k. An input refused below
    // stays pinned, and a later request finds it again instead of acquiring it twice.
    if (k == pinned_.size()) {
        pins_.push_back(std::make_unique<md::Pin>());
        pinned_.push_back(in);
        md::Pin &pin = *pins_.back();
        md::acquire(pin, in);
        Source src;
        set_view(&src.cells, pin.data, pin.info);
        src.type = kit::elem_of(pin.info.type);
        src.planes = pin.info.planecount;
        sources_.push_back(src);
    }
    const md::Pin &pin = *pins_[k];
    const kvd_matrix_info &i = pin.info;
    if (!pin.data || !kit::is_numeric(sources_[k].type) || i.dimcount != rec_.dimcount || i.planecount < 1)
        return false;
    // Extents must match exactly, since nothing is scaled here; an input of another size is left
    // to the matrix functions.
    for (long d = 0; d < rec_.dimcount; d++)
        if (i.dim[d] != rec_.dim[d]) return false;
    // The output read as an input must be read as it stands when its plane comes: copied.
    if (md::as_matrix(in) == md::as_matrix(out_.object) || overlaps(pin.data, i.size, out_.data, out_.info.size))
        return false;
    if (source) *source = int(k);
    // Planes wrap around: plane 5 of a 4-plane input reads plane 1.
    if (read) *read = plane % i.planecount;
    return true;
}

bool Planner::leaf_cells(kvd_tree_node *leaf, int *source, long *read) {
    kvd_expr_mxfn *e = mxfn_entry(word_of(token_of(leaf)));
    if (!e) return false;
    if (e->fn == kvd_expr_mxfn_input) return input_cells(long(e->first), long(x_->plane), source, read);
    if (e->fn == kvd_expr_mxfn_input_plane) return input_cells(long(e->first), long(e->second), source, read);
    return false;
}

void Planner::flush() {
    if (waiting_.empty()) return;
    run_programs(waiting_, sources_, output_, rec_, prec_);
    waiting_.clear();
    read_.clear();
}

// Waiting programs hold bare data pointers, so a matrix they read must not be re-shaped before
// they have run. Only finished programs are in read_.
void Planner::before_write(void *matrix) {
    if (std::find(read_.begin(), read_.end(), matrix) != read_.end()) flush();
}

void Planner::begin(long plane) {
    cur_ = Program();
    cur_.plane = plane;
}

// The slot freed last is reused first; the count grows only when none is free, so it ends as the
// number of slots held at once.
int Planner::new_slot() {
    if (cur_.free_slots.empty()) return cur_.slots++;
    const int s = cur_.free_slots.back();
    cur_.free_slots.pop_back();
    return s;
}

void Planner::release(const Operand &o) {
    if (o.kind == Operand::Slot) cur_.free_slots.push_back(o.index);
}

void Planner::discard(const Value &v) {
    if (v.kind == Value::Slot) cur_.free_slots.push_back(v.slot);
}

// A value that cannot be read marks the whole program broken instead of failing here; callers go
// on planning, and finish drops it.
Operand Planner::operand(const Value &v, bool contiguous) {
    Operand o;
    switch (v.kind) {
    case Value::Slot: o.index = v.slot; return o;
    case Value::Number: {
        char *data = nullptr;
        kvd_object_method(v.matrix, _kvd_sym_getdata, &data);
        if (!data) break;
        cur_.reads.push_back(v.matrix);
        auto at = std::find(cur_.fixed.begin(), cur_.fixed.end(), data);
        o.kind = Operand::Fixed;
        o.index = int(at - cur_.fixed.begin());
        if (at == cur_.fixed.end()) cur_.fixed.push_back(data);
        return o;
    }
    case Value::Matrix: {
        kvd_matrix_info info;
        char *data = nullptr;
        if (kvd_object_method(v.matrix, _kvd_sym_getinfo, &info) != nullptr || !standard_info(info, rec_)) break;
        kvd_object_method(v.matrix, _kvd_sym_getdata, &data);
        if (!data) break;
        View view;
        set_view(&view, data, info);
        cur_.reads.push_back(v.matrix);
        cur_.views.push_back(view);
        o.kind = Operand::Cells;
        o.index = int(cur_.views.size() - 1);
        return o;
    }
    case Value::Input: {
        int source = 0;
        long plane = 0;
        if (!leaf_cells(v.leaf, &source, &plane)) break;
        const Source &src = sources_[size_t(source)];
        const int64_t cell = src.cells.stride[0];
        const long size = kit::elem_row(src.type).size;
        // With 4-byte elements in 4 interleaved planes the cell stride is 16: a kernel operand is
        // unpacked, while a root, which need not be contiguous, is viewed in place, plane 2
        // starting 8 bytes in.
        if (src.type == prec_ && (cell == esize_ || (!contiguous && cell % esize_ == 0))) {
            View view = src.cells;
            view.base += plane * size;
            cur_.views.push_back(view);
            o.kind = Operand::Cells;
            o.index = int(cur_.views.size() - 1);
            return o;
        }
        // Other types and interleaved planes are unpacked a block at a time, every plane of an
        // input in one pass, so every kernel runs on contiguous rows.
        const int key = source * KVD_MATRIX_MAXPLANECOUNT + int(plane);
        auto at = std::find(cur_.unpacked.begin(), cur_.unpacked.end(), key);
        o.kind = Operand::Unpacked;
        o.index = int(at - cur_.unpacked.begin());
        if (at == cur_.unpacked.end()) cur_.unpacked.push_back(key);
        return o;
    }
    case Value::None: break;
    }
    cur_.broken = true;
    return o;
}

Value Planner::kernel_step(const kvd_op_fn *f, const Value *operands, long count) {
    Step s{};
    s.kernel = kernel_of(f, prec_);
    s.a = operand(operands[0], true);
    s.b = count > 1 ? operand(operands[1], true) : s.a;
    // Operands are released before the result takes a slot. With a in slot 0 and b in slot 1, the
    // result lands in slot 1 and slot 0 stays free. When both are the same slot it is released
    // once, or two later values would be given it.
    release(s.a);
    if (count > 1 && !(s.b.kind == Operand::Slot && s.a.kind == Operand::Slot && s.a.index == s.b.index))
        release(s.b);
    s.out = new_slot();  // may be an operand's: kernels compute element by element
    cur_.steps.push_back(s);
    Value v;
    v.kind = Value::Slot;
    v.slot = s.out;
    return v;
}

void Planner::finish(const Value &v) {
    if (v) {
        cur_.root = operand(v, false);
        if (!cur_.broken) {
            // The reads are copied out before the move empties the program, and only for one that
            // is queued.
            read_.insert(read_.end(), cur_.reads.begin(), cur_.reads.end());
            waiting_.push_back(std::move(cur_));
        }
    }
    cur_ = Program();
}
