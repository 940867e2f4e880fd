/* The operator registry: named element-wise operations, each with one vector kernel per element
 * type, and the two types every kernel shares. */
#ifndef KVD_OP_FN_H
#define KVD_OP_FN_H

#include <stdint.h>

#include "kvd_base.h"

#ifdef __cplusplus
extern "C" {
#endif

/* A vector: element i lies at data + i * stride elements of the kernel's type (not bytes);
 * stride 0 repeats element 0, a negative stride walks backwards. */
typedef struct kvd_op_vecdesc {
    void *data;
    int64_t stride;
} kvd_op_vecdesc;

/* Computes elements 0 .. n-1 of out from the elements of the same index of in1 and in2, as if one
 * at a time in increasing order (out may be in1 or in2). n <= 0 does nothing. One-operand kernels
 * leave in2 alone (it may be null); vecdata is passed through unread. */
typedef void (*kvd_op_vector_fn)(long n, void *vecdata, const kvd_op_vecdesc *in1,
                                 const kvd_op_vecdesc *in2, const kvd_op_vecdesc *out);

/* Declares one exported kernel of the shape above. */
#define KVD_OP_VECTOR_DECL(name)                                                               \
    KVD_EXPORT void name(long n, void *vecdata, const kvd_op_vecdesc *in1,                     \
                         const kvd_op_vecdesc *in2, const kvd_op_vecdesc *out);

/* An operator record, an object of the class "kvd_op_fn". */
typedef struct kvd_op_fn {
    kvd_object_header ob;
    zav_symbol *name;  /* the name it is registered under */
    long argc;         /* operands: 1 or 2 */
    kvd_op_vector_fn vector_char;
    kvd_op_vector_fn vector_long;
    kvd_op_vector_fn vector_float32;
    kvd_op_vector_fn vector_float64;
} kvd_op_fn;

/* Name symbol -> kvd_op_fn record; records are never removed. Null until kvd_op_vector_init. */
KVD_EXPORT extern zav_hashtab *_kvd_op_fn_hashtab;
KVD_EXPORT extern void *_kvd_op_fn_class;

/* Registers the class "kvd_op_fn", then builds the registry (kvd_op_vector_init). A second call
 * does nothing. Called by kvd_op_init at start-up. */
KVD_EXPORT kvd_err kvd_op_fn_init(void);

/* A record with the name and operand count and every kernel kvd_op_vector_ignore; null when the
 * class is not registered or allocation fails. */
KVD_EXPORT kvd_op_fn *kvd_op_fn_object_new(zav_symbol *name, long argc);
KVD_EXPORT void kvd_op_fn_object_free(kvd_op_fn *x);

/* Builds the registry of built-in operators; does nothing when it exists already. */
KVD_EXPORT void kvd_op_vector_init(void);

/* The record registered under name, or null. */
KVD_EXPORT kvd_op_fn *kvd_op_fn_lookup(zav_symbol *name);
/* 'EROR' when a record is already registered under name (the registry keeps it), else 0. */
KVD_EXPORT kvd_err kvd_op_fn_store(zav_symbol *name, kvd_op_fn *record);
/* The kernel of the named operation for the type "char", "long", "float32" or "float64";
 * kvd_op_vector_ignore for an unknown name or any other type. */
KVD_EXPORT kvd_op_vector_fn kvd_op_sym2fn(zav_symbol *name, zav_symbol *type);

/* The kernel that does nothing: it stands for every missing kernel. */
KVD_OP_VECTOR_DECL(kvd_op_vector_ignore)

#ifdef __cplusplus
}
#endif

#endif
