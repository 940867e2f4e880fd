#ifndef ZAV_ATTR_H
#define ZAV_ATTR_H
/* (filled in by the host services) */
#endif
