// Writing documents: the exact text, the encodings and the characters they lack, keeping the old
// file when a write fails, buffers, and printing.
#include <signal.h>
#include <sys/resource.h>

#include <filesystem>
#include <random>
#include <string>

#include "support/console.h"
#include "support/scratch.h"
#include "xml/xml_support.h"

namespace {

using namespace xmltest;
using kvdsupport::ConsoleCapture;
using kvdsupport::Scratch;

// A buffer object: "append" adds its NUL-terminated text.
struct Buffer {
    // The header comes first so that the one pointer from object_alloc serves both as an object
    // and as a Buffer.
    zav_object ob;
    // Borrowed from the caller, not owned: the string must outlive the object.
    std::string *text;
    long appends;
};
void *buffer_append(Buffer *b, const char *text) {
    *b->text += text;
    b->appends++;
    return nullptr;
}
// The static local runs the lambda on the first call only, so the class is made and registered
// once and later calls return the same pointer.
zav_class *buffer_class() {
    static zav_class *c = [] {
        zav_class *k = class_new("xmltest_buffer", nullptr, nullptr, long(sizeof(Buffer)), nullptr, 0);
        class_addmethod(k, ZAV_METHOD(buffer_append), "append", A_CANT, 0);
        class_register(gensym("nobox"), k);
        return k;
    }();
    return c;
}

class Write : public XmlTest {
  protected:
    // Writes the document into the scratch folder and returns the file's bytes. The write also
    // returns 0 when the file cannot be opened, so it is the comparison of the returned text that
    // proves a test's point, not the check for 0.
    std::string written(const char *name = "out.xml") {
        zav_atom a = Y(scratch.path(name));
        EXPECT_EQ(kvd_xml_document_write(doc, S("write"), 1, &a), 0);
        return scratch.get(name);
    }
    // Collects what the writer sends to a Buffer object. The object points at the local string, so
    // it is freed before the function returns; appends, if given, receives the number of messages.
    std::string buffered(long *appends = nullptr) {
        std::string text;
        Buffer *b = static_cast<Buffer *>(object_alloc(buffer_class()));
        b->text = &text;
        b->appends = 0;
        kvd_xml_document_write_buffer(doc, b);
        if (appends) *appends = b->appends;
        object_free(b);
        return text;
    }
    void *attr_el(void *parent, const char *name, const char *attr, const char *value) {
        void *e = child(parent, name);
        zav_atom v = Y(value);
        kvd_xml_element_setattribute(e, S(attr), 1, &v);
        return e;
    }
    std::vector<std::string> errors() { return errors_of(console); }
    Scratch scratch{"kvd_xml_write_"};
    ConsoleCapture console;
};

// The line breaks and blanks around the text give way to the writer's own indentation, and the
// MacRoman byte 0x8E comes out as 0xE9. The apostrophe stays as it is, because values are written
// between double quotes.
TEST_F(Write, Iso88591DocumentIsWrittenExactly) {
    kvd_xml_document_createheader(doc, S("iso-8859-1"));
    void *a = attr_el(doc, "a", "b", "\"&<'");
    void *t = text("\n  caf\x8E\n\t");
    kvd_xml_node_appendchild(a, t);
    kvd_xml_node_appendchild(a, kvd_xml_document_createcomment(doc, "c"));
    child(a, "e");
    EXPECT_EQ(written(), "<?xml version=\"1.0\" encoding=\"iso-8859-1\" standalone=\"yes\"?>\n\n"
                         "<a b=\"&quot;&amp;&lt;'\">\n\tcaf\xE9\n\t<!--c-->\n\t<e />\n</a>\n");
    EXPECT_EQ(doc->filename, S(scratch.path("out.xml").c_str()));
    EXPECT_TRUE(errors().empty());
}

// 15, 16 and 17 attributes lie just below, at and just above one batch; 40 needs three batches (16
// + 16 + 8), so a middle batch is covered too.
TEST_F(Write, EveryAttributeIsWrittenInListOrder) {
    // The writer takes up to 16 attributes from the list at once.
    for (int count : {15, 16, 17, 40}) {
        // Each round starts from an empty document, or the elements of earlier rounds would be
        // written as well.
        kvd_xml_node_removeallchildren(doc);
        void *m = child(doc, "m");
        std::string want = "<m";
        for (int i = 0; i < count; i++) {
            const std::string name = "a" + std::to_string(i);
            zav_atom v = L(i);
            kvd_xml_element_setattribute(m, S(name.c_str()), 1, &v);
            want += " " + name + "=\"" + std::to_string(i) + "\"";
        }
        EXPECT_EQ(written(), want + " />\n") << count;
    }
}

TEST_F(Write, TextLinesAreIndentedAndEscaped) {
    void *r = child(doc, "r");
    kvd_xml_node_appendchild(r, text("\n  abc\n\t"));
    // The CR LF pair ends up as one line break, the three blanks before "second" are replaced by
    // the tab, the two after it stay, and the empty line at the end disappears.
    kvd_xml_node_appendchild(r, text("x < y && z > 1\r\n   second  \n\n"));
    EXPECT_EQ(written(), "<r>\n\tabc\n\tx &lt; y &amp;&amp; z &gt; 1\n\tsecond  \n</r>\n");
}

// XML allows neither "]]>" inside a CDATA section nor "--" inside a comment, nor a comment ending
// in "-". The section is therefore split between "]]" and ">", and blanks are put after the
// hyphens; the comment's text does change.
TEST_F(Write, CdataAndCommentsReadBackAsWritten) {
    void *r = child(doc, "r");
    kvd_xml_node_appendchild(r, kvd_xml_document_createcdatasection(doc, "a]]>b"));
    kvd_xml_node_appendchild(r, kvd_xml_document_createcomment(doc, "x--y-"));
    const std::string text = written();
    EXPECT_EQ(text, "<r>\n\t<![CDATA[a]]]]><![CDATA[>b]]>\n\t<!--x- -y- -->\n</r>\n");
    kvd_xml_document *back = kvd_xml_document_new(nullptr, 0, nullptr);
    // Parsing the output again shows that the altered section and comment are well formed.
    ASSERT_EQ(kvd_xml_document_read_buffer(back, text.c_str()), 0);
    kvd_object_free(back);
}

// Each place has its own substitute for U+2022 (8226): a reference in values, text and comments,
// "_" in names, which cannot hold references, and in CDATA, where a reference would be plain text,
// the section is closed before it and reopened after.
TEST_F(Write, CharactersTheEncodingLacksAreReferenced) {
    kvd_xml_document_createheader(doc, S("us-ascii"));
    void *r = attr_el(doc, "r\xE2\x80\xA2", "k", "v\xE2\x80\xA2");
    kvd_xml_node_appendchild(r, text("dot \xE2\x80\xA2 caf\xC3\xA9"));
    // The literal is split because "b" is a hex digit and would otherwise be taken into the \xA2
    // escape.
    kvd_xml_node_appendchild(r, kvd_xml_document_createcdatasection(doc, "a\xE2\x80\xA2" "b"));
    kvd_xml_node_appendchild(r, kvd_xml_document_createcomment(doc, "\xE2\x80\xA2"));
    EXPECT_EQ(written(), "<?xml version=\"1.0\" encoding=\"us-ascii\" standalone=\"yes\"?>\n\n"
                         "<r_ k=\"v&#8226;\">\n\tdot &#8226; caf&#233;\n"
                         "\t<![CDATA[a]]>&#8226;<![CDATA[b]]>\n\t<!--&#8226;-->\n</r_>\n");
    EXPECT_EQ(errors(), std::vector<std::string>{"kvd.charset: error -1 converting character encodings"});
}

TEST_F(Write, Utf8KeepsItsCharactersAndReadsOlderBytesAsMacRoman) {
    // Well-formed characters of 2, 3 and 4 bytes stay as they are; a byte that begins no
    // character (0x8E, and 0xC3 cut off at the end) is MacRoman text: \xE9 and \u221A.
    kvd_xml_document_createheader(doc, S("utf-8"));
    const char *mixed = "a\xC3\xA9" "b\x8E" "c\xF0\x9F\x98\x80\xE2\x80\xA2\xC3";
    void *r = attr_el(doc, "r", "k", mixed);
    // The same bytes with "<" and "&" around them, so that a value that needs escaping is checked
    // beside one that does not.
    zav_atom escaped = Y((std::string("<") + mixed + "&").c_str());
    kvd_xml_element_setattribute(r, S("e"), 1, &escaped);
    kvd_xml_node_appendchild(r, text(mixed));
    const std::string want = "a\xC3\xA9" "b\xC3\xA9" "c\xF0\x9F\x98\x80\xE2\x80\xA2\xE2\x88\x9A";
    EXPECT_EQ(written(), "<?xml version=\"1.0\" encoding=\"utf-8\" standalone=\"yes\"?>\n\n"
                         "<r k=\"" + want + "\" e=\"&lt;" + want + "&amp;\">\n\t" + want + "\n</r>\n");
}

TEST_F(Write, AttributeValuesConvertAsTextDoes) {
    // Values are looked at apart from text; both give the same bytes. Byte strings near the
    // edges of UTF-8 (overlong, surrogate, past U+10FFFF, cut short) and random ones.
    std::vector<std::string> values = {
        "\xC3\xA9", "\xE0\xA0\x80", "\xE0\x9F\xBF", "\xED\x9F\xBF", "\xED\xA0\x80", "\xF0\x90\x80\x80",
        "\xF0\x8F\xBF\xBF", "\xF4\x8F\xBF\xBF", "\xF4\x90\x80\x80", "\xC0\xAF", "\xC1\xBF", "\xF5\x80\x80\x80",
        "\xC3", "\xE2\x82", "\x80", "a&b<c>d\xC3\xA9"};
    const unsigned char pool[] = {'a', '&', '<', '>', 0x80, 0x8F, 0x90, 0x9F, 0xA0, 0xBF, 0xC0,
                                  0xC2, 0xDF, 0xE0, 0xE1, 0xED, 0xEF, 0xF0, 0xF1, 0xF4, 0xF5};
    // The fixed seed gives the same 400 strings, 1 to 12 bytes long, on every run, so a failure
    // can be repeated.
    std::mt19937 rng(11);
    for (int i = 0; i < 400; i++) {
        std::string v(1 + rng() % 12, 'a');
        for (char &c : v) c = char(pool[rng() % sizeof pool]);
        values.push_back(v);
    }
    for (const char *enc : {"utf-8", "iso-8859-1"}) {
        kvd_xml_document_createheader(doc, S(enc));
        for (const std::string &v : values) {
            kvd_xml_node_removeallchildren(doc);
            void *r = attr_el(doc, "r", "k", v.c_str());
            kvd_xml_node_appendchild(r, text(("x" + v).c_str()));
            const std::string out = written();
            // a is the start of the value and b its closing quote. The four characters from b are
            // the quote, ">", the line break and the tab, so t is the "x" put before the text, and
            // the comparison starts at t + 1.
            const size_t a = out.find("<r k=\"") + 6, b = out.find("\">\n\t", a), t = b + 4;
            ASSERT_NE(b, std::string::npos) << enc;
            EXPECT_EQ(out.substr(a, b - a), out.substr(t + 1, out.find("\n", t) - t - 1)) << enc << " " << v;
        }
    }
}

TEST_F(Write, EveryEncodingReadsBackTheSameTree) {
    void *r = attr_el(doc, "r", "k", "gr\xC3\xBC\xC3\x9F" "e \xE2\x80\xA2");
    kvd_xml_node_appendchild(r, text("caf\xC3\xA9 & co"));
    kvd_xml_node_appendchild(r, kvd_xml_document_createcdatasection(doc, "\xC3\xA9]]>"));
    for (const char *enc : {"utf-8", "utf-16", "iso-8859-1", "us-ascii"}) {
        kvd_xml_document_createheader(doc, S(enc));
        const std::string text = written();
        if (std::string(enc) == "utf-16") {
            // The byte order mark FE FF announces big-endian units, so "<" follows as 00 3C. The
            // length is passed because the literal contains a zero byte.
            EXPECT_EQ(text.substr(0, 4), std::string("\xFE\xFF\0<", 4));
        }
        kvd_xml_document *back = kvd_xml_document_new(nullptr, 0, nullptr);
        zav_atom a = Y(scratch.path("out.xml"));
        ASSERT_EQ(kvd_xml_document_read(back, S("read"), 1, &a), 0) << enc;
        EXPECT_EQ(back->encoding, S(enc));
        void *br = R(back)->firstchild;
        // The symbol getter yields only the first word of the value; the whole value, with the
        // blank and the bullet, is read below as a string that the caller must free.
        EXPECT_EQ(kvd_xml_element_getattribute_sym(br, S("k")), S("gr\xC3\xBC\xC3\x9F" "e")) << enc;
        long len = 0;
        char *v = nullptr;
        kvd_xml_node_getnodevalueasstring(kvd_xml_element_getattributenode(br, S("k")), &len, &v);
        EXPECT_STREQ(v, "gr\xC3\xBC\xC3\x9F" "e \xE2\x80\xA2") << enc;
        sysmem_freeptr(v);
        // Text and CDATA merged, without the line breaks and indentation the writer added.
        std::string merged;
        // The "]]>" splits the section, and us-ascii also moves the accented letter out of it, so
        // the number of nodes depends on the encoding and only the joined text can be compared.
        // The source text has no tabs or line breaks, so the filter drops nothing of it.
        for (void *n = R(br)->firstchild; n; n = R(n)->nextsibling)
            for (char ch : data_of(n))
                if (ch != '\n' && ch != '\t') merged += ch;
        EXPECT_EQ(merged, "caf\xC3\xA9 & co\xC3\xA9]]>") << enc;
        kvd_object_free(back);
    }
}

TEST_F(Write, ANewWriteLeavesNoTailAndAFailedOneKeepsTheOldFile) {
    // The old file is far longer than the 10 bytes of the new text, so any part left over would
    // show.
    scratch.put("out.xml", std::string(5000, 'o'));
    child(doc, "short");
    EXPECT_EQ(written(), "<short />\n");

    // A file-size limit makes the next write fail part way.
    const std::string before = scratch.get("out.xml");
    void *r = child(doc, "big");
    kvd_xml_node_appendchild(r, text(std::string(20000, 'b').c_str()));
    struct rlimit old;
    getrlimit(RLIMIT_FSIZE, &old);
    struct rlimit small = old;
    // Only the soft limit is lowered, so the process may raise it again afterwards. The 20000
    // characters of text cannot fit in 4096 bytes.
    small.rlim_cur = 4096;
    // By default SIGXFSZ ends the process; when it is ignored, the write call fails instead. It
    // must be ignored before the limit is set and restored after the limit is lifted.
    void (*prev)(int) = signal(SIGXFSZ, SIG_IGN);
    setrlimit(RLIMIT_FSIZE, &small);
    zav_atom a = Y(scratch.path("out.xml"));
    kvd_xml_document_write(doc, S("write"), 1, &a);
    setrlimit(RLIMIT_FSIZE, &old);
    signal(SIGXFSZ, prev);
    EXPECT_EQ(scratch.get("out.xml"), before);
    EXPECT_EQ(errors(), std::vector<std::string>{"kvd_xml_document_write: could not write file " + scratch.path("out.xml")});
    long files = 0;
    for (auto &e : std::filesystem::directory_iterator(scratch.dir())) files += e.is_regular_file();
    EXPECT_EQ(files, 1);  // no temporary left
}

TEST_F(Write, DialogsAndNamesThatCannotBeUsed) {
    child(doc, "a");
    // With no scripted answer the save dialog counts as cancelled: the write still returns 0 and
    // creates nothing.
    zav_dialog_script_clear();
    EXPECT_EQ(kvd_xml_document_write(doc, S("write"), 0, nullptr), 0);  // cancelled
    zav_dialog_record rec;
    zav_dialog_last(&rec);
    EXPECT_EQ(rec.kind, ZAV_DIALOG_SAVE);
    EXPECT_STREQ(rec.name, "untitled.xml");
    EXPECT_TRUE(std::filesystem::is_empty(scratch.dir()));

    zav_dialog_script_next(0, scratch.path("chosen.xml").c_str(), 0, 0);
    EXPECT_EQ(kvd_object_method_typed(doc, S("write"), 0, nullptr, nullptr), 0);
    EXPECT_EQ(scratch.get("chosen.xml"), "<a />\n");

    // A name of 2100 characters is beyond what file systems accept, and it also makes the message
    // longer than the console keeps.
    const std::string longname = scratch.dir() + "/" + std::string(2100, 'n');
    zav_atom a = Y(longname);
    EXPECT_EQ(kvd_xml_document_write(doc, S("write"), 1, &a), 0);
    zav_atom folder = Y(scratch.dir());
    EXPECT_EQ(kvd_xml_document_write(doc, S("write"), 1, &folder), 0);
    const std::vector<std::string> e = errors();
    ASSERT_EQ(e.size(), 2u);
    // The console keeps 2047 characters of a message.
    EXPECT_EQ(e[0], ("kvd_xml_document_write: could not open file " + longname).substr(0, 2047));
    EXPECT_EQ(e[1], "kvd_xml_document_write: could not open file " + scratch.dir());
}

TEST_F(Write, BuffersReceiveTheSameText) {
    kvd_xml_document_createheader(doc, S("iso-8859-1"));
    void *r = attr_el(doc, "r", "k", "v");
    kvd_xml_node_appendchild(r, text("caf\xC3\xA9"));
    long appends = 0;
    EXPECT_EQ(buffered(&appends), written());
    // The text arrives in several pieces, so a receiver has to add each one to what it holds.
    EXPECT_GT(appends, 1);
    // UTF-16 text has zero bytes, which a NUL-terminated append cannot carry, so not even one
    // append is sent.
    kvd_xml_document_createheader(doc, S("utf-16"));
    EXPECT_EQ(buffered(&appends), "");
    EXPECT_EQ(appends, 0);
    EXPECT_EQ(kvd_xml_document_write_buffer(doc, nullptr), KVD_ERR_GENERIC);
}

TEST_F(Write, PrintPostsOneLinePerNode) {
    void *a = attr_el(doc, "a", "k", "1 2");
    kvd_xml_node_appendchild(a, text("hidden"));
    child(a, "e");
    kvd_xml_document_print(doc);
    // Printing is an outline: four blanks per level, attributes shown, and a text node as its name
    // without its content.
    EXPECT_EQ(console.texts(), (std::vector<std::string>{"<a k=\"1 2\">", "    <text />", "    <e />", "</a>"}));
    console.clear();
    attr_el(doc, std::string(2000, 'x').c_str(), "k", "v");
    kvd_object_method(doc, S("print"));
    // The four lines from before and one for the new element, which is cut to 1023 characters.
    ASSERT_EQ(console.texts().size(), 5u);
    EXPECT_EQ(console.texts().back().size(), 1023u);
}

TEST_F(Write, NodesWriteAtTheirDepthAndPiecesReportTheirLength) {
    void *r = child(doc, "r");
    child(r, "s");
    zav_filehandle fh = nullptr;
    ASSERT_EQ(path_createsysfile(scratch.path("n.xml").c_str(), 0, 0, &fh), 0);
    // The last argument is the starting depth: 1 puts one tab before r and two before s.
    EXPECT_EQ(kvd_xml_node_write(r, fh, 1), 0);
    long len = 5;
    // len counts bytes, not characters: the four letters take 5 bytes in UTF-8, and it reports
    // what was written.
    EXPECT_EQ(kvd_xml_node_encode_and_write(r, fh, &len, "caf\xC3\xA9"), 0);
    EXPECT_EQ(len, 5);
    sysfile_close(fh);
    EXPECT_EQ(scratch.get("n.xml"), "\t<r>\n\t\t<s />\n\t</r>\ncaf\xC3\xA9");
    long n = 4;
    char *e = kvd_xml_convert_entities("a\"<b", &n);
    EXPECT_STREQ(e, "a&quot;&lt;b");
    // 1 + 6 + 4 + 1: the quote grows to six characters and "<" to four. The caller frees the
    // result.
    EXPECT_EQ(n, 12);
    sysmem_freeptr(e);
    n = 3;
    // Null means that nothing needed escaping: the count is untouched and the caller goes on with
    // its own text.
    EXPECT_EQ(kvd_xml_convert_entities("abc", &n), nullptr);
    EXPECT_EQ(n, 3);
}

// Past the reading limit: trees built by code may be deeper (the indentation grows with the depth,
// so the text grows with its square).
TEST_F(Write, DeepTreesWriteWithoutRecursion) {
    void *n = el("leaf");
    // Built from the leaf outwards, so each append hangs a finished tree under a new parent. With
    // 5000 levels the opening and closing tags and the leaf take 25,000,000 tabs in all.
    for (int i = 0; i < 5000; i++) {
        void *parent = el("e");
        ASSERT_EQ(kvd_xml_node_appendchild(parent, n), 0);
        n = parent;
    }
    ASSERT_EQ(kvd_xml_node_appendchild(doc, n), 0);
    const std::string text = written();
    EXPECT_EQ(text.substr(text.size() - 5), "</e>\n");
}

}  // namespace
