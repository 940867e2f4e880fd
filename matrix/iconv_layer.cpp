/*
 * Gives iconv-style open, convert and close calls on top of the system iconv, with MacRoman
 * handled by a table of its own. Opening picks one of four kinds of converter from the two names,
 * and the conversion call branches on that kind. Pairs without MacRoman go straight to the system.
 * From MacRoman, each byte becomes UTF-8 and then, if needed, the target encoding; to MacRoman,
 * the source is turned into UTF-32LE one code point at a time and looked up in the table. Errors
 * follow iconv: a result of -1 with the reason in errno.
 */
#include "iconv_layer.h"

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <new>
#include <strings.h>

#include <iconv.h>

namespace {

// Apple's MacRoman, bytes 0x80..0xFF (0x00..0x7F are ASCII). The C library's own Macintosh
// table maps 0xC6 to Greek capital delta and 0xF0 to a private code, so it is not used.
const uint16_t macroman_high[128] = {
    0x00C4, 0x00C5, 0x00C7, 0x00C9, 0x00D1, 0x00D6, 0x00DC, 0x00E1, // 80
    0x00E0, 0x00E2, 0x00E4, 0x00E3, 0x00E5, 0x00E7, 0x00E9, 0x00E8, // 88
    0x00EA, 0x00EB, 0x00ED, 0x00EC, 0x00EE, 0x00EF, 0x00F1, 0x00F3, // 90
    0x00F2, 0x00F4, 0x00F6, 0x00F5, 0x00FA, 0x00F9, 0x00FB, 0x00FC, // 98
    0x2020, 0x00B0, 0x00A2, 0x00A3, 0x00A7, 0x2022, 0x00B6, 0x00DF, // A0
    0x00AE, 0x00A9, 0x2122, 0x00B4, 0x00A8, 0x2260, 0x00C6, 0x00D8, // A8
    0x221E, 0x00B1, 0x2264, 0x2265, 0x00A5, 0x00B5, 0x2202, 0x2211, // B0
    0x220F, 0x03C0, 0x222B, 0x00AA, 0x00BA, 0x03A9, 0x00E6, 0x00F8, // B8
    0x00BF, 0x00A1, 0x00AC, 0x221A, 0x0192, 0x2248, 0x2206, 0x00AB, // C0
    0x00BB, 0x2026, 0x00A0, 0x00C0, 0x00C3, 0x00D5, 0x0152, 0x0153, // C8
    0x2013, 0x2014, 0x201C, 0x201D, 0x2018, 0x2019, 0x00F7, 0x25CA, // D0
    0x00FF, 0x0178, 0x2044, 0x20AC, 0x2039, 0x203A, 0xFB01, 0xFB02, // D8
    0x2021, 0x00B7, 0x201A, 0x201E, 0x2030, 0x00C2, 0x00CA, 0x00C1, // E0
    0x00CB, 0x00C8, 0x00CD, 0x00CE, 0x00CF, 0x00CC, 0x00D3, 0x00D4, // E8
    0xF8FF, 0x00D2, 0x00DA, 0x00DB, 0x00D9, 0x0131, 0x02C6, 0x02DC, // F0
    0x00AF, 0x02D8, 0x02D9, 0x02DA, 0x00B8, 0x02DD, 0x02DB, 0x02C7, // F8
};

inline uint32_t macroman_decode(unsigned char c) { return c < 0x80 ? c : macroman_high[c - 0x80]; }

// -1 when the code point has no MacRoman byte.
int macroman_encode(uint32_t cp)
{
    if (cp < 0x80)
        return static_cast<int>(cp);
    // A linear search of the upper half, run for each non-ASCII character.
    for (int i = 0; i < 128; ++i)
        if (macroman_high[i] == cp)
            return 0x80 + i;
    return -1;
}

// Returns the number of bytes written, at most 3, so out needs room for 3. 0x2020 becomes E2 80
// A0.
size_t utf8_encode(uint32_t cp, char *out)
{
    if (cp < 0x80) {
        out[0] = static_cast<char>(cp);
        return 1;
    }
    if (cp < 0x800) {
        out[0] = static_cast<char>(0xC0 | (cp >> 6));
        out[1] = static_cast<char>(0x80 | (cp & 0x3F));
        return 2;
    }
    out[0] = static_cast<char>(0xE0 | (cp >> 12)); // the table stays in the BMP
    out[1] = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out[2] = static_cast<char>(0x80 | (cp & 0x3F));
    return 3;
}

// The whole name must match, ignoring case. A name with a suffix, such as "UTF-8//IGNORE", is not
// recognised here and goes to iconv_open as it is.
bool is_macroman(const char *name) { return strcasecmp(name, "MACROMAN") == 0; }
bool is_utf8(const char *name) { return strcasecmp(name, "UTF-8") == 0 || strcasecmp(name, "UTF8") == 0; }

// The value iconv_open returns on failure doubles as the mark for "no inner descriptor", so it has
// to be ruled out before inner is used or closed.
const iconv_t no_iconv = reinterpret_cast<iconv_t>(-1);

// What a libiconv_t points to. It owns inner, which libiconv_close releases together with it.
struct converter {
    enum kind_t { plain, from_macroman, to_macroman, macroman_copy } kind;
    // plain: to <- from; from_macroman: to <- UTF-8 (none when to is UTF-8);
    // to_macroman: UTF-32LE <- from
    iconv_t inner;
};

size_t fail(int err)
{
    errno = err;
    return static_cast<size_t>(-1);
}

// Handles one byte per turn and moves the input only once that byte's output is written. After an
// error the input therefore still points at the unconverted byte, and after E2BIG the caller can
// go on from there with a new buffer.
size_t convert_from_macroman(converter *c, char **inbuf, size_t *inleft, char **outbuf,
                             size_t *outleft)
{
    size_t irreversible = 0;
    while (*inleft > 0) {
        char tmp[4];
        const size_t n = utf8_encode(macroman_decode(static_cast<unsigned char>(**inbuf)), tmp);
        if (c->inner == no_iconv) {
            if (*outleft < n)
                return fail(E2BIG);
            std::memcpy(*outbuf, tmp, n);
            *outbuf += n;
            *outleft -= n;
        } else {
            char *p = tmp;
            size_t pl = n;
            const size_t r = iconv(c->inner, &p, &pl, outbuf, outleft);
            if (r == static_cast<size_t>(-1))
                return r; // E2BIG, or EILSEQ when the target lacks the character
            irreversible += r;
        }
        ++*inbuf;
        --*inleft;
    }
    return irreversible;
}

size_t convert_to_macroman(converter *c, char **inbuf, size_t *inleft, char **outbuf,
                           size_t *outleft)
{
    size_t irreversible = 0;
    while (*inleft > 0) {
        // Checked before iconv runs, because iconv would consume a character that has nowhere to
        // go.
        if (*outleft == 0)
            return fail(E2BIG);
        char *const in0 = *inbuf;
        const size_t inleft0 = *inleft;
        unsigned char cpbuf[4];
        char *o = reinterpret_cast<char *>(cpbuf);
        // The tiny buffer makes iconv stop after one code point. For UTF-8 "ab", the first call
        // delivers a and fails with E2BIG, and the second delivers b and succeeds.
        size_t ol = sizeof cpbuf; // room for one code point
        const size_t r = iconv(c->inner, inbuf, inleft, &o, &ol);
        const int err = errno;
        // A full buffer means a code point arrived, even if the call also reported an error, so it
        // is stored before the error is looked at.
        if (ol == 0) {
            const uint32_t cp = cpbuf[0] | (cpbuf[1] << 8) | (cpbuf[2] << 16) |
                                (static_cast<uint32_t>(cpbuf[3]) << 24);
            const int byte = macroman_encode(cp);
            // iconv has already moved past the character; the input is put back so that the caller
            // finds it at the failing position.
            if (byte < 0) {
                *inbuf = in0;
                *inleft = inleft0;
                return fail(EILSEQ);
            }
            **outbuf = static_cast<char>(byte);
            ++*outbuf;
            --*outleft;
        }
        if (r == static_cast<size_t>(-1)) {
            // E2BIG with a full buffer is the normal stop between characters, so the loop goes on.
            // Anything else ends the conversion, with errno set from the saved copy.
            if (err != E2BIG || ol != 0)
                return fail(err); // invalid or incomplete input, or no progress
        } else {
            irreversible += r;
        }
    }
    return irreversible;
}

} // namespace

