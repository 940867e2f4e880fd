// Texts cross between the host's UTF-8 and Java's UTF-16 whole: characters beyond U+FFFF as
// surrogate pairs, anything malformed as U+FFFD.
#include "java/java_fixture.h"

using namespace javatest;

namespace {

// Checks the two text conversions against tables that pair UTF-8 bytes with UTF-16 units.
// kvd_java_newstring makes Java strings whose units are compared, and text_of reads Java strings
// back through kvd_java_getstringtext. Well-formed pairs are checked in both directions, malformed
// ones only in the direction that has to repair them.
class JavaText : public JavaTest {
  protected:
    std::string text_of(jstring s) {
        // Too small for most cases on purpose: the first call may cut the text but still answers
        // the whole length n, and the second gets n + 1 bytes, the extra one for the terminator.
        char small[8];
        long n = kvd_java_getstringtext(e, s, small, sizeof small);
        if (n < 0) return "<null>";
        std::string big(size_t(n) + 1, '\0');
        EXPECT_EQ(kvd_java_getstringtext(e, s, big.data(), long(big.size())), n);
        // Drops the terminator, so the comparison sees the text alone.
        big.resize(size_t(n));
        return big;
    }
};

struct Both {
    std::string utf8;
    std::u16string utf16;
};

TEST_F(JavaText, WellFormedTextRoundTrips) {
    std::string long_ascii(700, 'a');
    std::u16string long_ascii16(700, u'a');
    // A literal is split after an escape where the next character is itself a hex digit, as the e
    // after \x9F, which the escape would otherwise swallow.
    const Both cases[] = {
        {"", u""},
        {"plain", u"plain"},
        {"Gr\xC3\xBC\xC3\x9F" "e \xF0\x9F\x98\x80", u"Grüße \U0001F600"},
        {"x\xF0\x9F\x98\x80y", u"x\U0001F600y"},
        {"\xE2\x82\xAC 20 \xC2\xA9", u"€ 20 ©"},
        {"0123456789abcdef\xC3\xA9" "0123456789abcdef", u"0123456789abcdefé0123456789abcdef"},
        {long_ascii + "\xE2\x82\xAC", long_ascii16 + u"€"},
    };
    for (const auto &c : cases) {
        jstring s = kvd_java_newstring(e, c.utf8.c_str());
        ASSERT_NE(s, nullptr);
        EXPECT_EQ(units_of(e, s), c.utf16) << c.utf8;
        EXPECT_EQ(text_of(utf16(e, c.utf16)), c.utf8);
        e->DeleteLocalRef(s);
    }
}

TEST_F(JavaText, MalformedBytesBecomeReplacementCharacters) {
    // Each byte that fits no valid sequence gives its own U+FFFD: the four bytes F4 90 80 80 give
    // four, not one.
    const Both cases[] = {
        {"caf\x8E", u"caf\uFFFD"},
        {"\xC0\xAF", u"\uFFFD\uFFFD"},          // overlong
        {"\xED\xA0\x80", u"\uFFFD\uFFFD\uFFFD"},  // an encoded surrogate
        {"\xF4\x90\x80\x80", u"\uFFFD\uFFFD\uFFFD\uFFFD"},  // past U+10FFFF
        {"\xE2\x82", u"\uFFFD\uFFFD"},          // cut short
        {"a\xFF" "b", u"a\uFFFDb"},
    };
    for (const auto &c : cases) {
        jstring s = kvd_java_newstring(e, c.utf8.c_str());
        ASSERT_NE(s, nullptr);
        EXPECT_EQ(units_of(e, s), c.utf16);
        e->DeleteLocalRef(s);
    }
}

TEST_F(JavaText, LoneSurrogatesAndZeroBecomeReplacementCharacters) {
    // Here utf8 is the expected result; EF BF BD is U+FFFD in UTF-8. The z after the unpaired
    // 0xDBFF must survive.
    const Both cases[] = {
        {"a\xEF\xBF\xBD" "b", std::u16string(u"a") + char16_t(0xD800) + u"b"},
        {"\xEF\xBF\xBD", std::u16string(1, char16_t(0xDC00))},
        {"\xEF\xBF\xBD" "z", std::u16string(1, char16_t(0xDBFF)) + u"z"},
        {"x\xEF\xBF\xBDy", std::u16string(u"x") + char16_t(0) + u"y"},
    };
    for (const auto &c : cases) EXPECT_EQ(text_of(utf16(e, c.utf16)), c.utf8);
}

TEST_F(JavaText, CutTextAnswersItsWholeLength) {
    jstring s = utf16(e, u"abcdef");
    // Room for three characters and the terminator, so "abcdef" is cut to "abc" while the answer
    // stays 6.
    char buf[4];
    EXPECT_EQ(kvd_java_getstringtext(e, s, buf, sizeof buf), 6);
    EXPECT_STREQ(buf, "abc");
    EXPECT_EQ(kvd_java_getstringtext(e, nullptr, buf, sizeof buf), -1);
    // A null string still leaves the buffer terminated, so callers can read it after -1.
    EXPECT_STREQ(buf, "");
    EXPECT_EQ(kvd_java_newstring(e, nullptr), nullptr);
}

}  // namespace
