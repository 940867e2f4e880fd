/* The host side of 3D-object boxes and the binding to the outside graphics engine. */
#ifndef KVD_OB3D_H
#define KVD_OB3D_H

#include "kvd_base.h"
#include "kvd_gfx.h"

#ifdef __cplusplus
extern "C" {
#endif

/* The engine's lookup: the engine function registered under the name, or null. */
typedef void *(*kvd_gfx_lookup)(zav_symbol *name);

/* Interns the forwarded names, then installs the engine's lookup (null: every forwarder answers
 * 0); called at start-up with the value bound to the preference's lookup symbol. */
KVD_EXPORT kvd_err zav_kvd_ob3d_init(void *lookup);
/* Starts the library (once) and answers 0. */
KVD_EXPORT kvd_err kvd_gl_initialize(void);

/* ---- host methods of 3D-object boxes ---- */
/* Adds "notify", "bang", "attrui_focusgained" and "attrui_focuslost" to the class under
 * construction with the host's older set-up calls. */
KVD_EXPORT kvd_err zav_ob3d_setup(void);
/* The same four methods on the class, then the matrix and texture probe methods
 * (zav_kvd_mop_setup_probing); its answer. */
KVD_EXPORT kvd_err zav_kvd_class_ob3d_wrap(zav_class *c);
/* "draw_chunk" from a sender: the sender hears "ob3d_chunk_notify". */
KVD_EXPORT void *zav_ob3d_notify(void *box, zav_symbol *name, zav_symbol *msg, void *sender);
/* "draw" to the box itself; its answer. */
KVD_EXPORT void *zav_ob3d_bang(void *box);
/* Attribute-editor focus, and any message with one argument, passed on to the transform node
 * named by the inner object's "anim"; anything bound there that is no live node is left alone. */
KVD_EXPORT void *zav_ob3d_attrui_focusgained(void *box, zav_symbol *attr);
KVD_EXPORT void *zav_ob3d_attrui_focuslost(void *box, zav_symbol *attr);
KVD_EXPORT void *zav_ob3d_anim_focuschanged(void *box, zav_symbol *msg, void *arg);
/* "ob3d_attach" (box, arg) to the 3D object; its answer. */
KVD_EXPORT void *zav_kvd_ob3d_attach(void *box, void *ob3d, void *arg);
/* Detaches the box from the name of its inner object; 0 without one. */
KVD_EXPORT kvd_err zav_kvd_ob3d_detach(void *box);
/* Kind 1: inlet, else outlet. Writes the text with its zero (27 bytes at most); 'EROR' and
 * nothing written for another index, a null box or a null text. */
KVD_EXPORT kvd_err zav_kvd_ob3d_assist(void *box, void *unused, long kind, long index, char *text);
/* A drag of the role "material" takes the box with "import_material": 1; anything else 0. */
KVD_EXPORT long zav_kvd_ob3d_acceptsdrag(void *box, void *drag, void *unused);
/* 1 for "position", "scale", "quat", "rotate" and "rotatexyz", the transform attributes. */
KVD_EXPORT long attristransformattr(zav_symbol *name);
/* The library-wide object against which graphics errors are reported; null until set. */
KVD_EXPORT void zav_kvd_ob3d_seterrorob(void *o);
KVD_EXPORT void *zav_kvd_ob3d_geterrorob(void);

/* The "inletinfo" of 3D-object boxes: *flag 0 (hot) only when the box's "automatic" is 0 and its
 * "matrixoutput" is not 0, else 1 (cold); the inlet number is not read. */
KVD_EXPORT void zav_kvd_gl_inletinfo(void *box, void *unused, long inlet, char *flag);

#ifdef __cplusplus
}
#endif

#endif
