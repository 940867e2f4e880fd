// Texts between the host's UTF-8 and Java's UTF-16. JNI's "UTF" calls speak modified UTF-8, which
// cuts or mangles anything outside the basic plane and any malformed byte, so everything goes
// through the UTF-16 region calls, with plain ASCII on a fast path.
#include <cstdint>

#include "bridges/java/java_internal.h"
#include "kvd_symbols.h"

namespace kvd::java {

namespace {

constexpr unsigned kReplacement = 0xFFFD;

inline char *put_utf8(char *o, unsigned c) {
    if (c < 0x80) {
        *o++ = char(c);
    } else if (c < 0x800) {
        *o++ = char(0xC0 | (c >> 6));
        *o++ = char(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        *o++ = char(0xE0 | (c >> 12));
        *o++ = char(0x80 | ((c >> 6) & 0x3F));
        *o++ = char(0x80 | (c & 0x3F));
    } else {
        *o++ = char(0xF0 | (c >> 18));
        *o++ = char(0x80 | ((c >> 12) & 0x3F));
        *o++ = char(0x80 | ((c >> 6) & 0x3F));
        *o++ = char(0x80 | (c & 0x3F));
    }
    return o;
}

inline bool cont(unsigned char b) { return (b & 0xC0) == 0x80; }

// Length of the well-formed character at s (n bytes left) and its code point; 0 when s begins none.
inline int decode_utf8(const unsigned char *s, long n, unsigned *cp) {
    unsigned char b = s[0];
    if (b >= 0xC2 && b <= 0xDF) {
        if (n < 2 || !cont(s[1])) return 0;
        *cp = (unsigned(b & 0x1F) << 6) | (s[1] & 0x3F);
        return 2;
    }
    if (b >= 0xE0 && b <= 0xEF) {
        // E0 needs A0..BF (no overlong form); ED needs 80..9F (no surrogates).
        unsigned char lo = b == 0xE0 ? 0xA0 : 0x80, hi = b == 0xED ? 0x9F : 0xBF;
        if (n < 3 || s[1] < lo || s[1] > hi || !cont(s[2])) return 0;
        *cp = (unsigned(b & 0x0F) << 12) | (unsigned(s[1] & 0x3F) << 6) | (s[2] & 0x3F);
        return 3;
    }
    if (b >= 0xF0 && b <= 0xF4) {
        // F0 needs 90..BF (no overlong form); F4 needs 80..8F (nothing past U+10FFFF).
        unsigned char lo = b == 0xF0 ? 0x90 : 0x80, hi = b == 0xF4 ? 0x8F : 0xBF;
        if (n < 4 || s[1] < lo || s[1] > hi || !cont(s[2]) || !cont(s[3])) return 0;
        *cp = (unsigned(b & 0x07) << 18) | (unsigned(s[1] & 0x3F) << 12) | (unsigned(s[2] & 0x3F) << 6) |
              (s[3] & 0x3F);
        return 4;
    }
    return 0;
}

// True when every byte is ASCII; eight bytes a step (a byte loop is not vectorised at -O2).
inline bool all_ascii(const unsigned char *s, long n) {
    uint64_t any = 0;
    long i = 0;
    for (; i + 8 <= n; i += 8) {
        uint64_t w;
        std::memcpy(&w, s + i, 8);
        any |= w;
    }
    for (; i < n; i++) any |= s[i];
    return (any & 0x8080808080808080ull) == 0;
}

// UTF-16 units of a text of n units (or bytes), in place for short texts.
class Units {
  public:
    explicit Units(long n) {
        if (n > long(std::size(small_))) {
            big_.reset(new (std::nothrow) jchar[size_t(n)]);
            p_ = big_.get();
        }
    }
    jchar *data() const { return p_; }  // null when memory ran out

  private:
    jchar small_[256];
    std::unique_ptr<jchar[]> big_;
    jchar *p_ = small_;
};

}  // namespace

long utf16_to_utf8(const jchar *src, long n, char *dst) {
    char *o = dst;
    long i = 0;
    while (i < n) {
        // Blocks of ASCII without U+0000 are narrowed as they stand.
        while (i + 16 <= n) {
            unsigned bad = 0;
            for (int k = 0; k < 16; k++) bad |= unsigned(jchar(src[i + k] - 1) >= 0x7F);
            if (bad) break;
            for (int k = 0; k < 16; k++) o[k] = char(src[i + k]);
            o += 16;
            i += 16;
        }
        if (i >= n) break;
        unsigned c = src[i++];
        if (c >= 0xD800 && c <= 0xDBFF && i < n && src[i] >= 0xDC00 && src[i] <= 0xDFFF) {
            c = 0x10000 + ((c - 0xD800) << 10) + (src[i++] - 0xDC00u);
        } else if (c == 0 || (c >= 0xD800 && c <= 0xDFFF)) {
            c = kReplacement;  // U+0000 would end the text; a lone surrogate has no UTF-8 form
        }
        o = put_utf8(o, c);
    }
    return long(o - dst);
}

long utf8_to_utf16(const unsigned char *src, long n, jchar *dst) {
    jchar *o = dst;
    long i = 0;
    while (i < n) {
        unsigned char b = src[i];
        if (b < 0x80) {
            *o++ = b;
            i++;
            continue;
        }
        unsigned cp = 0;
        int len = decode_utf8(src + i, n - i, &cp);
        if (len == 0) {
            *o++ = jchar(kReplacement);
            i++;
            continue;
        }
        i += len;
        if (cp >= 0x10000) {
            cp -= 0x10000;
            *o++ = jchar(0xD800 + (cp >> 10));
            *o++ = jchar(0xDC00 + (cp & 0x3FF));
        } else {
            *o++ = jchar(cp);
        }
    }
    return long(o - dst);
}

Text::Text(JNIEnv *env, jstring s, char *buf, size_t size) {
    if (!s) return;
    jsize n = env->GetStringLength(s);  // raises nothing for a String
    size_t need = 3 * size_t(n) + 1;
    char *dst = buf;
    if (need > size) {
        big_.reset(new (std::nothrow) char[need]);
        if (!big_) {
            throw_oom(env);
            return;
        }
        dst = big_.get();
    }
    // ASCII first: modified UTF-8 writes every other character (U+0000 too) as two or three bytes
    // of 0x80 and above, so n bytes without such a byte are the text as it stands.
    // With the whole range of a String (which never changes length) the region calls raise nothing.
    env->GetStringUTFRegion(s, 0, n, dst);
    if (long(std::strlen(dst)) != n) {
        Units units(n);
        if (!units.data()) {
            throw_oom(env);
            return;
        }
        env->GetStringRegion(s, 0, n, units.data());
        n = jsize(utf16_to_utf8(units.data(), n, dst));
        dst[n] = 0;
    }
    size_ = n;
    text_ = dst;
}

zav_symbol *name_symbol(JNIEnv *env, jstring s) {
    Text t(env, s);
    return t.ok() ? gensym(t.c_str()) : nullptr;
}

zav_symbol *value_symbol(JNIEnv *env, jstring s) {
    if (!s) return _kvd_sym_nothing;
    Text t(env, s);
    return t.ok() ? gensym(t.c_str()) : nullptr;
}

}  // namespace kvd::java

using namespace kvd::java;

extern "C" {

jstring kvd_java_newstring(JNIEnv *env, const char *text) {
    if (!text) return nullptr;
    auto *s = reinterpret_cast<const unsigned char *>(text);
    long n = long(std::strlen(text));
    jstring out = nullptr;
    if (all_ascii(s, n)) {
        out = env->NewStringUTF(text);  // ASCII reads the same in modified UTF-8
    } else {
        Units units(n);
        if (!units.data()) {
            throw_oom(env);
            return nullptr;
        }
        out = env->NewString(units.data(), jsize(utf8_to_utf16(s, n, units.data())));
    }
    return failed(env) ? nullptr : out;
}

long kvd_java_getstringtext(JNIEnv *env, jstring s, char *buffer, long size) {
    if (size > 0) buffer[0] = 0;
    Text t(env, s, buffer, size_t(size > 0 ? size : 0));
    if (!t.ok()) return -1;
    if (size > 0 && t.c_str() != buffer) {
        long n = t.size() < size - 1 ? t.size() : size - 1;
        std::memcpy(buffer, t.c_str(), size_t(n));
        buffer[n] = 0;
    }
    return t.size();
}

}  // extern "C"
