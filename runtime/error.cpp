// Error codes and console reporting. Messages about an object are shown at its box (or its
// wrapper box) with the class-name prefix taken off, since the host names the box itself.
#include "kvd_error.h"
#include "kvd_symbols.h"

#include <stdarg.h>
#include <stdio.h>
#include <string.h>

#include <string>
#include <utility>

kvd_err kvd_err_from_zav_err(zav_err status) {
    switch (status) {
    case ZAV_ERR_NONE: return KVD_ERR_NONE;
    case ZAV_ERR_INVALID_PTR: return KVD_ERR_INVALID_PTR;
    case ZAV_ERR_DUPLICATE: return KVD_ERR_DUPLICATE;
    case ZAV_ERR_OUT_OF_MEMORY: return KVD_ERR_OUT_OF_MEMORY;
    default: return KVD_ERR_GENERIC;  // -1 and anything unknown
    }
}

const char *kvd_error_text(kvd_err code) {
    switch (code) {
    case KVD_ERR_DUPLICATE: return "duplicate";
    case KVD_ERR_DATA_UNAVAILABLE: return "data unavailable for request";
    case KVD_ERR_GENERIC: return "error type unspecified";
    case KVD_ERR_HW_UNAVAILABLE: return "hardware unavailable for request";
    case KVD_ERR_INVALID_OBJECT: return "invalid object";
    case KVD_ERR_INVALID_INPUT: return "invalid input";
    case KVD_ERR_INVALID_OUTPUT: return "invalid output";
    case KVD_ERR_INVALID_PTR: return "invalid pointer";
    case KVD_ERR_MISMATCH_DIM: return "mismatch dim";
    case KVD_ERR_MISMATCH_PLANE: return "mismatch plane";
    case KVD_ERR_MISMATCH_TYPE: return "mismatch type";
    case KVD_ERR_MATRIX_UNKNOWN: return "matrix unknown";
    case KVD_ERR_OUT_OF_BOUNDS: return "out of bounds";
    case KVD_ERR_OBJECT_BUSY: return "object busy";
    case KVD_ERR_OUT_OF_MEMORY: return "out of memory";
    default: return nullptr;
    }
}

namespace {

constexpr size_t kPostBuffer = 2048;  // formatted text beyond 2047 characters is cut

const char *classname_text(void *o) {
    zav_symbol *s = o && object_valid(o) ? object_classname(o) : nullptr;
    return s && s->s_name ? s->s_name : "";
}

// Prints text about o as an error or as normal text, attributed as described in kvd_error.h.
void route(bool error, void *o, const char *text) {
    void (*print)(void *, const char *, ...) = error ? object_error : object_post;
    if (!o || !object_valid(o)) {
        print(nullptr, "%s", text);
        return;
    }
    kvd_symbols_init();  // objects of the host's own may report before start-up
    void *owner = nullptr;
    if (object_obex_lookup(o, _kvd_sym_hash_B, &owner) == ZAV_ERR_NONE && owner) {
        print(o, "%s", post_class_stroffset(o, text));
        return;
    }
    owner = nullptr;
    if (object_obex_lookup(o, _kvd_sym_zavwrapper, &owner) == ZAV_ERR_NONE && owner &&
        object_valid(owner)) {
        print(owner, "%s", post_class_stroffset(owner, text));
        return;
    }
    print(nullptr, "%s", text);
}

void vroute(bool error, void *o, const char *fmt, va_list ap) {
    char buf[kPostBuffer];
    vsnprintf(buf, sizeof buf, fmt ? fmt : "", ap);
    route(error, o, buf);
}

// A post formed now and printed later on the main thread. The object is only a candidate owner:
// it is used when it is still alive by then.
struct DeferredPost {
    void *object;
    bool error;
    std::string text;
};

void run_deferred_post(void *owner, zav_symbol *, long, zav_atom *) {
    DeferredPost *d = static_cast<DeferredPost *>(owner);
    if (d->object && object_valid(d->object))
        route(d->error, d->object, d->text.c_str());
    else
        (d->error ? object_error : object_post)(nullptr, "%s", d->text.c_str());
    delete d;
}

void defer_post(bool error, void *o, std::string text) {
    DeferredPost *d = new DeferredPost{o, error, std::move(text)};
    if (defer(d, run_deferred_post, nullptr, 0, nullptr) != ZAV_ERR_NONE) delete d;
}

}  // namespace

void kvd_object_error(void *o, const char *fmt, ...) {
    va_list ap;
    va_start(ap, fmt);
    vroute(true, o, fmt, ap);
    va_end(ap);
}

void kvd_object_post(void *o, const char *fmt, ...) {
    va_list ap;
    va_start(ap, fmt);
    vroute(false, o, fmt, ap);
    va_end(ap);
}

const char *post_class_stroffset(void *o, const char *text) {
    if (!text) return text;
    const char *name = classname_text(o);
    if (!*name) return text;
    const char *p = strstr(text, name);
    if (!p) return text;
    p += strlen(name);
    if (*p == ':') p++;
    if (*p == ' ') p++;
    return p;
}

void kvd_error_code(void *o, kvd_err code) {
    if (code == KVD_ERR_NONE || code == KVD_ERR_SUPPRESS_OUTPUT) return;
    char buf[kPostBuffer];
    const char *name = classname_text(o);
    if (const char *text = kvd_error_text(code)) {
        snprintf(buf, sizeof buf, "%s: %s", name, text);
    } else {
        uint32_t c = (uint32_t)code;
        snprintf(buf, sizeof buf, "%s: '%c%c%c%c' (%d)", name, (char)(c >> 24), (char)(c >> 16),
                 (char)(c >> 8), (char)c, (int32_t)c);
    }
    defer_post(true, o, buf);
}

static void defer_sym(bool error, void *o, zav_symbol *s) {
    char buf[kPostBuffer];
    snprintf(buf, sizeof buf, "%s: %s", classname_text(o), s && s->s_name ? s->s_name : "");
    defer_post(error, o, buf);
}

void kvd_error_sym(void *o, zav_symbol *s) { defer_sym(true, o, s); }
void kvd_post_sym(void *o, zav_symbol *s) { defer_sym(false, o, s); }

void kvd_cpost(const char *fmt, ...) {
    if (!fmt) return;
    va_list ap, ap2;
    va_start(ap, fmt);
    va_copy(ap2, ap);
    char buf[1024];
    int n = vsnprintf(buf, sizeof buf, fmt, ap);
    va_end(ap);
    if (n < 0) {
        va_end(ap2);
        return;
    }
    if ((size_t)n < sizeof buf) {
        cpost("%s\n", buf);
    } else {
        // A line longer than the buffer is printed whole rather than cut.
        std::string big((size_t)n + 1, '\0');
        vsnprintf(big.data(), big.size(), fmt, ap2);
        cpost("%s\n", big.c_str());
    }
    va_end(ap2);
}
