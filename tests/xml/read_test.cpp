// Reading documents: the tree built, the encoding fields, the errors and their messages, and
// hostile input.
#include <string>

#include "kvd_linklist.h"
#include "kvd_memory.h"
#include "support/console.h"
#include "support/scratch.h"
#include "xml/xml_support.h"

namespace {

using namespace xmltest;
using kvdsupport::ConsoleCapture;
using kvdsupport::Scratch;

// The text goes through a real file in the scratch directory, so read_text covers opening and
// decoding as well as parsing. Tests that need only the parser call the buffer function directly.
// The console is captured for the whole life of a test.
class Read : public XmlTest {
  protected:
    kvd_err read_text(const std::string &bytes) {
        scratch.put("in.xml", bytes);
        zav_atom a = Y(scratch.path("in.xml"));
        return kvd_xml_document_read(doc, S("read"), 1, &a);
    }
    void *root() { return R(doc)->firstchild; }
    std::vector<std::string> errors() { return errors_of(console); }
    Scratch scratch{"kvd_xml_read_"};
    ConsoleCapture console;
};

TEST_F(Read, TextCommentsAndCdataBecomeChildrenInOrder) {
    ASSERT_EQ(kvd_xml_document_read_buffer(doc, "<r>one<!--c-->two<![CDATA[<raw>]]>three</r>"), 0);
    std::vector<void *> k = children(root());
    // The comment and the CDATA section each end the run of text before them, which gives five
    // children.
    ASSERT_EQ(k.size(), 5u);
    const char *types[] = {"text", "comment", "text", "cdata", "text"};
    const char *data[] = {"one", "c", "two", "<raw>", "three"};
    for (size_t i = 0; i < k.size(); i++) {
        EXPECT_EQ(R(k[i])->nodetype, S(types[i])) << i;
        EXPECT_EQ(data_of(k[i]), data[i]) << i;
        EXPECT_EQ(R(k[i])->ownerdocument, doc);
    }
    // An empty CDATA section still becomes a node and separates the texts around it, hence three
    // children.
    ASSERT_EQ(kvd_xml_document_read_buffer(doc, "<r>one &amp; <![CDATA[]]>two</r>"), 0);
    EXPECT_EQ(children(root()).size(), 3u);
    // References to characters, in contrast, do not split the text: the ampersand and the letter A
    // join their neighbours in a single node.
    ASSERT_EQ(kvd_xml_document_read_buffer(doc, "<r>one &amp;&#x41; two</r>"), 0);
    ASSERT_EQ(children(root()).size(), 1u);
    EXPECT_EQ(data_of(R(root())->firstchild), "one &A two");
    // After a read the document's cursor is back at the document and the depth at 0, so the next
    // parse starts at the top.
    EXPECT_EQ(doc->currentnode, doc);
    EXPECT_EQ(doc->depth, 0);
}

TEST_F(Read, AttributesHoldTheirTextAndAreSpecified) {
    ASSERT_EQ(kvd_xml_document_read_buffer(doc, "<r dim=\"1 2 3\" b='x&amp;y'/>"), 0);
    void *a = kvd_xml_element_getattributenode(root(), S("dim"));
    ASSERT_NE(a, nullptr);
    // The value is kept as text, although it looks like numbers. The getter below converts it to
    // integers on request.
    EXPECT_EQ(R(a)->valuekind, KVD_XML_VALUE_TEXT);
    EXPECT_EQ(static_cast<kvd_xml_attribute *>(a)->specified, 1);
    int64_t v[3] = {};
    EXPECT_EQ(kvd_xml_element_getattribute_long_array(root(), S("dim"), 3, v), 3);
    EXPECT_EQ(v[2], 3);
    EXPECT_EQ(kvd_xml_element_getattribute_sym(root(), S("b")), S("x&y"));
}

TEST_F(Read, TheDeclarationSetsTheEncoding) {
    // The bytes E9 and E0 are single characters in iso-8859-1. Names and text are stored as UTF-8,
    // so they come back as the pairs C3 A9 and C3 A0.
    ASSERT_EQ(read_text("<?xml version=\"1.0\" encoding=\"iso-8859-1\"?><caf\xE9>\xE0 la</caf\xE9>"), 0);
    EXPECT_EQ(R(root())->nodename, S("caf\xC3\xA9"));
    EXPECT_EQ(data_of(R(root())->firstchild), "\xC3\xA0 la");
    EXPECT_EQ(doc->encoding, S("iso-8859-1"));
    EXPECT_EQ(doc->encodingknown, 1);
    ASSERT_EQ(read_text("<a/>"), 0);  // no declaration: the fields stay
    EXPECT_EQ(doc->encoding, S("iso-8859-1"));
    ASSERT_EQ(read_text("<?xml version=\"1.0\" encoding=\"UTF-8\"?><a/>"), 0);
    // A declared UTF-8 leaves encodingknown at 0, unlike iso-8859-1 above, and the name is stored
    // in lower case.
    EXPECT_EQ(doc->encodingknown, 0);
    EXPECT_EQ(doc->encoding, S("utf-8"));
    EXPECT_EQ(doc->filename, S("in.xml"));
    EXPECT_EQ(doc->path, scratch.id());
}

TEST_F(Read, AParseErrorPostsTheOffsetAndTheRestOfItsLine) {
    // The first line takes 4 bytes and the second 5, so the third starts at offset 9. Its start
    // tag takes 3 bytes and the opening of the end tag 2 more, which puts the mismatched name at
    // 14. The second message quotes the line from there on.
    EXPECT_EQ(read_text("<a>\n<b/>\n<c></d> tail\n</a>\n"), KVD_ERR_GENERIC);
    EXPECT_EQ(errors(), (std::vector<std::string>{
                            "kvd_xml_document: error reading file at byte offset 14 / mismatched tag",
                            "line (3): d> tail"}));
    // The nodes built before the error stay.
    ASSERT_NE(root(), nullptr);
    EXPECT_EQ(children(root()).size(), 4u);  // text, b, text, c
    // The failed parse stopped inside an element, yet the cursor must be back at the document.
    EXPECT_EQ(doc->currentnode, doc);
}

TEST_F(Read, BadInputAnswersErrorWithThePartsMessages) {
    struct Case {
        const char *what;
        std::string text;
        std::string first;
    };
    // The offset points at the first byte that cannot be accepted, or at the end of the input when
    // more was expected: 6 for the truncated text, 5 for the unquoted value, 4 for a second root.
    // The text with a NUL is given an explicit length, as it would otherwise end at the NUL.
    const Case cases[] = {
        {"empty", "", "kvd_xml_document: error reading file at byte offset 0 / no element found"},
        {"truncated", "<a><b>", "kvd_xml_document: error reading file at byte offset 6 / no element found"},
        {"malformed", "<a b=1/>", "kvd_xml_document: error reading file at byte offset 5 / not well-formed (invalid token)"},
        {"after a NUL", std::string("<a/>\0<", 6), "kvd_xml_document: error reading file at byte offset 4 / not well-formed (invalid token)"},
        {"two roots", "<a/><b/>", "kvd_xml_document: error reading file at byte offset 4 / junk after document element"},
    };
    for (const Case &c : cases) {
        console.clear();
        EXPECT_EQ(read_text(c.text), KVD_ERR_GENERIC) << c.what;
        std::vector<std::string> e = errors();
        ASSERT_EQ(e.size(), 2u) << c.what;
        EXPECT_EQ(e[0], c.first) << c.what;
        EXPECT_EQ(e[1].rfind("line (1): ", 0), 0u) << c.what;
    }
    console.clear();
    zav_atom missing = Y(scratch.path("missing.xml"));
    EXPECT_EQ(kvd_xml_document_read(doc, S("read"), 1, &missing), KVD_ERR_GENERIC);
    // With no scripted answer left, the file dialog opened by a read without arguments counts as
    // cancelled.
    zav_dialog_script_clear();
    EXPECT_EQ(kvd_xml_document_read(doc, S("read"), 0, nullptr), KVD_ERR_GENERIC);  // cancelled
    // The name has 2101 characters, too long for a path. Like the missing file and the cancelled
    // dialog it gives an error code, but none of the three posts a parse message.
    zav_atom longname = Y("/" + std::string(2100, 'n'));
    EXPECT_EQ(kvd_xml_document_read(doc, S("read"), 1, &longname), KVD_ERR_GENERIC);
    EXPECT_TRUE(errors().empty());
    EXPECT_EQ(kvd_xml_document_read_buffer(doc, nullptr), KVD_ERR_GENERIC);
}

TEST_F(Read, TheOpenDialogChoosesTheFile) {
    scratch.put("chosen.xml", "<chosen/>");
    // The answer for the dialog must be queued before the message is sent, because a read without
    // arguments asks for its file at once.
    zav_dialog_script_next(0, scratch.path("chosen.xml").c_str(), 0, 0);
    EXPECT_EQ(kvd_object_method_typed(doc, S("read"), 0, nullptr, nullptr), 0);
    ASSERT_NE(root(), nullptr);
    EXPECT_EQ(R(root())->nodename, S("chosen"));
}

TEST_F(Read, Utf16WithAndWithoutByteOrderMark) {
    // Each ASCII character becomes two bytes, the zero byte first for big endian and last for
    // little endian. Strings that contain a zero byte are built with an explicit length.
    auto utf16 = [](const std::string &ascii, bool big, bool bom) {
        std::string out;
        if (bom) out += big ? "\xFE\xFF" : "\xFF\xFE";
        for (char c : ascii) {
            if (c == '\x01') {  // stands for U+00E9
                out += big ? std::string("\0\xE9", 2) : std::string("\xE9\0", 2);
                continue;
            }
            out += big ? std::string(1, '\0') + c : std::string(1, c) + '\0';
        }
        return out;
    };
    for (bool big : {true, false}) {
        for (bool bom : {true, false}) {
            // Without a byte-order mark, the declaration at the start is what lets the parser
            // recognise the encoding and its byte order.
            const std::string decl = bom ? "" : "<?xml version=\"1.0\" encoding=\"UTF-16\"?>";
            ASSERT_EQ(read_text(utf16(decl + "<r>caf\x01\r\nx</r>", big, bom)), 0) << big << bom;
            // The carriage return and line feed arrive as a single line feed, as XML prescribes.
            EXPECT_EQ(data_of(R(root())->firstchild), "caf\xC3\xA9\nx") << big << bom;
        }
    }
}

TEST_F(Read, NestingStopsPast1024Levels) {
    auto nested = [](int n) {
        std::string s;
        for (int i = 0; i < n; i++) s += "<e>";
        for (int i = 0; i < n; i++) s += "</e>";
        return s;
    };
    EXPECT_EQ(kvd_xml_document_read_buffer(doc, nested(1024).c_str()), 0);
    EXPECT_TRUE(errors().empty());
    // A start tag takes 3 bytes, so 1024 of them end at offset 3072 and the one too many ends at
    // 3075, the offset reported below.
    EXPECT_EQ(kvd_xml_document_read_buffer(doc, nested(1025).c_str()), KVD_ERR_GENERIC);
    std::vector<std::string> e = errors();
    ASSERT_EQ(e.size(), 2u);
    EXPECT_EQ(e[0], "kvd_xml_document: error reading file at byte offset 3075 / parsing aborted");
}

TEST_F(Read, AFailedBufferPostsItsMessage) {
    scratch.put("in.xml", "<a/>");
    zav_atom a = Y(scratch.path("in.xml"));
    // The file and its atom are prepared first, so that the failing allocation falls inside the
    // read. It is switched off again before the checks, which allocate memory themselves.
    zav_test_fail_allocation(1);
    EXPECT_EQ(kvd_xml_document_read(doc, S("read"), 1, &a), KVD_ERR_GENERIC);
    zav_test_fail_allocation(0);
    EXPECT_EQ(errors(), std::vector<std::string>{"kvd_xml_document: could not allocate buffer for reading file"});
}

TEST_F(Read, EntitiesAreNeverExpandedFromOutsideOrWithoutBound) {
    // This builds nested entities in two passes: the first writes placeholders, the second
    // replaces each with ten references to the level below. Fully expanded, l9 would be a thousand
    // million copies of "ha", so a reader that expands it would run out of time or memory.
    std::string laughs = "<!DOCTYPE r [<!ENTITY l0 \"ha\">";
    for (int i = 1; i < 10; i++)
        laughs += "<!ENTITY l" + std::to_string(i) + " \"" + std::string(10, '&') + "\">";
    // Each level names the one below ten times.
    for (int i = 1; i < 10; i++) {
        const std::string ref = "&l" + std::to_string(i - 1) + ";";
        std::string body;
        for (int k = 0; k < 10; k++) body += ref;
        const std::string from = "<!ENTITY l" + std::to_string(i) + " \"" + std::string(10, '&') + "\">";
        laughs.replace(laughs.find(from), from.size(), "<!ENTITY l" + std::to_string(i) + " \"" + body + "\">");
    }
    laughs += "]>";
    EXPECT_EQ(kvd_xml_document_read_buffer(doc, (laughs + "<r>&l9;</r>").c_str()), 0);
    EXPECT_EQ(R(root())->firstchild, nullptr);  // the reference is dropped
    // The same reference inside an attribute value makes the read fail, whereas in content it was
    // only dropped.
    EXPECT_EQ(kvd_xml_document_read_buffer(doc, (laughs + "<r a=\"&l9;\"/>").c_str()), KVD_ERR_GENERIC);

    // The file exists and is readable, so the missing text shows that the reader did not fetch it,
    // and not that it could not.
    scratch.put("secret.txt", "SECRET");
    const std::string ext = "<!DOCTYPE r [<!ENTITY e SYSTEM \"" + scratch.path("secret.txt") + "\">]><r>&e;</r>";
    EXPECT_EQ(kvd_xml_document_read_buffer(doc, ext.c_str()), 0);
    EXPECT_EQ(R(root())->firstchild, nullptr);
}

TEST_F(Read, LongTextReachesItsNodeWhole) {
    const std::string text(100000, 'x'), more(70000, 'y');
    ASSERT_EQ(read_text("<r>" + text + "</r>"), 0);
    ASSERT_EQ(children(root()).size(), 1u);
    EXPECT_EQ(data_of(R(root())->firstchild), text);
    // Long runs in each place a run of text can go, also while every block is registered.
    const struct {
        std::string xml;
        std::vector<std::string> data;
    } cases[] = {
        {"<r>a<!--c-->" + text + "<e/>" + more + "</r>", {"a", "c", text, "", more}},
        {"<r><![CDATA[" + text + "]]>" + more + "</r>", {text, more}},
        {"<r>" + text + "&amp;" + more + "</r>", {text + "&" + more}},
    };
    // The cases run once with block registration off and once with it on. The empty string among
    // the expected data stands for the element, which has no text of its own.
    for (long registry : {0, 1}) {
        _kvd_memreg = registry;
        for (const auto &c : cases) {
            ASSERT_EQ(kvd_xml_document_read_buffer(doc, c.xml.c_str()), 0);
            std::vector<std::string> got;
            for (void *n : children(root())) got.push_back(data_of(n));
            EXPECT_EQ(got, c.data) << registry;
        }
        // The nodes are removed while registration is still on, so that blocks allocated under it
        // are also freed under it.
        kvd_xml_node_removeallchildren(doc);
        _kvd_memreg = 0;
    }
    EXPECT_TRUE(console.lines().empty());
}

TEST_F(Read, ReadingAgainReplacesTheTree) {
    ASSERT_EQ(kvd_xml_document_read_buffer(doc, "<first><x/></first>"), 0);
    FreeCounter fc;
    // The address is kept only to ask the counter about it. Once the second read has replaced the
    // tree it must not be dereferenced.
    void *first = root();
    fc.watch(first);
    ASSERT_EQ(read_text("<second/>"), 0);
    EXPECT_EQ(fc.frees(first), 1);
    EXPECT_EQ(children(doc).size(), 1u);
    EXPECT_EQ(R(root())->nodename, S("second"));
    // process_buffer keeps what the document holds.
    ASSERT_EQ(kvd_xml_document_process_buffer(doc, "<third/>"), 0);
    EXPECT_EQ(children(doc).size(), 2u);
}

}  // namespace

