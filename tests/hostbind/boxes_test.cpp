// Our box classes loaded into this process from their module, as the patch runner loads them.
#include "mop_support.h"

#include <dlfcn.h>

using namespace hbtest;

namespace {

void load_boxes() {
    static bool loaded = [] {
        void *h = dlopen(KVD_BOX_MODULE, RTLD_NOW | RTLD_LOCAL);
        auto init = h ? reinterpret_cast<void (*)()>(dlsym(h, "zav_module_init")) : nullptr;
        if (init) init();
        return init != nullptr;
    }();
    ASSERT_TRUE(loaded);
}

void *made(const char *cls, std::vector<zav_atom> atoms) { return newinstance(S(cls), long(atoms.size()), atoms.data()); }

}  // namespace

class Boxes : public HostbindTest {};

TEST_F(Boxes, TheOperatorBoxsQuickReference) {
    load_boxes();
    void *b = made("kvd.op", {L(4), Y("char"), L(320), L(240)});
    ASSERT_NE(b, nullptr);
    std::vector<std::string> q = quickref(b);
    for (const char *l : {"    dim [long array[32]] (val = 320 240)", "    op [symbol array[32]] (val = pass)",
                          "    outputmode [char] (val = 1)", "    kvd_matrix [variable]", "    bang "})
        EXPECT_TRUE(contains(q, l)) << l;
    EXPECT_EQ(zav_kvd_mop_getoutputmode(b), 1);
    freeobject(b);
}

TEST_F(Boxes, EveryClassOfTheModuleIsMade) {
    load_boxes();
    for (const char *cls : {"kvd.op", "kvd.matrix", "kvdtest.op.old", "kvdtest.op.object", "kvdtest.vop", "kvdtest.proc"}) {
        void *b = made(cls, {});
        EXPECT_NE(b, nullptr) << cls;
        EXPECT_NE(zav_kvd_obex_kvdob_get(b), nullptr) << cls;
        freeobject(b);
    }
    // The named-matrix box answers the probe with its name.
    void *m = made("kvd.matrix", {Y("boxes_probe")});
    EXPECT_EQ(zav_kvd_mop_kvd_matrix_startprobe(m), m);
    zav_kvd_mop_kvd_matrix_endprobe(m);
    freeobject(m);
}

// A box wrapped per object coalesces its own messages too: they came after the box was made.
TEST_F(Boxes, APerObjectBoxCoalescesFromTheScheduler) {
    load_boxes();
    void *b = made("kvdtest.op.object", {L(1), Y("char"), L(2), L(2)});
    void *cap = newinstance(S("capture"), 0, nullptr);
    zav_box_connect(b, 0, cap, 0);
    on_scheduler([&] {
        send(b, "bang");
        send(b, "outputmatrix");
        send(b, "planecount", {L(2)});
        send(b, "planecount", {L(3)});
    });
    EXPECT_EQ(zav_capture_count(cap), 0);
    EXPECT_EQ(shape(io_matrix(b, false, 1)), "1 char 2x2");
    zav_run_main_queue();
    EXPECT_EQ(zav_capture_count(cap), 1);  // "bang" and "outputmatrix" are one coalesced call
    EXPECT_EQ(shape(io_matrix(b, false, 1)), "3 char 2x2");
    freeobject(b);
    freeobject(cap);
}
