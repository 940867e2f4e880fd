// Feeds arbitrary bytes to the XML reader through a file. Whatever it answers, the tree it built
// must be sound: every node's links agree with its parent's list, and the document frees cleanly.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "kvd_object.h"
#include "kvd_startup.h"
#include "kvd_xml.h"

namespace {

struct Scratch {
    std::string path = "/tmp/kvd_fuzz_xml_" + std::to_string(getpid()) + ".xml";
    ~Scratch() { std::remove(path.c_str()); }
};

const std::string &scratch_path() {
    static const Scratch scratch;
    return scratch.path;
}

kvd_xml_node *rec(void *n) { return &static_cast<kvd_xml_element *>(n)->node; }

void check(void *n, long depth) {
    if (depth > KVD_XML_MAX_DEPTH + 1) std::abort();
    void *prev = nullptr;
    for (void *c = rec(n)->firstchild; c; c = rec(c)->nextsibling) {
        if (rec(c)->parentnode != n || rec(c)->previoussibling != prev) std::abort();
        check(c, depth + 1);
        prev = c;
    }
    if (rec(n)->lastchild != prev) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    static const bool started = (initialize(), zav_console_set_hook([](int, void *, const char *, void *) {}, nullptr), true);
    (void)started;
    FILE *f = std::fopen(scratch_path().c_str(), "wb");
    if (!f) return 0;
    if (size) std::fwrite(data, 1, size, f);
    std::fclose(f);
    kvd_xml_document *doc = kvd_xml_document_new(nullptr, 0, nullptr);
    if (!doc) return 0;
    zav_atom a;
    atom_setsym(&a, gensym(scratch_path().c_str()));
    kvd_xml_document_read(doc, gensym("read"), 1, &a);
    if (doc->currentnode != doc || doc->depth != 0) std::abort();
    check(doc, 0);
    kvd_object_free(doc);
    return 0;
}
