#ifndef ZAV_TEXT_H
#define ZAV_TEXT_H
/* (filled in by the host services) */
#endif
