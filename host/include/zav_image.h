#ifndef ZAV_IMAGE_H
#define ZAV_IMAGE_H
/* (filled in by the host services) */
#endif
