// The module's entry: the patch runner calls zav_module_init after loading it.
#include "boxes.h"

#include "kvd_startup.h"

extern "C" ZAV_EXPORT void zav_module_init(void) {
    initialize();
    kvd_boxes::op_boxes_init();
    kvd_boxes::matrix_boxes_init();
    kvd_boxes::test_boxes_init();
}
