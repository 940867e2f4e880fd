// The vocabulary a matrix-operator wrap installs, by flag word and description, in the three
// styles.
#include "mop_support.h"

using namespace hbtest;

namespace {

// The order counts: messages_of is compared with this list as a whole, so it must follow the order
// in which the wrap adds the messages.
const std::vector<std::string> kMessages = {"kvd_matrix", "bang", "outputmatrix", "kvd_matrix_startprobe",
                                            "kvd_matrix_probevalue", "kvd_matrix_endprobe", "clear", "notify"};

// The vocabulary's messages a class has, in the order they were added.
std::vector<std::string> attrs_of(zav_kvd_classex *cx);
// Works for classes whose record is stored as a class extra. A class without one passes null on,
// and the other overload answers with an empty list. The declaration above is needed because that
// overload is defined further down.
std::vector<std::string> attrs_of(zav_class *c) {
    return attrs_of(static_cast<zav_kvd_classex *>(class_extra_lookup(c, S("zav_kvd_classex"))));
}

// Walks the class's list up to the entry with a null symbol. Names outside kMessages, such as
// those of the attributes, are passed over, while a message added twice would show up twice and
// fail the comparison.
std::vector<std::string> messages_of(zav_class *c) {
    std::vector<std::string> out;
    for (const zav_messlist *e = class_messlist(c); e->m_sym; e++)
        for (const std::string &m : kMessages)
            if (m == e->m_sym->s_name) out.push_back(m);
    return out;
}

// Asks the attribute objects for their names in list order. A null record or one without an
// attribute list gives an empty vector.
std::vector<std::string> attrs_of(zav_kvd_classex *cx) {
    std::vector<std::string> out;
    for (long i = 0; cx && cx->attrlist && i < linklist_getsize(cx->attrlist); i++)
        out.push_back(static_cast<zav_symbol *>(object_method(linklist_getindex(cx->attrlist, i), S("getname")))->s_name);
    return out;
}

// The counter gives each call a class name of its own, hbtest.mopwrap0, then hbtest.mopwrap1, so
// flags from one call cannot mix with another's. The record has to be set up before the wrap,
// because the wrap's attributes are listed in it.
zav_class *wrapped(long inputs, long outputs, long flags) {
    static int n = 0;
    std::string name = "hbtest.mopwrap" + std::to_string(n++);
    zav_class *c = class_new(name.c_str(), nullptr, ZAV_METHOD(mbox_free), long(sizeof(MBox)), nullptr, A_CANT, 0);
    zav_kvd_class_obex_setup(c, long(offsetof(MBox, obex)));
    EXPECT_EQ(zav_kvd_class_mop_wrap(c, op_class(inputs, outputs), flags), 0);
    return c;
}

// The class is looked up by a name built from the counts, such as hbtest_var-1_-1, and made when
// it is not found, so a repeated call does not register it twice. The description is attached
// before the class is registered.
void *variable_class(long inputs, long outputs) {
    std::string name = "hbtest_var" + std::to_string(inputs) + "_" + std::to_string(outputs);
    if (void *c = kvd_class_findbyname(S(name.c_str()))) return c;
    void *c = kvd_class_new(name.c_str(), nullptr, nullptr, long(sizeof(Op)), A_CANT, 0);
    kvd_class_addadornment(c, kvd_mop_new(inputs, outputs));
    kvd_class_register(c);
    return c;
}

const std::vector<std::string> kProbes = {"kvd_matrix_startprobe", "kvd_matrix_probevalue", "kvd_matrix_endprobe"};

}  // namespace

class MopWrap : public HostbindTest {};

