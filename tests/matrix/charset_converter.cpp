/*
 * Checks the charset converter by the exact bytes it produces and by how it fails, both through
 * its convert method and through its C functions. The fixture routes console messages into a
 * shared vector, so a test can demand one exact message or none at all. Converters built by make
 * are remembered and freed after each test. The convert helper copies a successful result and
 * frees its buffer, and on failure checks that the output arguments were left alone. The last test
 * closes and reopens a converter's descriptor by hand, so the order of its steps matters.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include <iconv.h>

#include "kvd_charset.h"
#include "kvd_object.h"
#include "kvd_startup.h"

namespace {

using bytes = std::vector<unsigned char>;

// Shared by all tests in the process, so SetUp empties it before each one.
std::vector<std::string> console;
// The text is copied into a string, so it stays readable after the hook returns.
void capture(int, void *, const char *text, void *) { console.emplace_back(text); }

class Charset : public ::testing::Test {
protected:
    void SetUp() override
    {
        initialize();
        console.clear();
        // Installed after initialize and the clear, so a test starts with an empty record.
        zav_console_set_hook(capture, nullptr);
    }
    void TearDown() override
    {
        // Removed before the converters are freed, so anything posted while freeing them is not
        // recorded.
        zav_console_set_hook(nullptr, nullptr);
        for (void *c : made)
            kvd_object_free(c);
    }

    kvd_charset_converter *make(const char *from, const char *to)
    {
        void *c = kvd_object_new(gensym("kvd_charset_converter"), gensym(from), gensym(to));
        // A refused creation gives null, which is returned to the test but not kept for freeing.
        if (c)
            made.push_back(c);
        return static_cast<kvd_charset_converter *>(c);
    }

    // Through the "convert" method; on failure the result pointers must stay untouched.
    static kvd_err convert(kvd_charset_converter *c, const bytes &in, bytes &out)
    {
        // Null and -1 are start values that a successful conversion replaces, so the failure
        // branch can tell whether either was written.
        char *buf = nullptr;
        long len = -1;
        const kvd_err err = (kvd_err)(intptr_t)kvd_object_method(
            c, gensym("convert"), in.data(), (long)in.size(), &buf, &len);
        if (err == 0) {
            out.assign(buf, buf + len);
            // The buffer belongs to the caller after a success and must be released with
            // sysmem_freeptr once its bytes are copied.
            sysmem_freeptr(buf);
        } else {
            EXPECT_EQ(buf, nullptr);
            EXPECT_EQ(len, -1);
        }
        return err;
    }

    std::vector<void *> made;
};

TEST_F(Charset, Conversions)
{
    // The four-byte case is U+1F600, which needs a surrogate pair in UTF-16. Subtracting 0x10000
    // leaves 0xF600; its upper bits give 0xD800 + 0x3D = 0xD83D and its low ten bits 0xDC00 +
    // 0x200 = 0xDE00.
    struct {
        const char *from, *to;
        bytes in, out;
    } cases[] = {
        {"macroman", "utf-8", {0x8A}, {0xC3, 0xA4}},
        {"macroman", "utf-8", {0xC6}, {0xE2, 0x88, 0x86}},       // increment, not Greek delta
        {"macroman", "utf-8", {0xF0}, {0xEF, 0xA3, 0xBF}},       // U+F8FF
        {"macroman", "utf-8", {0xDB, 'a'}, {0xE2, 0x82, 0xAC, 'a'}},
        {"utf-8", "macroman", {0xE2, 0x88, 0x86, 0xC3, 0xA4}, {0xC6, 0x8A}},
        {"macroman", "utf-16", {'A', 0x8A}, {0x00, 'A', 0x00, 0xE4}},
        {"macroman", "macroman", {0x00, 0x80, 0xFF}, {0x00, 0x80, 0xFF}},
        {"utf-8", "utf-16", {'A', 0xC3, 0xA9}, {0x00, 'A', 0x00, 0xE9}}, // big-endian, no mark
        {"utf-8", "utf-16be", {'A'}, {0x00, 'A'}},
        {"utf-8", "utf-16le", {'A', 0xC3, 0xA9}, {'A', 0x00, 0xE9, 0x00}},
        {"utf-8", "utf-16", {0xF0, 0x9F, 0x98, 0x80}, {0xD8, 0x3D, 0xDE, 0x00}},
        {"utf-16le", "macroman", {0xAC, 0x20}, {0xDB}},
        {"iso-8859-1", "utf-8", {0xE9}, {0xC3, 0xA9}},
        {"ms-ansi", "utf-8", {0x80}, {0xE2, 0x82, 0xAC}},
        {"us-ascii", "utf-8", {'o', 'k'}, {'o', 'k'}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string(c.from) + " -> " + c.to);
        kvd_charset_converter *conv = make(c.from, c.to);
        ASSERT_NE(conv, nullptr);
        bytes out;
        ASSERT_EQ(convert(conv, c.in, out), 0);
        EXPECT_EQ(out, c.out);
    }
    EXPECT_TRUE(console.empty());
}

// Our MacRoman against the C library's Macintosh table, which differs only at 0xC6 and 0xF0,
// and every byte back from UTF-8 to itself.
TEST_F(Charset, EveryMacRomanByteRoundTrips)
{
    kvd_charset_converter *to8 = make("macroman", "utf-8");
    kvd_charset_converter *from8 = make("utf-8", "macroman");
    ASSERT_TRUE(to8 && from8);
    iconv_t libc = iconv_open("UTF-8", "MACINTOSH");
    ASSERT_NE(libc, (iconv_t)-1);
    for (int b = 0; b < 256; ++b) {
        SCOPED_TRACE(b);
        bytes utf8, back;
        ASSERT_EQ(convert(to8, {(unsigned char)b}, utf8), 0);
        ASSERT_EQ(convert(from8, utf8, back), 0);
        EXPECT_EQ(back, bytes{(unsigned char)b});
        // The skip comes after the round trip, so these two bytes are still checked against our
        // own tables, just not against the C library.
        if (b == 0xC6 || b == 0xF0)
            continue;
        char in = (char)b, out[8];
        // iconv moves these pointers forward as it works, so afterwards op marks the end of the
        // output and bytes(out, op) holds exactly what was written. Eight bytes are enough, as one
        // character takes at most four in UTF-8.
        char *ip = &in, *op = out;
        size_t il = 1, ol = sizeof out;
        ASSERT_NE(iconv(libc, &ip, &il, &op, &ol), (size_t)-1);
        EXPECT_EQ(utf8, bytes(out, op));
    }
    iconv_close(libc);
}

TEST_F(Charset, ConversionErrorsPostAndLeaveConverterUsable)
{
    struct {
        const char *from, *to;
        bytes in;
    } cases[] = {
        {"utf-8", "utf-16", {'a', 0xFF, 'b'}},   // not UTF-8
        {"utf-8", "utf-8", {0xC3}},              // truncated sequence
        {"utf-8", "us-ascii", {0xC3, 0xA9}},     // no such character in the target
        {"utf-8", "macroman", {0xC4, 0x85}},     // U+0105 is not in MacRoman
        {"macroman", "us-ascii", {0x8A}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string(c.from) + " -> " + c.to);
        // Each case expects exactly one message, so the one from the case before must go first.
        console.clear();
        kvd_charset_converter *conv = make(c.from, c.to);
        ASSERT_NE(conv, nullptr);
        bytes out;
        EXPECT_EQ(convert(conv, c.in, out), KVD_ERR_GENERIC);
        EXPECT_EQ(console, std::vector<std::string>{"kvd.charset: error -1 converting character encodings"});
        // The same converter is used again, so a truncated or invalid sequence must leave nothing
        // behind that spoils the next input.
        ASSERT_EQ(convert(conv, {'o', 'k'}, out), 0);
        // Only a lower bound, because the size depends on the target: "ok" takes 2 bytes in UTF-8
        // and 4 in UTF-16.
        EXPECT_GE(out.size(), 2u);
    }
}

TEST_F(Charset, BadArgumentsAnswerErrorSilently)
{
    kvd_charset_converter *conv = make("utf-8", "utf-16");
    ASSERT_NE(conv, nullptr);
    char *buf = nullptr;
    long len = -1;
    const char text[] = "abc";
    // These calls use the C function directly, which also allows a null converter. A length of
    // zero counts as an error, not as an empty result.
    EXPECT_EQ(kvd_charset_converter_convert(conv, text, 0, &buf, &len), KVD_ERR_GENERIC);
    EXPECT_EQ(kvd_charset_converter_convert(conv, text, -3, &buf, &len), KVD_ERR_GENERIC);
    EXPECT_EQ(kvd_charset_converter_convert(conv, nullptr, 3, &buf, &len), KVD_ERR_GENERIC);
    EXPECT_EQ(kvd_charset_converter_convert(conv, text, 3, nullptr, &len), KVD_ERR_GENERIC);
    EXPECT_EQ(kvd_charset_converter_convert(conv, text, 3, &buf, nullptr), KVD_ERR_GENERIC);
    EXPECT_EQ(kvd_charset_converter_convert(nullptr, text, 3, &buf, &len), KVD_ERR_GENERIC);
    // All six calls share buf and len, so one check at the end shows that none of them wrote to
    // either.
    EXPECT_EQ(buf, nullptr);
    EXPECT_EQ(len, -1);
    EXPECT_TRUE(console.empty());
}

TEST_F(Charset, CreationRejectsUnknownEncodings)
{
    // Names must match exactly: "UTF-8" is refused although "utf-8" is accepted, and latin1 does
    // not stand in for iso-8859-1.
    const char *bad[][2] = {{"utf-32", "utf-8"}, {"utf-8", "UTF-8"}, {"latin1", "macroman"}};
    for (const auto &b : bad) {
        console.clear();
        EXPECT_EQ(make(b[0], b[1]), nullptr) << b[0] << " -> " << b[1];
        EXPECT_EQ(console, std::vector<std::string>{
                               "kvd.charset: could not create new converter (bad or no character "
                               "set supplied)"});
    }
    console.clear();
    // Leaving out the target encoding fails like an unknown one, with a single message.
    EXPECT_EQ(kvd_object_new(gensym("kvd_charset_converter"), gensym("utf-8")), nullptr);
    EXPECT_EQ(console.size(), 1u);
}

TEST_F(Charset, EncodingTable)
{
    // Each pair is the name a user gives and the name handed to iconv. Plain utf-16 maps to
    // UTF-16BE, which is why the conversions above give big-endian output without a byte order
    // mark.
    const char *table[][2] = {{"utf-8", "UTF-8"},           {"utf-16", "UTF-16BE"},
                              {"utf-16be", "UTF-16BE"},     {"utf-16le", "UTF-16LE"},
                              {"iso-8859-1", "ISO-8859-1"}, {"us-ascii", "US-ASCII"},
                              {"macroman", "MACROMAN"},     {"ms-ansi", "MS-ANSI"}};
    for (const auto &e : table) {
        EXPECT_STREQ(kvd_charset_encoding_sym2enc(gensym(e[0])), e[1]);
        // Comparing pointers is enough, because gensym returns the same symbol for the same name.
        EXPECT_EQ(kvd_charset_encoding_checkvalid(gensym(e[0])), gensym(e[0]));
    }
    // The lookup goes one way only: an iconv name is not itself a valid encoding symbol.
    EXPECT_EQ(kvd_charset_encoding_sym2enc(gensym("US-ASCII")), nullptr);
    EXPECT_EQ(kvd_charset_encoding_checkvalid(gensym("utf-32")), nullptr);
    EXPECT_EQ(kvd_charset_encoding_checkvalid(nullptr), nullptr);
}

TEST_F(Charset, InitializeReportsAnUnopenableDescriptor)
{
    kvd_charset_converter *conv = make("utf-8", "utf-8");
    ASSERT_NE(conv, nullptr);
    // Must come before initialize is called again, which would otherwise replace a descriptor that
    // is still open.
    kvd_charset_converter_free(conv); // closes the descriptor, as the class's free does
    const char *to = conv->to;
    conv->to = "NO-SUCH-ENCODING";
    EXPECT_EQ(kvd_charset_converter_initialize(conv), (void *)-1);
    // The failed open must leave null here, not the (iconv_t)-1 that iconv_open returns, and the
    // convert call below then answers with an error.
    EXPECT_EQ(conv->descriptor, nullptr);
    char *buf = nullptr;
    long len = 0;
    EXPECT_EQ(kvd_charset_converter_convert(conv, "a", 1, &buf, &len), KVD_ERR_GENERIC);
    // With the old name back, initialize opens a working descriptor again, so the converter is
    // whole when TearDown frees it.
    conv->to = to;
    EXPECT_NE(kvd_charset_converter_initialize(conv), (void *)-1);
    bytes out;
    EXPECT_EQ(convert(conv, {'z'}, out), 0);
    EXPECT_EQ(out, bytes{'z'});
}

} // namespace
