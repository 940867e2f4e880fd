/* Host binding layer: boxes of matrix operators. Such a box keeps its own copy of the class's
 * kvd_mop description (an adornment), a proxy inlet per input from the second on, an outlet per
 * output plus the dumpout, and a registered matrix of its own for every input from the second on
 * and every output; "kvd_matrix <name>" moves matrices through it. One box at a time can be
 * probed. Design notes: docs/hostbind.md. */
#ifndef KVD_ZAV_MOP_H
#define KVD_ZAV_MOP_H

#include "kvd_base.h"
#include "kvd_matrix.h"
#include "kvd_mop.h"

#ifdef __cplusplus
extern "C" {
#endif

/* ---- the wrap: the vocabulary of a matrix-operator box ---- */

/* Each bit leaves out one piece; 0 installs everything. */
enum {
    ZAV_KVD_MOP_SKIP_KVD_MATRIX = 0x1,
    ZAV_KVD_MOP_SKIP_BANG = 0x2,
    ZAV_KVD_MOP_SKIP_OUTPUTMATRIX = 0x4,
    ZAV_KVD_MOP_SKIP_NAME = 0x8,
    ZAV_KVD_MOP_SKIP_TYPE = 0x10,
    ZAV_KVD_MOP_SKIP_DIM = 0x20,
    ZAV_KVD_MOP_SKIP_PLANECOUNT = 0x40,
    ZAV_KVD_MOP_SKIP_CLEAR = 0x80,
    ZAV_KVD_MOP_SKIP_NOTIFY = 0x100,
    ZAV_KVD_MOP_SKIP_ADAPT = 0x200,
    ZAV_KVD_MOP_SKIP_OUTPUTMODE = 0x400
};
/* Exactly this value (not as a bit among others): the three probe hooks and nothing else. */
#define ZAV_KVD_MOP_PROBE_METHODS_ONLY 0x10000000L

struct zav_kvd_classex;
/* "kvd_matrix", "bang", "outputmatrix", the probe hooks, "clear", "notify", and host-side
 * attributes "outputmode", "adapt" and per io <io>_name, <io>_type, <io>_dim, <io>_planecount
 * (output 1: "out_name", "type", "dim", "planecount"). Old style, class style, per object. */
KVD_EXPORT kvd_err zav_kvd_classex_mop_wrap(struct zav_kvd_classex *cx, void *kvdclass, long flags);
KVD_EXPORT kvd_err zav_kvd_class_mop_wrap(zav_class *c, void *kvdclass, long flags);
/* 'EROR' for a null box or inner object. */
KVD_EXPORT kvd_err zav_kvd_object_mop_wrap(void *box, void *inner, long flags);

/* ---- set-up: description, inlets, outlets, matrices ---- */

/* The inner object, the dumpout, the description, the inputs, the outputs and the matrix
 * arguments (plane count, type, dims before any "@" argument); 0. */
KVD_EXPORT kvd_err zav_kvd_mop_setup_simple(void *box, void *inner, long argc, zav_atom *argv);
/* A copy of the inner class's description as the box's adornment; 0 in every case. */
KVD_EXPORT kvd_err zav_kvd_mop_setup(void *box);
/* Proxies from the highest inlet down, a matrix for each input from the second on; 'INVP'
 * without a description. */
KVD_EXPORT kvd_err zav_kvd_mop_inputs(void *box);
/* Outlets from the last output down (left of the dumpout), a matrix for each output. */
KVD_EXPORT kvd_err zav_kvd_mop_outputs(void *box);
/* The outlet of output index+1: outlet_new / at the right end; 'EROR' without a description. */
KVD_EXPORT kvd_err zav_kvd_mop_matrixout_new(void *box, long index);
KVD_EXPORT kvd_err zav_kvd_mop_matrixout_append(void *box, long index);
KVD_EXPORT kvd_err zav_kvd_mop_io_setoutlet(kvd_mop_io *io, zav_outlet *outlet);
KVD_EXPORT zav_outlet *zav_kvd_mop_io_getoutlet(kvd_mop_io *io);
/* Plane count, type and up to 32 dims from the atoms before the first "@" argument, given to
 * every linked io; explicit arguments switch "adapt" off; "outputmode" becomes 1. */
KVD_EXPORT kvd_err zav_kvd_mop_matrix_args(void *box, long argc, zav_atom *argv);

/* ---- accessors ---- */

KVD_EXPORT kvd_mop_io *zav_kvd_mop_getinput(void *box, long k);
KVD_EXPORT kvd_mop_io *zav_kvd_mop_getoutput(void *box, long k);
/* The io a name addresses: input k >= 2 or output k >= 1. */
KVD_EXPORT kvd_mop_io *zav_kvd_mop_get_io_by_name(void *box, zav_symbol *name);
KVD_EXPORT long zav_kvd_mop_getoutputmode(void *box);
/* "in"/"out", then the digits before the first underscore (1 when none or 0): kind 1 input,
 * 2 output, 0 neither. 'INVP' for a null argument. */
KVD_EXPORT kvd_err zav_kvd_mop_parse_name(zav_symbol *name, long *kind, long *index);

/* ---- host messages ---- */

/* "free" of a matrix an io names gives that io a fresh matrix of the same shape, own name. */
KVD_EXPORT kvd_err zav_kvd_mop_notify(void *box, zav_symbol *name, zav_symbol *message, void *sender, void *data);
/* "(matrix) <io name>" for inlets and outlets, "dumpout" for the outlet after the last output. */
KVD_EXPORT kvd_err zav_kvd_mop_assist(void *box, void *patcherbox, long io, long index, char *text);
/* Stops a probe of the box, detaches from and frees the box's own matrices (never input 1's). */
KVD_EXPORT void zav_kvd_mop_free(void *box);

/* ---- adaptation and the per-io attributes ---- */

/* Reshapes the other inputs (content kept, resampled) and the outputs without I/O procedure
 * (content not kept) to the matrix, as their links say. */
KVD_EXPORT kvd_err zav_kvd_mop_adapt_matrix_all(void *box, void *matrix);
/* The io's type, dim and planecount restrictions; 'EROR' when any changed the record. */
KVD_EXPORT kvd_err zav_kvd_mop_restrict_info(void *x, kvd_mop_io *io, kvd_matrix_info *info);
/* Host-side getters: the io the attribute's name addresses (bare names: output 1). */
KVD_EXPORT kvd_err zav_kvd_mop_getname(void *box, void *attr, long *argc, zav_atom **argv);
KVD_EXPORT kvd_err zav_kvd_mop_gettype(void *box, void *attr, long *argc, zav_atom **argv);
KVD_EXPORT kvd_err zav_kvd_mop_getdim(void *box, void *attr, long *argc, zav_atom **argv);
KVD_EXPORT kvd_err zav_kvd_mop_getplanecount(void *box, void *attr, long *argc, zav_atom **argv);
/* Host-side setters: one io, or with a bare name every io linked for it. No atoms: 'EROR'. */
KVD_EXPORT kvd_err zav_kvd_mop_type(void *box, void *attr, long argc, zav_atom *argv);
KVD_EXPORT kvd_err zav_kvd_mop_dim(void *box, void *attr, long argc, zav_atom *argv);
KVD_EXPORT kvd_err zav_kvd_mop_planecount(void *box, void *attr, long argc, zav_atom *argv);
/* Gives the io a new name (a fresh one for none): the io's matrix is registered under it, or
 * the io takes the matrix registered there. */
KVD_EXPORT kvd_err zav_kvd_mop_name(void *box, void *attr, long argc, zav_atom *argv);

/* ---- matrix messages and output modes ---- */

/* "kvd_matrix <name>": into input k's own matrix through inlet k-1 > 0; in the leftmost inlet by
 * the output mode: 0 nothing, 2 the name passed on, 3 the present outputs, else adapt,
 * calculate and send every output (last first). Errors go to the console from the main thread. */
KVD_EXPORT kvd_err zav_kvd_mop_kvd_matrix(void *box, zav_symbol *s, long argc, zav_atom *argv);
/* Sends every output's name, last output first (nothing in output mode 0). */
KVD_EXPORT kvd_err zav_kvd_mop_outputmatrix(void *box);
/* "outputmatrix" sent to the box itself, so it is coalesced. */
KVD_EXPORT kvd_err zav_kvd_mop_bang(void *box);
/* Zeroes the matrices of the inputs from the second on and of the outputs. */
KVD_EXPORT void *zav_kvd_mop_clear(void *box);
KVD_EXPORT kvd_err zav_kvd_mop_getoutputmode_attr(void *box, void *attr, long *argc, zav_atom **argv);
KVD_EXPORT kvd_err zav_kvd_mop_outputmode(void *box, void *attr, long argc, zav_atom *argv);
KVD_EXPORT kvd_err zav_kvd_mop_getadapt(void *box, void *attr, long *argc, zav_atom **argv);
KVD_EXPORT kvd_err zav_kvd_mop_adapt(void *box, void *attr, long argc, zav_atom *argv);

/* A class's own matrix procedure, called as proc(box, description) in place of "matrix_calc";
 * it does its own output. Kept in the class's description, so boxes made later inherit it. */
typedef void *(*zav_kvd_mop_mproc_fn)(void *box, kvd_mop *mop);
KVD_EXPORT kvd_err zav_kvd_classex_mop_mproc(struct zav_kvd_classex *cx, void *kvdclass, zav_kvd_mop_mproc_fn proc);
KVD_EXPORT kvd_err zav_kvd_object_mop_mproc(void *box, void *inner, zav_kvd_mop_mproc_fn proc);
KVD_EXPORT zav_kvd_mop_mproc_fn zav_kvd_mop_getmproc(kvd_mop *mop);

/* ---- variable inputs and outputs ---- */

/* n more io entries in the box's description (no inlet, outlet or matrix yet). */
KVD_EXPORT kvd_err zav_kvd_mop_variable_addinputs(void *box, long n);
KVD_EXPORT kvd_err zav_kvd_mop_variable_addoutputs(void *box, long n);
/* The box gets n inputs (proxies, entries, matrices) / n outputs (outlets before the dumpout). */
KVD_EXPORT kvd_err zav_kvd_mop_inputs_resize(void *box, long n);
KVD_EXPORT kvd_err zav_kvd_mop_outputs_resize(void *box, long n);
/* "in3_type char", "out2_dim 8 8", "getin2_name", ...: set or get one io's name, type, dim or
 * plane count; replies carry the bare attribute name. */
KVD_EXPORT kvd_err zav_kvd_mop_variable_anything(void *box, zav_symbol *message, long argc, zav_atom *argv);
/* *isset 0 for "get..." else 1; *attribute the text after the first underscore past the first
 * character ('EROR' without one). */
KVD_EXPORT kvd_err zav_kvd_mop_variable_parse_sym(zav_symbol *message, zav_symbol **attribute, long *isset);

/* ---- the probe ---- */

/* The box becomes the probed one when it can be probed; answers it, else null. */
KVD_EXPORT void *zav_kvd_mop_kvd_matrix_startprobe(void *box);
/* The outlet meant (negative: 0); starts the refresh, at once and every 100 ms. */
KVD_EXPORT kvd_err zav_kvd_mop_kvd_matrix_probevalue(void *box, void *unused, long index);
/* Stops the refresh and forgets the probed box, whichever box asks. */
KVD_EXPORT void zav_kvd_mop_kvd_matrix_endprobe(void *box);
/* The six probe hooks as private methods of a host class; 0. */
KVD_EXPORT kvd_err zav_kvd_mop_setup_probing(zav_class *c);
/* Asks the application object to open the probe window. */
KVD_EXPORT void *zav_kvd_mop_kvd_matrix_showprobe(void);
KVD_EXPORT void zav_kvd_mop_initprobesyms(void);
KVD_EXPORT void zav_kvd_mop_kvd_matrix_probe_tick(void *owner);
/* Sends what the probed outlet carries to the object bound to "__kvd_matrix_probe_receive". */
KVD_EXPORT void zav_kvd_mop_kvd_matrix_probe_qfn(void *owner);

#ifdef __cplusplus
}
#endif

#endif
