// What preparation, evaluation and the calculation share.
//
// An evaluation runs node by node (`kvd_expr_prepcalc` and `kvd_expr_treecalc`, every result
// matrix filled, registry operators sent as "op") or planned by a calculation. A planned plane
// computes what caching can keep (leaves, nodes without an input function below them, functor
// calls) into result matrices as the node-by-node evaluation does; the rest, the registry
// operators above an input function, becomes a program of vector-kernel steps over rows of cells
// that reads inputs in place, numbers as one value and kept matrices as they stand, and writes its
// plane of the output directly. Programs wait until something they read is about to change, then
// all waiting planes run together, piece by piece of rows over the parallel calculator. Each
// element goes through the same kernel and conversion as node by node, so the bits are the same.
#ifndef KVD_EXPR_CALC_INTERNAL_H
#define KVD_EXPR_CALC_INTERNAL_H

#include <cstdint>
#include <memory>
#include <vector>

#include "expr/expr_internal.h"
#include "kvd_op_fn.h"
#include "matrix/matrix_pin.h"
#include "runtime/kit_elem.h"

namespace kvd::expr {

using kit::Elem;

// ---- programs ----

// An operand of a step: a scratch row, a number repeated along the row, cells read in place, or
// a plane of an input unpacked into a row.
struct Operand {
    enum Kind : uint8_t { Slot, Fixed, Cells, Unpacked } kind = Slot;
    int index = 0;  // slot, or entry of the program's fixed, views or unpacked
};

// Cells read in place: the first cell (plane offset included) and the byte strides.
struct View {
    char *base;
    int64_t stride[KVD_MATRIX_MAXDIMCOUNT];  // [0] from cell to cell, [1] row to row, ...
};

// A matrix read (an input) or written (the output) plane by plane.
struct Source {
    View cells;  // plane 0
    Elem type;
    long planes;
};

// n cells of src (byte stride `cell`, `planes` planes each) into rows of the precision's type,
// plane p into rows[p] when that is not null.
using UnpackFn = void (*)(long n, const char *src, long cell, long planes, void *const *rows);
// n elements of the precision's type from src (element stride) into dst (byte stride).
using StoreFn = void (*)(long n, const void *src, long stride, char *dst, long dstride);
// n cells of dst (byte stride `cell`) from one vector of the precision's type per plane.
using PackFn = void (*)(long n, const kvd_op_vecdesc *planes, long count, char *dst, long cell);

struct Step {
    kvd_op_vector_fn kernel;
    Operand a, b;
    int out;  // slot
};

// One plane: its steps, what they read, and the root whose values the plane receives.
struct Program {
    long plane = 0;
    std::vector<Step> steps;
    std::vector<View> views;
    std::vector<const void *> fixed;  // one element of the precision's type each
    std::vector<int> unpacked;        // source * 32 + plane
    std::vector<void *> reads;        // result matrices read in place
    std::vector<int> free_slots;
    int slots = 0;
    Operand root;
    bool broken = false;  // something it reads cannot be read: the plane is left as it was
};

UnpackFn unpack_fn(Elem to, Elem from);
StoreFn store_fn(Elem to, Elem from);
PackFn pack_fn(Elem to, Elem from);
// Runs programs over the calculation record's extents piece by piece of rows, every plane of a
// block of cells in turn, the inputs unpacked once per block.
void run_programs(const std::vector<Program> &programs, const std::vector<Source> &inputs,
                  const Source &output, const kvd_matrix_info &rec, Elem precision);

// ---- values of nodes ----

struct Value {
    enum Kind : uint8_t { None, Matrix, Number, Input, Slot } kind = None;
    void *matrix = nullptr;        // Matrix: a result matrix; Number: the number's result matrix
    kvd_tree_node *leaf = nullptr;  // Input: a deferred input function
    int slot = 0;                  // Slot: a computed row of the current program
    explicit operator bool() const { return kind != None; }
};

inline Value matrix_value(void *m) {
    Value v;
    if (m) {
        v.kind = Value::Matrix;
        v.matrix = m;
    }
    return v;
}

inline const char *text_of(zav_symbol *s) { return s && s->s_name ? s->s_name : ""; }

// The state of one planned calculation.
class Planner {
  public:
    // Holds the output (locked, its record and data taken at once) until the planner goes.
    Planner(kvd_expr *x, void *inputs, void *output);
    ~Planner();
    Planner(const Planner &) = delete;
    Planner &operator=(const Planner &) = delete;

