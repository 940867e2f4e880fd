/*
 * Converts byte buffers between a fixed set of text encodings through libiconv, wrapped as a
 * runtime class with a "convert" method. Symbols become converter names, the names open a
 * descriptor, and each conversion runs that descriptor into a scratch buffer before copying out an
 * exact-size result. Registration has to come first, because new converters are allocated from the
 * shared class pointer it fills.
 */
#include "kvd_charset.h"

#include <climits>
#include <cstring>

#include "iconv_layer.h"
#include "kvd_error.h"
#include "kvd_object.h"
#include "kvd_symbols.h"
#include "runtime/kit_class.h"

namespace {

// The accepted encoding symbols, compared by identity, and their converter names.
struct encoding {
    // Address of the symbol variable, not its value, so the constant table sees whatever
    // kvd_symbols_init stores there later.
    zav_symbol *const *symbol;
    const char *name;
};
const encoding encodings[] = {
    {&_kvd_sym_utf_8, "UTF-8"},
    {&_kvd_sym_utf_16, "UTF-16BE"},
    {&_kvd_sym_utf_16be, "UTF-16BE"},
    {&_kvd_sym_utf_16le, "UTF-16LE"},
    {&_kvd_sym_iso_8859_1, "ISO-8859-1"},
    {&_kvd_sym_us_ascii, "US-ASCII"},
    {&_kvd_sym_macroman, "MACROMAN"},
    {&_kvd_sym_ms_ansi, "MS-ANSI"},
};

void *charset_class;

// libiconv_open reports failure as -1 rather than null, so a null test alone would miss it.
inline libiconv_t no_descriptor() { return reinterpret_cast<libiconv_t>(-1); }

} // namespace

extern "C" {

KVD_EXPORT const char *kvd_charset_encoding_sym2enc(zav_symbol *s)
{
    if (!s)
        return nullptr;
    kvd_symbols_init();  // asked before start-up too
    for (const encoding &e : encodings)
        if (*e.symbol == s)
            return e.name;
    return nullptr;
}

KVD_EXPORT zav_symbol *kvd_charset_encoding_checkvalid(zav_symbol *s)
{
    return kvd_charset_encoding_sym2enc(s) ? s : nullptr;
}

// Stores null in the descriptor on failure but returns the raw result: null means a name was
// missing, -1 that libiconv refused the pair.
KVD_EXPORT void *kvd_charset_converter_initialize(kvd_charset_converter *x)
{
    if (!x || !x->from || !x->to)
        return nullptr;
    // The target encoding comes first in this call, the reverse of this class's from/to order.
    libiconv_t cd = libiconv_open(x->to, x->from);
    x->descriptor = (cd == no_descriptor()) ? nullptr : cd;
    return cd;
}

KVD_EXPORT kvd_charset_converter *kvd_charset_converter_new(zav_symbol *from, zav_symbol *to)
{
    auto *x = static_cast<kvd_charset_converter *>(kvd::kit::object_alloc(&charset_class));
    if (!x)
        return nullptr;
    x->from = kvd_charset_encoding_sym2enc(from);
    x->to = kvd_charset_encoding_sym2enc(to);
    if (!x->from || !x->to) {
        kvd_object_error(nullptr,
                         "kvd.charset: could not create new converter (bad or no character set "
                         "supplied)");
        kvd_object_free(x);
        return nullptr;
    }
    void *cd = kvd_charset_converter_initialize(x);
    if (!cd || cd == no_descriptor()) {
        kvd_object_error(nullptr,
                         "kvd.charset: could not create new converter (error initializing "
                         "converter)");
        kvd_object_free(x);
        return nullptr;
    }
    return x;
}

// Clearing the descriptor makes a second call harmless and has later conversions refused.
KVD_EXPORT void kvd_charset_converter_free(kvd_charset_converter *x)
{
    if (x && x->descriptor) {
        libiconv_close(x->descriptor);
        x->descriptor = nullptr;
    }
}

// On success the caller owns the buffer in *out, which holds *outlen bytes and no added
// terminator. On failure neither output is written.
KVD_EXPORT kvd_err kvd_charset_converter_convert(kvd_charset_converter *x, const char *in,
                                                 long inlen, char **out, long *outlen)
{
    if (!x || !in || inlen <= 0 || !out || !outlen || !x->from || !x->to || !x->descriptor)
        return KVD_ERR_GENERIC;

    // 4 bytes of output per input byte covers every pair of the accepted encodings.
    char *scratch = inlen <= LONG_MAX / 4 ? static_cast<char *>(sysmem_newptr(inlen * 4)) : nullptr;
    // Null here means either a failed allocation or a length whose fourfold size would overflow
    // long.
    if (!scratch) {
        kvd_object_error(nullptr, "kvd.charset: memory error allocating temporary character buffer");
        return KVD_ERR_OUT_OF_MEMORY;
    }
    char *src = const_cast<char *>(in);
    size_t srcleft = static_cast<size_t>(inlen);
    char *dst = scratch;
    size_t dstleft = static_cast<size_t>(inlen) * 4;
    const size_t r = libiconv(x->descriptor, &src, &srcleft, &dst, &dstleft);
    // libiconv returns -1 on an error and otherwise the number of irreversible conversions, so a
    // lossy result is rejected as well.
    if (r != 0) {
        kvd_object_error(nullptr, "kvd.charset: error %d converting character encodings",
                         static_cast<int>(r));
        sysmem_freeptr(scratch);
        return KVD_ERR_GENERIC;
    }
    // libiconv advanced dst past what it wrote. One ISO-8859-1 byte E9 gets 4 scratch bytes and
    // becomes C3 A9 in UTF-8, so n is 2.
    const long n = static_cast<long>(dst - scratch);
    // At least one byte, so that an input converted to nothing still gets a buffer of its own.
    char *result = static_cast<char *>(sysmem_newptr(n > 0 ? n : 1));
    if (!result) {
        kvd_object_error(nullptr, "kvd.charset: memory error allocating output character buffer");
        sysmem_freeptr(scratch);
        return KVD_ERR_OUT_OF_MEMORY;
    }
    std::memcpy(result, scratch, static_cast<size_t>(n));
    *out = result;
    *outlen = n;
    sysmem_freeptr(scratch);
    return KVD_ERR_NONE;
}

KVD_EXPORT kvd_err kvd_charset_init(void)
{
    // Repeated calls keep the class already made.
    if (charset_class)
        return KVD_ERR_NONE;
    using kvd::kit::method;
    static const kvd::kit::Method methods[] = {{"convert", method(kvd_charset_converter_convert), {A_CANT}}};
    void *c = kvd::kit::class_new({"kvd_charset_converter", method(kvd_charset_converter_new),
                                   method(kvd_charset_converter_free), long(sizeof(kvd_charset_converter))},
                                  methods);
    if (!c)
        return KVD_ERR_GENERIC;
    charset_class = c;
    return kvd_class_register(c);
}

} // extern "C"