namespace {

using namespace xmltest;

// Wherever memory runs out, the read ends with a sound tree: links agree, nothing climbs past
// the node it closes, and the document frees cleanly.
void expect_sound(void *n) {
    void *prev = nullptr;
    for (void *c = R(n)->firstchild; c; c = R(c)->nextsibling) {
        EXPECT_EQ(R(c)->parentnode, n);
        EXPECT_EQ(R(c)->previoussibling, prev);
        expect_sound(c);
        prev = c;
    }
    EXPECT_EQ(R(n)->lastchild, prev);
}

TEST_F(XmlTest, ReadingWhenMemoryRunsOutLeavesASoundTree) {
    kvdsupport::ConsoleCapture console;
    // The loop makes a later allocation fail each time and so moves the failure through the whole
    // read. Success is accepted too, since a large n may lie beyond the last allocation. The
    // document is not renewed, so each read also has to cope with the tree left by the one before.
    for (long n = 1; n < 60; n++) {
        zav_test_fail_allocation(n);
        const kvd_err e = kvd_xml_document_read_buffer(doc, "<a k=\"1\"><b>t<![CDATA[x]]><!--c--></b><c/>u</a>");
        zav_test_fail_allocation(0);
        EXPECT_TRUE(e == 0 || e == KVD_ERR_GENERIC) << n;
        EXPECT_EQ(doc->currentnode, doc) << n;
        EXPECT_EQ(doc->depth, 0) << n;
        expect_sound(doc);
    }
}

}  // namespace
