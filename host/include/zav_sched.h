#ifndef ZAV_SCHED_H
#define ZAV_SCHED_H
/* (filled in by the host services) */
#endif
