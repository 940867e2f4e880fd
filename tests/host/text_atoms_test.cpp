// Words to atoms and back, UTF-8 counting, and the small text helpers.
#include <cmath>
#include <cstring>

#include "file_testutil.h"

using filetest::S;

namespace {

// Every atom readatom finds in text, with the words it copied out.
std::vector<zav_atom> read_all(const std::string &text, std::vector<std::string> *words = nullptr) {
    // A word never grows when it is unquoted, so a scratch buffer as long as the whole text plus
    // the terminator fits the longest one.
    std::vector<zav_atom> out;
    std::vector<char> scratch(text.size() + 1);
    long n = 0;
    zav_atom a;
    // readatom moves n past what it has read, so passing the same n back in continues with the
    // next word; 0 means no atom is left.
    while (readatom(scratch.data(), text.data(), &n, long(text.size()), &a)) {
        out.push_back(a);
        if (words) words->push_back(scratch.data());
    }
    return out;
}

// A word is a number only if its whole text parses as one and fits. Twenty nines exceed the
// int64_t range and become the float 1e20, while 1e999 exceeds a double and stays a symbol. A
// quote or backslash anywhere makes the word a symbol, so "3" in quotes is text.
TEST(Readatom, WordsByTheTextRules) {
    struct Case {
        const char *word;
        long type;
        double value;       // longs and floats
        const char *text;   // symbols
    } cases[] = {
        {"3", A_LONG, 3, nullptr},       {"-1", A_LONG, -1, nullptr},     {"+5", A_LONG, 5, nullptr},
        {"007", A_LONG, 7, nullptr},     {"2.5", A_FLOAT, 2.5, nullptr},  {"1e3", A_FLOAT, 1000, nullptr},
        {"5.", A_FLOAT, 5, nullptr},     {".5", A_FLOAT, 0.5, nullptr},   {"-2.5E-1", A_FLOAT, -0.25, nullptr},
        {"99999999999999999999", A_FLOAT, 1e20, nullptr},
        {"bar", A_SYM, 0, "bar"},        {"1e", A_SYM, 0, "1e"},          {"-", A_SYM, 0, "-"},
        {".", A_SYM, 0, "."},            {"0x10", A_SYM, 0, "0x10"},      {"3abc", A_SYM, 0, "3abc"},
        {"1e999", A_SYM, 0, "1e999"},    {"inf", A_SYM, 0, "inf"},        {"1.2.3", A_SYM, 0, "1.2.3"},
        {"\"a b\"", A_SYM, 0, "a b"},    {"\"3\"", A_SYM, 0, "3"},        {"a\\ b", A_SYM, 0, "a b"},
        {"\\3", A_SYM, 0, "3"},          {"x\"y z\"w", A_SYM, 0, "xy zw"}, {"\"\"", A_SYM, 0, ""},
        {"\"q\\\"q\"", A_SYM, 0, "q\"q"},
    };
    for (const auto &c : cases) {
        std::vector<std::string> words;
        auto atoms = read_all(c.word, &words);
        // Exactly one atom is expected, which shows that quoted or escaped blanks don't split a
        // word, as in x"y z"w giving xy zw.
        ASSERT_EQ(atoms.size(), 1u) << c.word;
        EXPECT_EQ(atoms[0].a_type, c.type) << c.word;
        if (c.type == A_LONG) {
            EXPECT_EQ(atoms[0].a_w.w_long, int64_t(c.value)) << c.word;
        }
        if (c.type == A_FLOAT) {
            EXPECT_DOUBLE_EQ(atoms[0].a_w.w_float, c.value) << c.word;
        }
        if (c.type == A_SYM) {
            EXPECT_EQ(atoms[0].a_w.w_sym, S(c.text)) << c.word;
            // The scratch copy must hold the word with quotes and escapes already removed, the
            // same text as the symbol.
            EXPECT_EQ(words[0], c.text) << c.word;
        }
    }
}

TEST(Readatom, SemicolonsBlanksAndTheEnd) {
    auto atoms = read_all("  a;b ;  \n\t");
    // A semicolon is an atom of its own even when it touches a word, giving a, ;, b and ;. The
    // trailing blanks add nothing.
    ASSERT_EQ(atoms.size(), 4u);
    EXPECT_EQ(atoms[1].a_w.w_sym, S(";"));
    EXPECT_EQ(atoms[3].a_w.w_sym, S(";"));

    // The end bound is honoured: nothing past e is read.
    const char text[] = "12345 tail";
    long n = 0;
    zav_atom a;
    char scratch[16];
    // With the end at 3 the number is cut to 123 although more digits follow; n then stands at the
    // end, so the next call returns 0.
    ASSERT_EQ(readatom(scratch, text, &n, 3, &a), 1);
    EXPECT_EQ(a.a_w.w_long, 123);
    EXPECT_EQ(readatom(scratch, text, &n, 3, &a), 0);
    n = 0;
    EXPECT_EQ(readatom(nullptr, text, &n, 5, &a), 1);  // no scratch wanted
    EXPECT_EQ(readatom(scratch, nullptr, &n, 5, &a), 0);
}

// Writes atoms of several kinds as text and reads them back; type and value must survive, so the
// writer has to mark whatever the reader would take for something else.
TEST(AtomText, RoundTripsThroughTheReader) {
    zav_atom in[9];
    atom_setlong(&in[0], -42);
    atom_setfloat(&in[1], 2.5);
    // Written as "2." because a plain 2 would come back as a long.
    atom_setfloat(&in[2], 2.0);
    atom_setfloat(&in[3], 1e-7);
    atom_setsym(&in[4], S("plain"));
    atom_setsym(&in[5], S("two words"));
    // This symbol looks like a number, so it must be written in quotes to come back as a symbol.
    atom_setsym(&in[6], S("17"));
    atom_setsym(&in[7], S("q\"b\\s;"));
    atom_setsym(&in[8], S(""));
    // A null text pointer asks atom_gettext to allocate the string, which the caller then frees
    // with sysmem_freeptr.
    long size = 0;
    char *text = nullptr;
    ASSERT_EQ(atom_gettext(9, in, &size, &text, ZAV_ATOM_GETTEXT_DEFAULT), 0);
    ASSERT_NE(text, nullptr);
    // The returned size counts the terminating zero.
    EXPECT_EQ(size, long(std::strlen(text) + 1));
    EXPECT_STREQ(text, "-42 2.5 2. 1e-07 plain \"two words\" \"17\" \"q\\\"b\\\\s;\" \"\"");
    auto back = read_all(text);
    sysmem_freeptr(text);
    ASSERT_EQ(back.size(), 9u);
    for (int i = 0; i < 9; ++i) {
        EXPECT_EQ(back[i].a_type, in[i].a_type) << i;
        if (in[i].a_type == A_SYM) {
            // Compares pointers: equal names give the same symbol, so no text comparison is
            // needed.
            EXPECT_EQ(back[i].a_w.w_sym, in[i].a_w.w_sym) << i;
        }
    }
    EXPECT_DOUBLE_EQ(back[3].a_w.w_float, 1e-7);
}

TEST(AtomText, FlagsObjectsAndEmptyAtoms) {
    // Zeroing the array is what makes the last atom an empty one.
    zav_atom in[4] = {};
    atom_setfloat(&in[0], 0.1);
    atom_setsym(&in[1], S("a b"));
    atom_setobj(&in[2], &in[0]);
    // in[3] stays empty and leaves no trace
    long size = 0;
    char *text = nullptr;
    ASSERT_EQ(atom_gettext(4, in, &size, &text,
                           ZAV_ATOM_GETTEXT_NUM_HI_RES | ZAV_ATOM_GETTEXT_SYM_NO_QUOTE), 0);
    // High resolution prints 17 significant digits, which shows that 0.1 has no exact double.
    // Without quotes the symbol a b would read back as two words.
    EXPECT_STREQ(text, "0.10000000000000001 a b <object>");
    sysmem_freeptr(text);

    zav_atom special[3];
    atom_setfloat(&special[0], NAN);
    atom_setfloat(&special[1], -INFINITY);
    // Negative zero keeps its sign in the text.
    atom_setfloat(&special[2], -0.0);
    char buf[64];
    atoms_totext(3, special, buf, sizeof buf);
    EXPECT_STREQ(buf, "nan -inf -0.");

    // Must be null again before the next call, since a non-null pointer is taken as the caller's
    // own buffer and this one has been freed.
    text = nullptr;
    ASSERT_EQ(atom_gettext(0, nullptr, &size, &text, 0), 0);
    EXPECT_STREQ(text, "");
    sysmem_freeptr(text);
    EXPECT_NE(atom_gettext(1, nullptr, &size, &text, 0), 0);
}

TEST(AtomText, CallerBuffersAreCutAtACharacterBoundary) {
    zav_atom in[2];
    atom_setsym(&in[0], S("\xc3\xa9\xc3\xa9"));  // two 2-byte characters
    atom_setlong(&in[1], 12345);
    char buf[4];
    // Three bytes fit beside the terminator, but the third would be the first half of the second
    // character. The cut moves back to 2 bytes, and the return value is the length written.
    EXPECT_EQ(atoms_totext(2, in, buf, sizeof buf), 2);
    EXPECT_STREQ(buf, "\xc3\xa9");
    char big[64];
    // Two 2-byte characters, a blank and five digits make 10, without the terminator.
    EXPECT_EQ(atoms_totext(2, in, big, sizeof big), 10);
    EXPECT_STREQ(big, "\xc3\xa9\xc3\xa9 12345");
    EXPECT_EQ(atoms_totext(2, in, big, 0), 0);

    // A non-null text pointer makes atom_gettext write into that buffer. The size goes in as its
    // capacity, 4, and comes out as the bytes used with the terminator, 3.
    char *text = buf;
    long size = sizeof buf;
    ASSERT_EQ(atom_gettext(2, in, &size, &text, 0), 0);
    EXPECT_EQ(text, buf);
    EXPECT_STREQ(buf, "\xc3\xa9");
    EXPECT_EQ(size, 3);
}

TEST(Utf8, CountAndOffsetWithStrayBytes) {
    struct Case {
        const char *text;
        long chars, bytes;
    } cases[] = {
        {"", 0, 0},
        {"abc", 3, 3},
        {"\xc3\xa9t\xc3\xa9", 3, 5},
        {"\xe2\x82\xac\xf0\x9f\x98\x80", 2, 7},
        {"\x80\xff", 2, 2},           // stray bytes count one each
        {"\xe2\x82", 2, 2},           // a character cut short
        {"\xc3" "A", 2, 2},
    };
    for (const auto &c : cases) {
        // Starts at -1 so that the empty string also proves the byte count is written.
        long bytes = -1;
        EXPECT_EQ(charset_utf8_count(c.text, &bytes), c.chars) << c.text;
        EXPECT_EQ(bytes, c.bytes) << c.text;
    }
    // The literal is split because a hex escape would otherwise take the following b as another
    // digit.
    const char *t = "a\xc3\xa9" "b\xe2\x82\xac";
    long off = -1;
    // Two characters, of 1 and 2 bytes, lie before the third one, hence offset 3. Four characters
    // take 1 + 2 + 1 + 3 = 7 bytes, the end of the text.
    EXPECT_EQ(charset_utf8_offset(t, 2, &off), t + 3);
    EXPECT_EQ(off, 3);
    EXPECT_EQ(charset_utf8_offset(t, 4, &off), t + 7);
    EXPECT_EQ(charset_utf8_offset(t, 99, &off), t + 7);  // clamped to the end
    EXPECT_EQ(charset_utf8_offset(t, -1, &off), t);
    EXPECT_EQ(charset_utf8_count(nullptr, &off), 0);
}

TEST(TextHelpers, SymbolSortArgsOffsetAndSnprintfZero) {
    zav_symbol *syms[] = {S("pear"), nullptr, S("apple"), S("Zed"), S("apple2")};
    // Null entries sort first, then names by character code: capitals come before small letters,
    // and a name before a longer one that begins with it.
    ASSERT_EQ(symbolarray_sort(5, syms), 0);
    EXPECT_EQ(syms[0], nullptr);
    EXPECT_EQ(syms[1], S("Zed"));
    EXPECT_EQ(syms[2], S("apple"));
    EXPECT_EQ(syms[3], S("apple2"));
    EXPECT_EQ(syms[4], S("pear"));
    EXPECT_NE(symbolarray_sort(2, nullptr), 0);

    zav_atom a[4];
    atom_setlong(&a[0], 1);
    atom_setsym(&a[1], S("name"));
    atom_setsym(&a[2], S("@attr"));
    atom_setsym(&a[3], S("@other"));
    // The result is the index of the first symbol that starts with @, or the count when there is
    // none.
    EXPECT_EQ(attr_args_offset(4, a), 2);
    EXPECT_EQ(attr_args_offset(2, a), 2);
    EXPECT_EQ(attr_args_offset(1, a + 2), 0);
    EXPECT_EQ(attr_args_offset(0, nullptr), 0);

    char buf[8];
    // The full text has 9 characters and 7 fit beside the terminator. The result is the number
    // stored, unlike snprintf, which would return 9.
    EXPECT_EQ(snprintf_zero(buf, sizeof buf, "%s-%d", "abcdef", 42), 7);
    EXPECT_STREQ(buf, "abcdef-");
    EXPECT_EQ(snprintf_zero(buf, sizeof buf, "%d", 5), 1);
    EXPECT_STREQ(buf, "5");
    EXPECT_EQ(snprintf_zero(buf, 0, "%d", 5), 0);
}

}  // namespace