extern "C" {

libiconv_t libiconv_open(const char *tocode, const char *fromcode)
{
    if (!tocode || !fromcode) {
        errno = EINVAL;
        return reinterpret_cast<libiconv_t>(-1);
    }
    const bool from_mac = is_macroman(fromcode);
    const bool to_mac = is_macroman(tocode);
    converter::kind_t kind;
    iconv_t inner = no_iconv;
    if (from_mac && to_mac) {
        kind = converter::macroman_copy;
    } else if (from_mac) {
        kind = converter::from_macroman;
        // A UTF-8 target needs no inner descriptor, as utf8_encode already yields the final bytes.
        // When iconv_open fails, its errno is left for the caller.
        if (!is_utf8(tocode) && (inner = iconv_open(tocode, "UTF-8")) == no_iconv)
            return reinterpret_cast<libiconv_t>(-1);
    } else if (to_mac) {
        kind = converter::to_macroman;
        // The LE name fixes the byte order and keeps a byte order mark out of the output, so the
        // bytes can be assembled the same way on any host.
        if ((inner = iconv_open("UTF-32LE", fromcode)) == no_iconv)
            return reinterpret_cast<libiconv_t>(-1);
    } else {
        kind = converter::plain;
        if ((inner = iconv_open(tocode, fromcode)) == no_iconv)
            return reinterpret_cast<libiconv_t>(-1);
    }
    converter *c = new (std::nothrow) converter{kind, inner};
    // The inner descriptor has no owner yet, so it is closed here or it would leak.
    if (!c) {
        if (inner != no_iconv)
            iconv_close(inner);
        errno = ENOMEM;
        return reinterpret_cast<libiconv_t>(-1);
    }
    return c;
}

size_t libiconv(libiconv_t cd, char **inbuf, size_t *inbytesleft, char **outbuf,
                size_t *outbytesleft)
{
    if (!cd || cd == reinterpret_cast<libiconv_t>(-1))
        return fail(EBADF);
    converter *c = static_cast<converter *>(cd);
    // Null buffers are passed on as well, so a reset of a plain converter is left to iconv.
    if (c->kind == converter::plain)
        return iconv(c->inner, inbuf, inbytesleft, outbuf, outbytesleft);

    if (!inbuf || !*inbuf) {
        // Reset: only a stateful inner descriptor has anything to reset or emit.
        if (c->kind == converter::from_macroman && c->inner != no_iconv)
            return iconv(c->inner, nullptr, nullptr, outbuf, outbytesleft);
        // Clears the inner state but emits nothing, since MacRoman has no shift sequences to
        // finish.
        if (c->kind == converter::to_macroman)
            iconv(c->inner, nullptr, nullptr, nullptr, nullptr);
        return 0;
    }
    if (!inbytesleft || !outbuf || !*outbuf || !outbytesleft)
        return fail(EINVAL);

    switch (c->kind) {
    case converter::from_macroman:
        return convert_from_macroman(c, inbuf, inbytesleft, outbuf, outbytesleft);
    case converter::to_macroman:
        return convert_to_macroman(c, inbuf, inbytesleft, outbuf, outbytesleft);
    default: {
        // MacRoman to MacRoman copies what fits. With 10 bytes in and room for 6, 6 are copied, 4
        // stay in the input and the result is E2BIG.
        const size_t n = *inbytesleft < *outbytesleft ? *inbytesleft : *outbytesleft;
        std::memcpy(*outbuf, *inbuf, n);
        *inbuf += n;
        *inbytesleft -= n;
        *outbuf += n;
        *outbytesleft -= n;
        return *inbytesleft ? fail(E2BIG) : 0;
    }
    }
}

// Frees the converter, so cd must not be used afterwards.
int libiconv_close(libiconv_t cd)
{
    if (!cd || cd == reinterpret_cast<libiconv_t>(-1)) {
        errno = EBADF;
        return -1;
    }
    converter *c = static_cast<converter *>(cd);
    if (c->inner != no_iconv)
        iconv_close(c->inner);
    delete c;
    return 0;
}

} // extern "C"
