/* Memory, handles, the allocation registry, the global critical region and file forwards. */
#ifndef KVD_MEMORY_H
#define KVD_MEMORY_H

#include "kvd_base.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Allocation registry: 0 off, 1 registers every block, 2 also reports redundant registrations. */
KVD_EXPORT extern long _kvd_memreg;
/* The registry (address -> entry), made on first use. */
KVD_EXPORT extern zav_hashtab *_kvd_memreg_hash;

typedef struct kvd_memreg_entry {
    void *ptr;
    long size;
    long pool;  /* 0: kvd_getbytes, 1: kvd_newptr */
} kvd_memreg_entry;

KVD_EXPORT void *kvd_getbytes(long size);
KVD_EXPORT void kvd_freebytes(void *p, long size);
KVD_EXPORT void *kvd_newptr(long size);
KVD_EXPORT void kvd_disposeptr(void *p);
KVD_EXPORT void kvd_copy_bytes(void *dst, const void *src, long bytes);
KVD_EXPORT long kvd_freemem(void);
KVD_EXPORT void kvd_memory_register(void *p, long size, long pool);
KVD_EXPORT void kvd_memory_unregister(void *p, long size, long pool);

KVD_EXPORT zav_handle kvd_handle_new(long size);
KVD_EXPORT void kvd_handle_free(zav_handle h);
KVD_EXPORT long kvd_handle_size_get(zav_handle h);
KVD_EXPORT kvd_err kvd_handle_size_set(zav_handle h, long size);
/* The host's previous lock state. */
KVD_EXPORT long kvd_handle_lock(zav_handle h, long lock);

/* The library-wide critical region (the host's global one); pair every enter with an exit. */
KVD_EXPORT void kvd_global_critical_enter(void);
KVD_EXPORT void kvd_global_critical_exit(void);

/* File forwards: host results unchanged. A negative length is set as 0. */
KVD_EXPORT zav_err kvd_file_fsread(zav_filehandle fh, long *count, void *buf);
KVD_EXPORT zav_err kvd_file_fswrite(zav_filehandle fh, long *count, const void *buf);
KVD_EXPORT zav_err kvd_file_geteof(zav_filehandle fh, long *length);
KVD_EXPORT zav_err kvd_file_seteof(zav_filehandle fh, long length);
KVD_EXPORT zav_err kvd_file_getfpos(zav_filehandle fh, long *position);
KVD_EXPORT zav_err kvd_file_setfpos(zav_filehandle fh, long mode, long offset);
KVD_EXPORT zav_err kvd_file_fsclose(zav_filehandle fh);

#ifdef __cplusplus
}
#endif

#endif
