// Video layer: not built yet; there are no engine objects to start or stop.
#include "kvd_video.h"

kvd_err kvd_video_init(void) { return 0; }
kvd_err kvd_video_terminate(void) { return 0; }