TEST_F(MopWrap, FlagsZeroInstallEverything) {
    zav_class *c = wrapped(2, 1, 0);
    EXPECT_EQ(messages_of(c), kMessages);
    // Two inputs and one output make 2 + 4 + 4 = 10 attributes. Input 1 gets none, and those of
    // output 1 go without a number, with out_name as the one that keeps its prefix.
    EXPECT_EQ(attrs_of(c), (std::vector<std::string>{"outputmode", "adapt", "in2_name", "in2_type", "in2_dim",
                                                    "in2_planecount", "out_name", "type", "dim", "planecount"}));
    // The public name holds the forwarding method and the one that does the work sits under the
    // same name with a suffix: _usurp_low for coalesced messages, _defer for deferred ones.
    // Renaming one of the pair breaks the link.
    EXPECT_EQ(class_mess(c, S("outputmatrix"))->m_fun, KVD_METHOD(zav_kvd_usurp_method));
    EXPECT_EQ(class_method(c, S("outputmatrix_usurp_low")), KVD_METHOD(zav_kvd_mop_outputmatrix));
    EXPECT_EQ(class_method(c, S("clear")), KVD_METHOD(zav_defer_low_method));
    EXPECT_EQ(class_method(c, S("clear_defer")), KVD_METHOD(zav_kvd_mop_clear));
    EXPECT_EQ(class_mess(c, S("notify"))->m_type[0], A_CANT);
    EXPECT_EQ(class_mess(c, S("bang"))->m_type[0], 0);
    // Every attribute is coalesced at the back of the queue when set, deferred low when read.
    EXPECT_EQ(class_method(c, S("dim")), KVD_METHOD(zav_kvd_usurp_method));
    EXPECT_EQ(class_method(c, S("dim_usurp_low")), KVD_METHOD(zav_kvd_obex_attr_set));
    EXPECT_EQ(class_method(c, S("getdim")), KVD_METHOD(zav_defer_low_method));
    // The attribute objects are asked for through a box, so the class needs an instance that is
    // fully set up.
    MBox *b = static_cast<MBox *>(zav_kvd_object_alloc(c, kvd_class_nameget(op_class(2, 1))));
    zav_kvd_mop_setup_simple(b, kvd_object_alloc(op_class(2, 1)), 0, nullptr);
    void *dim = zav_kvd_obex_attr_getobject(b, S("dim"));
    EXPECT_EQ(object_classname(dim), S("kvd_attr_offset_array"));
    // Their looks, as attributes of the attribute objects.
    auto look = [&](const char *attr, const char *what) {
        std::vector<std::string> out;
        long n = 0;
        zav_atom *v = nullptr;
        object_attr_getvalueof(zav_kvd_obex_attr_getobject(b, S(attr)), S(what), &n, &v);
        for (long i = 0; i < n; i++)
            out.push_back(v[i].a_type == A_SYM ? v[i].a_w.w_sym->s_name : std::to_string(atom_getlong(&v[i])));
        if (v) sysmem_freeptr(v);
        return out;
    };
    EXPECT_EQ(look("outputmode", "enumvals"), (std::vector<std::string>{"No Output", "Normal", "Pass Input", "Pass Output"}));
    EXPECT_EQ(look("outputmode", "style"), (std::vector<std::string>{"enumindex"}));
    EXPECT_EQ(look("adapt", "style"), (std::vector<std::string>{"onoff"}));
    EXPECT_EQ(look("adapt", "basic"), (std::vector<std::string>{"1"}));
    EXPECT_EQ(look("type", "basic"), (std::vector<std::string>{"1"}));
    EXPECT_EQ(look("in2_type", "basic"), (std::vector<std::string>{}));
    EXPECT_EQ(look("in2_type", "enumvals"), (std::vector<std::string>{"char", "long", "float32", "float64"}));
    EXPECT_EQ(look("in2_planecount", "enumvals").size(), 32u);
    EXPECT_EQ(look("in2_planecount", "category"), (std::vector<std::string>{"MOP"}));
    EXPECT_EQ(look("out_name", "category"), (std::vector<std::string>{"MOP"}));
    object_free(b);
}