    bool ready() const { return out_.data != nullptr; }
    const kvd_matrix_info &record() const { return rec_; }
    long planecount() const {
        const long n = out_.info.planecount;
        return n < 1 ? 1 : n > KVD_MATRIX_MAXPLANECOUNT ? KVD_MATRIX_MAXPLANECOUNT : n;
    }
    Elem precision() const { return prec_; }
    long esize() const { return esize_; }
    // Whether the numbers of this call can be planned at all (element types, dimensions).
    bool plans() const { return plans_; }

    // Whether in[index] can be read in place; its source and the plane read.
    bool input_cells(long index, long plane, int *source, long *read);
    // The same for the input function of a deferred leaf.
    bool leaf_cells(kvd_tree_node *leaf, int *source, long *read);

    // Runs the waiting programs.
    void flush();
    // A result matrix is about to change: waiting programs that read it run first.
    void before_write(void *matrix);

    // The program of the plane being planned.
    void begin(long plane);
    Program &current() { return cur_; }
    // A step of f over the operands (one operand of a two-operand operator twice).
    Value kernel_step(const kvd_op_fn *f, const Value *operands, long count);
    // Gives back what a value of the current program holds.
    void discard(const Value &v);
    // Ends the plane: its program waits with the others, or is dropped when v is nothing.
    void finish(const Value &v);

  private:
    Operand operand(const Value &v, bool contiguous);
    int new_slot();
    void release(const Operand &o);

    kvd_expr *x_;
    void *inputs_;
    kvd_matrix_info rec_;
    Elem prec_;
    long esize_;
    bool plans_ = false;
    kvd_matrix_detail::Pin out_;
    Source output_;
    std::vector<std::unique_ptr<kvd_matrix_detail::Pin>> pins_;  // inputs read in place
    std::vector<void *> pinned_;                                  // their objects
    std::vector<Source> sources_;                                 // and their cells
    Program cur_;
    std::vector<Program> waiting_;
    std::vector<void *> read_;  // result matrices the waiting programs read
};

// Preparation and evaluation of one tree; node by node when there is no planner.
class Session {
  public:
    Session(kvd_expr *x, void *inputs, const kvd_matrix_info *rec, Planner *planner)
        : x_(x), inputs_(inputs), rec_(rec), plan_(planner) {}

    // Prepares the children of node; `stream` when node's values may be computed where read.
    kvd_err prep(kvd_tree_node *node, bool stream, bool *allcached, bool *always);
    // Evaluates node; with `stream`, registry operators above an input function become steps
    // of the current program.
    Value eval(kvd_tree_node *node, bool stream);

  private:
    // Child i of node as an argument: `bad` (a format taking the call's name) when it is missing,
    // the null-matrix message when it yields nothing.
    Value argument(kvd_tree_node *node, long i, const char *bad, const char *name, bool stream);
    kvd_err prep_child(kvd_tree_node *child, kvd_expr_token *t, bool stream, bool *uncached);
    // Makes or re-shapes the token's result matrix; true when it was (its contents are new).
    bool ensure_result(kvd_expr_token *t);
    Value registry_call(kvd_tree_node *node, kvd_expr_token *t, const kvd_op_fn *f);
    Value functor_call(kvd_tree_node *node, kvd_expr_token *t);
    Value class_call(kvd_tree_node *node, kvd_expr_token *t, void *cls);
    void compute(kvd_expr_token *t, const kvd_op_fn *f, const Value *operands, long count);

    kvd_expr *x_;
    void *inputs_;
    const kvd_matrix_info *rec_;
    Planner *plan_;
};

// The matrix-function entry of a word, or null.
kvd_expr_mxfn *mxfn_entry(zav_symbol *word);
// The kernel of f for a numeric type.
kvd_op_vector_fn kernel_of(const kvd_op_fn *f, Elem type);
// Whether a registry operator can be computed as steps: it has a kernel that writes.
bool streams(const kvd_op_fn *f, Elem type);
// The word's registry record, or null.
const kvd_op_fn *registry_op(zav_symbol *word);
// The index of the first child whose word begins with "@" (the count when none does).
long plain_count(kvd_tree_node *node);
bool is_attribute_word(const kvd_expr_token *t);
// Whether a record has exactly the calculation record's type, dimensions and one plane.
bool standard_info(const kvd_matrix_info &info, const kvd_matrix_info &rec);
bool is_matrix(void *o);

}  // namespace kvd::expr

#endif
