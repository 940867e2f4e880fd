/* Start-up, configuration and shut-down of the library. */
#ifndef KVD_STARTUP_H
#define KVD_STARTUP_H

#include "kvd_base.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Starts the library on first use; later and nested calls return 0 at once. */
KVD_EXPORT kvd_err initialize(void);
/* Sets up the built-in class families (once until kvd_shutdown). */
KVD_EXPORT kvd_err kvd_object_init(void);
/* Evaluates "korvid-config.txt" from the search path (start-up does this itself). */
KVD_EXPORT kvd_err kvd_load_config(void);
/* Creates the class of classes without registering it. */
KVD_EXPORT kvd_err kvd_class_init(void);
KVD_EXPORT void init_late(void);
/* The quit task. */
KVD_EXPORT kvd_err kvd_shutdown(void);

KVD_EXPORT extern char _kvd_initialized;
KVD_EXPORT extern long _initlate;
KVD_EXPORT extern long _kvd_javaload;
/* Read by the Java bridge; set only by a host. */
KVD_EXPORT extern long _cfm_in_ub;
KVD_EXPORT extern zav_symbol *ps_korvid;
KVD_EXPORT extern zav_symbol *ps_korvidCFM;
KVD_EXPORT extern zav_messlist _kvd_mess_nonmethod;
KVD_EXPORT extern zav_messlist _kvd_mess_freemethod;

/* Library-private: the host's common symbols, fetched at start-up. */
extern zav_common_symbols *_common_symbols;
/* Library-private: patcher symbols the library itself sends. */
extern zav_symbol *ps_dirty, *ps_move, *ps_mousewheel, *ps_message;

/* Name in "korvid" under which the graphics engine registers its shared context object;
 * shut-down notifies it with "shutdown". */
#define KVD_GL_SHARED_CONTEXT_NAME "kvd_gl_shared_context"

/* Test hook: the observer receives the name of each start-up step just before it runs
 * (the steps of initialize, then each family start-up function). Null switches it off. */
typedef void (*kvd_startup_observer)(const char *step);
KVD_EXPORT void kvd_startup_set_observer(kvd_startup_observer fn);

#ifdef __cplusplus
}
#endif

#endif
