// Which inlets of a 3D-object box are hot: all of them when the object draws on demand
// ("automatic" 0) and sends its geometry as a matrix ("matrixoutput" on), else none.
#include "kvd_ob3d.h"
#include "kvd_symbols.h"

void zav_kvd_gl_inletinfo(void *box, void *, long, char *flag) {
    if (!flag) return;
    bool hot = box && object_attr_get(box, _kvd_sym_automatic) && object_attr_get(box, _kvd_sym_matrixoutput) &&
               object_attr_getlong(box, _kvd_sym_automatic) == 0 &&
               object_attr_getlong(box, _kvd_sym_matrixoutput) != 0;
    *flag = hot ? 0 : 1;
}
