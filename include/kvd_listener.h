/* Listeners: follow the notifications of whatever object is registered under a subject name,
 * polling while nothing is registered there, and hand each one to a callback as a message name
 * and atoms. Made by class name: kvd_object_new_typed / the host with an optional subject name
 * symbol; set up with the private methods "setcallback", "setcbdata", "setcleanup". */
#ifndef KVD_LISTENER_H
#define KVD_LISTENER_H

#include "kvd_base.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Atoms handed to a callback at most. */
#define KVD_LISTENER_MAXATOMS 255
/* The clock never waits less than this between polls, whatever "polltime" holds. */
#define KVD_LISTENER_MIN_POLLTIME 2

/* Called on the notifying thread. */
typedef void (*kvd_listener_callback_fn)(void *cbdata, zav_symbol *subjectname, zav_symbol *msg,
                                         long argc, zav_atom *argv);
/* Called once, when the listener is freed. */
typedef void (*kvd_listener_cleanup_fn)(void *cbdata);

typedef struct kvd_listener {
    kvd_object_header ob;
    kvd_listener_callback_fn callback;
    void *cbdata;
    zav_symbol *subjectname;      /* attribute "subjectname"; the empty symbol for none */
    kvd_listener_cleanup_fn cleanup;
    long polltime;                /* attribute "polltime", milliseconds; 100 */
    zav_clock *clock;             /* its tick sets the queue element */
    zav_qelem *qelem;             /* looks the subject up on the main thread */
    /* private */
    zav_systhread_mutex lock;     /* subject changes and polling */
    long dying;                   /* set first when freed: ticks and polls then do nothing */
} kvd_listener;

/* Registers kvd_listener; called once at start-up. */
KVD_EXPORT kvd_err kvd_listener_init(void);

/* The set function of "subjectname": the first atom's symbol, the empty symbol without one. */
KVD_EXPORT kvd_err kvd_listener_subjectname(kvd_listener *x, void *attr, long argc, zav_atom *argv);
/* Start polling for the subject / stop it. */
KVD_EXPORT void kvd_listener_poll_start(kvd_listener *x);
KVD_EXPORT void kvd_listener_poll_end(kvd_listener *x);

/* Mouse notifications: the sender's private methods "get_mouse_info" and "get_mousewheel_info"
 * are called with (zav_atom **list, long *count); the sender points *list at its state and sets
 * *count to the atoms it holds (left at -1, the list is taken to hold what is read from it). */

#ifdef __cplusplus
}
#endif

#endif