TEST_F(MopWrap, TheDescriptionDecidesThePerIoPieces) {
    struct Case {
        const char *name;
        void *lib;
        long flags;
        std::vector<std::string> messages, attrs;
    };
    // The full vocabulary without the three probe messages, expected where the description has no
    // outputs and where there is no description.
    std::vector<std::string> no_probes = {"kvd_matrix", "bang", "outputmatrix", "clear", "notify"};
    // Two rows together separate the low bits: 0x3 drops kvd_matrix and bang, while bit 0 alone
    // drops just kvd_matrix, so bit 1 stands for bang. That second row also shows that the probe
    // bit stops limiting the wrap to probes once bit 0 is set too. 0x78 takes away the per-io
    // attributes and 0x600 takes away outputmode and adapt. With counts of -1 the probes stay but
    // no per-io attribute is made.
    const std::vector<Case> cases = {
        {"no outputs", op_class(2, 0), 0, no_probes, {"outputmode", "adapt", "in2_name", "in2_type", "in2_dim", "in2_planecount"}},
        {"one input, no outputs", op_class(1, 0), 0, no_probes, {"outputmode", "adapt"}},
        {"variable counts", variable_class(-1, -1), 0, kMessages, {"outputmode", "adapt"}},
        {"0x3", op_class(1, 1), 0x3,
         {"outputmatrix", "kvd_matrix_startprobe", "kvd_matrix_probevalue", "kvd_matrix_endprobe", "clear", "notify"},
         {"outputmode", "adapt", "out_name", "type", "dim", "planecount"}},
        {"probe methods only", op_class(2, 1), ZAV_KVD_MOP_PROBE_METHODS_ONLY, kProbes, {}},
        {"probe bit and bit 0", op_class(1, 1), ZAV_KVD_MOP_PROBE_METHODS_ONLY | 0x1,
         {"bang", "outputmatrix", "kvd_matrix_startprobe", "kvd_matrix_probevalue", "kvd_matrix_endprobe", "clear",
          "notify"},
         {"outputmode", "adapt", "out_name", "type", "dim", "planecount"}},
        {"0x78", op_class(2, 1), 0x78, kMessages, {"outputmode", "adapt"}},
        {"no adapt, no outputmode", op_class(1, 1), 0x600, kMessages, {"out_name", "type", "dim", "planecount"}},
        {"no description", fixture_class(), 0, no_probes, {"outputmode", "adapt"}},
    };
    for (const Case &k : cases) {
        SCOPED_TRACE(k.name);
        zav_class *c = class_new(("hbtest.mopdesc." + std::string(k.name)).c_str(), nullptr, nullptr, long(sizeof(MBox)),
                                 nullptr, A_CANT, 0);
        zav_kvd_class_obex_setup(c, long(offsetof(MBox, obex)));
        zav_kvd_class_mop_wrap(c, k.lib, k.flags);
        EXPECT_EQ(messages_of(c), k.messages);
        EXPECT_EQ(attrs_of(c), k.attrs);
    }
}

TEST_F(MopWrap, OldStyleAndPerObject) {
    // Kept in statics so that the class is built once even if the test is repeated in the same
    // process.
    static zav_class *old = nullptr;
    static zav_kvd_classex *cx = nullptr;
    if (!old) {
        setup(&old, "hbtest.mopold", nullptr, ZAV_METHOD(mbox_free), long(sizeof(MBox)), nullptr, A_CANT, 0);
        // This call names no class: it works on the one setup() has just begun, so nothing that
        // starts another class may come between the two.
        cx = zav_kvd_classex_setup(long(offsetof(MBox, obex)));
        EXPECT_EQ(zav_kvd_classex_mop_wrap(cx, op_class(2, 1), 0), 0);
    }
    EXPECT_EQ(messages_of(old), kMessages);
    EXPECT_EQ(attrs_of(cx).size(), 10u);

    zav_class *bare = mop_box_class("hbtest.mopobject");
    void *box = object_alloc(bare);
    void *inner = kvd_object_alloc(op_class(2, 1));
    // Gives the box its record and inner object before the per-object wrap, which needs a place to
    // keep the box's own methods and attributes.
    zav_kvd_object_wrap_complete(box, inner);
    EXPECT_EQ(zav_kvd_object_mop_wrap(nullptr, inner, 0), KVD_ERR_GENERIC);
    EXPECT_EQ(zav_kvd_object_mop_wrap(box, nullptr, 0), KVD_ERR_GENERIC);
    EXPECT_EQ(zav_kvd_object_mop_wrap(box, inner, 0), 0);
    // zgetfn asks the box itself, so it finds methods that were added to this one object.
    for (const std::string &m : kMessages) EXPECT_NE(zgetfn(box, S(m.c_str())), nullptr) << m;
    EXPECT_EQ(class_mess(bare, S("kvd_matrix")), nullptr);  // the box's own, not the class's
    zav_kvd_mop_setup_simple(box, inner, 0, nullptr);
    EXPECT_EQ(linklist_getsize(zav_kvd_obex_attrlist_get(box)), 10);
    // Its coalesced messages have their records though they came after the box was made.
    Dumpout out(box);
    // Both sets fall into one scheduler turn, and neither takes effect there: the plane count is
    // still 4 afterwards. When the main queue runs, the last value, 3, is the one that stands.
    on_scheduler([&] {
        send(box, "planecount", {L(2)});
        send(box, "planecount", {L(3)});
    });
    EXPECT_EQ(shape(io_matrix(box, false, 1)), "4 char 1x1");
    zav_run_main_queue();
    EXPECT_EQ(shape(io_matrix(box, false, 1)), "3 char 1x1");
    object_free(box);
}
