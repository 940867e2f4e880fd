/* Movie, video, grabber and recorder interfaces. */
#ifndef KVD_VIDEO_H
#define KVD_VIDEO_H

#include "kvd_base.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Starts the video layer; the last start-up step of the built-in families. */
KVD_EXPORT kvd_err kvd_video_init(void);
/* Sends "terminate" to each video engine object; answers 0. */
KVD_EXPORT kvd_err kvd_video_terminate(void);

#ifdef __cplusplus
}
#endif

#endif
