#ifndef ZAV_FILE_H
#define ZAV_FILE_H
/* (filled in by the host services) */
#endif
