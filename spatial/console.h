// Console messages of the spatial objects: the object's class name in front, as every library
// object posts them (the prefix comes off again when the message goes to the object's box).
#pragma once

#include <cstdarg>
#include <cstdio>

#include "kvd_error.h"
#include "kvd_object.h"

namespace kvd::spatial {

__attribute__((format(printf, 2, 3))) inline void post_error(void *o, const char *fmt, ...) {
    char text[2048];
    va_list ap;
    va_start(ap, fmt);
    std::vsnprintf(text, sizeof text, fmt, ap);
    va_end(ap);
    zav_symbol *cls = o ? kvd_object_classname(o) : nullptr;
    if (cls && cls->s_name && *cls->s_name)
        kvd_object_error(o, "%s: %s", cls->s_name, text);
    else
        kvd_object_error(o, "%s", text);
}

inline const char *text_of(const zav_symbol *s) { return s && s->s_name ? s->s_name : ""; }

}  // namespace kvd::spatial
