// Console output: lines go to the test hook when one is set, else to stderr.
#include "core.h"

#include <cstdio>
#include <string>

namespace {

struct Console {
    std::recursive_mutex lock;  // a hook may post again
    zav_console_hook hook = nullptr;
    void *data = nullptr;
};

Console &console() {
    // Allocated once and left undeleted, so destructors that run at program exit can still post.
    static Console *c = new Console;
    return *c;
}

std::string vformat(const char *fmt, va_list ap) {
    // A null format, like a formatting failure below, gives an empty text, which emit still sends:
    // a bare newline on stderr.
    if (!fmt) return {};
    char small[512];
    va_list copy;
    // The first pass consumes the copy, leaving ap unread for the second pass.
    va_copy(copy, ap);
    int n = std::vsnprintf(small, sizeof small, fmt, copy);
    va_end(copy);
    if (n < 0) return {};
    // n leaves out the terminator: 511 characters fit in small, while 512 take the second pass
    // with a 513-byte buffer.
    if (size_t(n) < sizeof small) return std::string(small, size_t(n));
    std::string big(size_t(n) + 1, '\0');
    std::vsnprintf(big.data(), big.size(), fmt, ap);
    big.resize(size_t(n));
    return big;
}

void emit(int kind, void *owner, const std::string &text) {
    Console &c = console();
    // Held through the hook call, so hook and data stay a matching pair and calls from several
    // threads run one at a time.
    std::lock_guard g(c.lock);
    if (c.hook) {
        c.hook(kind, owner, text.c_str(), c.data);
        return;
    }
    // Attributed lines name the owner's class, as the host shows them at the owner.
    zav_symbol *cls = object_valid(owner) ? object_classname(owner) : nullptr;
    const char *tag = kind == ZAV_POST_ERROR ? "error: " : kind == ZAV_POST_WARN ? "warning: " : "";
    bool newline = text.empty() || text.back() != '\n';
    if (cls) std::fprintf(stderr, "%s%s: %s%s", tag, cls->s_name, text.c_str(), newline ? "\n" : "");
    else std::fprintf(stderr, "%s%s%s", tag, text.c_str(), newline ? "\n" : "");
}

}  // namespace

extern "C" {

void zav_console_set_hook(zav_console_hook hook, void *data) {
    Console &c = console();
    // Waits for a hook running on another thread, so after the return no other thread is still
    // inside the old one.
    std::lock_guard g(c.lock);
    c.hook = hook;
    c.data = data;
}

// A macro because va_start has to run in the variadic function itself.
#define ZAV_CONSOLE_BODY(kind, owner, fmt)   \
    va_list ap;                              \
    va_start(ap, fmt);                       \
    std::string text = vformat(fmt, ap);     \
    va_end(ap);                              \
    emit(kind, owner, text)

void object_post(void *o, const char *fmt, ...) { ZAV_CONSOLE_BODY(ZAV_POST_NORMAL, o, fmt); }
void object_warn(void *o, const char *fmt, ...) { ZAV_CONSOLE_BODY(ZAV_POST_WARN, o, fmt); }
void object_error(void *o, const char *fmt, ...) { ZAV_CONSOLE_BODY(ZAV_POST_ERROR, o, fmt); }
void post(const char *fmt, ...) { ZAV_CONSOLE_BODY(ZAV_POST_NORMAL, nullptr, fmt); }

void cpost(const char *fmt, ...) {
    va_list ap;
    va_start(ap, fmt);
    std::string text = vformat(fmt, ap);
    va_end(ap);
    // The hook gets "done\n" as "done"; on stderr emit puts the newline back.
    if (!text.empty() && text.back() == '\n') text.pop_back();
    emit(ZAV_POST_PLAIN, nullptr, text);
}

}  // extern "C"
