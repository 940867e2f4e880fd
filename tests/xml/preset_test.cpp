// Attribute presets: the exported file exactly, importing it back, and attribute listing.
#include <cstddef>

#include "kvd_attr.h"
#include "kvd_matrix.h"
#include "support/console.h"
#include "support/matrices.h"
#include "support/scratch.h"
#include "xml/xml_support.h"

namespace {

using namespace xmltest;
using kvdsupport::ConsoleCapture;
using kvdsupport::Scratch;

// The attributes below reach these fields by their offsets. The count in front of b tells how many
// of its 8 entries are in use.
struct Probe {
    kvd_object_header ob;
    double a;
    int64_t bcount;
    int64_t b[8];
    int64_t c, d, h;
};

void *g_probe_class;

void *probe_new(zav_symbol *, long, zav_atom *) { return kvd_object_alloc(g_probe_class); }

// The class is built and registered once, and later calls return the stored pointer. The pointer
// is also what probe_new allocates from, so no probe can be created before this has run.
void *probe_class() {
    if (g_probe_class) return g_probe_class;
    void *c = kvd_class_new("kvd_test_probe", KVD_METHOD(probe_new), nullptr, long(sizeof(Probe)), A_GIMME, 0);
    kvd_class_addattr(c, kvd_attr_offset_new("a", S("float64"), 0, nullptr, nullptr, offsetof(Probe, a)));
    kvd_class_addattr(c, kvd_attr_offset_array_new("b", S("long"), 8, 0, nullptr, nullptr, offsetof(Probe, bcount),
                                                   offsetof(Probe, b)));
    // The flag word decides what a preset covers. Of the five attributes a, b and d are exported,
    // while c with 0x200 and h with 0x300 are not.
    kvd_class_addattr(c, kvd_attr_offset_new("c", S("long"), 0x200, nullptr, nullptr, offsetof(Probe, c)));
    kvd_class_addattr(c, kvd_attr_offset_new("d", S("long"), 0x8040000, nullptr, nullptr, offsetof(Probe, d)));
    kvd_class_addattr(c, kvd_attr_offset_new("h", S("long"), 0x300, nullptr, nullptr, offsetof(Probe, h)));
    kvd_class_register(c);
    return g_probe_class = c;
}

// The class name is written with dots in place of its underscores, the attributes come in order of
// name, and b shows the 3 values in use rather than all 8.
const char kProbeFile[] =
    "<qlbobject class=\"kvd.test.probe\">\n\t<attribute name=\"a\" value=\"2.5\" />\n"
    "\t<attribute name=\"b\" value=\"1 2 3\" />\n\t<attribute name=\"d\" value=\"7\" />\n</qlbobject>\n";

class Presets : public XmlTest {
  protected:
    void SetUp() override {
        XmlTest::SetUp();
        // The class has to exist before the next line creates an object by its name.
        probe_class();
        probe = static_cast<Probe *>(kvd_object_new(S("kvd_test_probe")));
        ASSERT_NE(probe, nullptr);
    }
    void TearDown() override {
        kvd_object_free(probe);
        XmlTest::TearDown();
    }
    zav_atom file(const char *name) { return Y(scratch.path(name)); }
    Probe *probe = nullptr;
    Scratch scratch{"kvd_xml_presets_"};
};

TEST_F(Presets, ExportWritesTheUserAttributesSortedAndImportReadsThemBack) {
    probe->a = 2.5;
    probe->bcount = 3;
    probe->b[0] = 1, probe->b[1] = 2, probe->b[2] = 3;
    // The attributes c and h get values other than 0, so their absence from the file cannot be put
    // down to an empty value.
    probe->c = 5, probe->d = 7, probe->h = 9;
    zav_atom f = file("p.xml");
    EXPECT_EQ(kvd_object_method_typed(probe, S("exportattrs"), 1, &f, nullptr), 0);
    EXPECT_EQ(scratch.get("p.xml"), kProbeFile);

    Probe *other = static_cast<Probe *>(kvd_object_new(S("kvd_test_probe")));
    // The export was given a full path, but the import gets a bare file name, which is found only
    // because the scratch directory is made the search path first.
    zav_searchpath_set(scratch.dir().c_str());
    zav_atom name = Y("p.xml");
    EXPECT_EQ(kvd_object_importattrs(other, S("importattrs"), 1, &name), 0);
    EXPECT_EQ(other->a, 2.5);
    EXPECT_EQ(other->bcount, 3);
    EXPECT_EQ(other->b[2], 3);
    EXPECT_EQ(other->d, 7);
    EXPECT_EQ(other->c, 0);
    kvd_object_free(other);
}

TEST_F(Presets, NestedElementsApplyInDocumentOrderTheLaterWinning) {
    // In document order d becomes 1, a becomes 0.5, d becomes 4, and a becomes 8 from an element
    // nested in another attribute. An unknown name and an element without a name are passed over
    // and do not stop the import.
    scratch.put("n.xml",
                "<other><group><attribute name=\"d\" value=\"1\"/><attribute name=\"a\" value=\"0.5\"/></group>"
                "<attribute name=\"d\" value=\"4\"><attribute name=\"a\" value=\"8\"/></attribute>"
                "<attribute name=\"nosuch\" value=\"1\"/><attribute value=\"3\"/><attribute name=\"c\" value=\"6\"/></other>");
    zav_atom f = file("n.xml");
    EXPECT_EQ(kvd_object_importattrs(probe, S("importattrs"), 1, &f), 0);
    EXPECT_EQ(probe->d, 4);
    EXPECT_EQ(probe->a, 8.0);
    EXPECT_EQ(probe->c, 0);  // not settable by the user
}

TEST_F(Presets, AFailedReadImportsNothing) {
    ConsoleCapture console;
    zav_atom missing = file("missing.xml");
    // The call answers 0 even though the file is missing, so the console line is the only sign of
    // the failure.
    EXPECT_EQ(kvd_object_importattrs(probe, S("importattrs"), 1, &missing), 0);
    ASSERT_FALSE(console.texts().empty());
    EXPECT_EQ(console.texts().back(), "kvd_object_importattrs: error reading import file");
    console.clear();
    // The value for d comes before the malformed tag. It must not be applied, which shows that the
    // attributes are set only after the whole file has been read.
    scratch.put("bad.xml", "<q><attribute name=\"d\" value=\"5\"/><broken</q>");
    zav_atom bad = file("bad.xml");
    EXPECT_EQ(kvd_object_importattrs(probe, S("importattrs"), 1, &bad), 0);
    EXPECT_EQ(probe->d, 0);
    EXPECT_EQ(console.texts().back(), "kvd_object_importattrs: error reading import file");
}

TEST_F(Presets, FlagsInAFileLeaveAMatrixAlone) {
    kvd_matrix *m = kvdsupport::new_matrix("char", 4, {320, 240});
    ASSERT_NE(m, nullptr);
    const long flags = m->info.flags;
    // The file tries to set flags along with a legitimate dim. The matrix is resized from 320 by
    // 240 to 3 by 2, so the file was applied, yet the flags keep their earlier value.
    scratch.put("m.xml", "<qlbobject><attribute name=\"flags\" value=\"6\"/><attribute name=\"dim\" value=\"3 2\"/></qlbobject>");
    zav_atom f = file("m.xml");
    EXPECT_EQ(kvd_object_importattrs(m, S("importattrs"), 1, &f), 0);
    EXPECT_EQ(m->info.flags, flags);
    EXPECT_EQ(m->info.dim[0], 3);
    EXPECT_EQ(m->info.dim[1], 2);
    kvd_object_free(m);
}

TEST_F(Presets, LongClassNamesAndObjectValuesExportAsText) {
    // The name is 304 characters long, and the export must write it whole, with only the first
    // underscore turned into a dot.
    const std::string longname = "kvd_" + std::string(300, 'z');
    // The instance is a header followed by 8 bytes that hold one object pointer. The class has no
    // constructor, so the object is allocated directly and the pointer is stored by hand.
    void *c = kvd_class_new(longname.c_str(), nullptr, nullptr, long(sizeof(kvd_object_header) + 8), A_CANT, 0);
    kvd_class_addattr(c, kvd_attr_offset_new("o", S("object"), 0, nullptr, nullptr, sizeof(kvd_object_header)));
    kvd_class_register(c);
    void *o = kvd_object_alloc(c);
    void *held = kvd_object_new(S("kvd_xml_element"));
    reinterpret_cast<void **>(static_cast<char *>(o) + sizeof(kvd_object_header))[0] = held;
    zav_atom f = file("l.xml");
    EXPECT_EQ(kvd_object_exportattrs(o, S("exportattrs"), 1, &f), 0);
    // An attribute that holds an object is written as the name of that object's class, which here
    // keeps its underscores.
    EXPECT_EQ(scratch.get("l.xml"), "<qlbobject class=\"kvd." + std::string(300, 'z') +
                                        "\">\n\t<attribute name=\"o\" value=\"kvd_xml_element\" />\n</qlbobject>\n");
    // Exporting must only look at the held object and not release it. The test still owns it and
    // frees it below.
    EXPECT_TRUE(object_valid(held));
    kvd_object_free(held);
    kvd_object_free(o);
}

TEST_F(Presets, ListingAnAttributeShowsItsValue) {
    kvd_matrix *m = kvdsupport::new_matrix("char", 4, {320, 240});
    ASSERT_NE(m, nullptr);
    ConsoleCapture console;
    // The printing function takes a pair of name and attribute, so the pair is put together by
    // hand from the matrix's own dim attribute.
    kvd_attr_entry e = {S("dim"), kvd_object_attr_get(m, S("dim"))};
    object_print_attr(&e, m);
    ASSERT_FALSE(console.texts().empty());
    EXPECT_EQ(console.texts()[0], "     attribute: name=dim type=long value=320 240");
    kvd_object_free(m);
}

}  // namespace
