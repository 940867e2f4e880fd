// Attribute presets (XML documents with one "attribute" element per attribute) and attribute
// listing.
#include <string>
#include <vector>

#include "kvd_error.h"
#include "kvd_linklist.h"
#include "kvd_object.h"
#include "kvd_symbols.h"
#include "kvd_xml.h"

namespace {

// Saves an object's attributes to an XML document, restores them from one, and prints attributes
// to the console. Export builds a root element holding the class name, adds one element per
// attribute that can be both read and set, and writes the document; import reads such a document
// and sets each named attribute on the object. Printing is separate and recursive: an attribute's
// own attributes are listed beneath it through `print_attr_entry`, with this per-thread depth
// setting the indent.
thread_local long t_print_depth = 0;

// Table callback for the nested listing. `owner` is the attribute whose table is being walked, so
// values are read from that attribute and not from the object first printed.
void print_attr_entry(void *key, void *value, void *owner) {
    kvd_attr_entry e = {static_cast<zav_symbol *>(key), value};
    object_print_attr(&e, owner);
}

// The class name as presets store it: "kvd_matrix" becomes "kvd.matrix".
std::string dotted(zav_symbol *cls) {
    std::string s = cls && cls->s_name ? cls->s_name : "";
    for (char &c : s)
        if (c == '_') c = '.';
    return s;
}

// One "attribute" element: the name, and the value when it has one. Objects are stored as their
// class names (the text a file holds): the document frees the objects its values hold.
void *attribute_element(kvd_xml_document *doc, void *o, zav_symbol *name) {
    void *el = kvd_xml_document_createelement(doc, _kvd_sym_attribute);
    if (!el) return nullptr;
    kvd_xml_element_setattribute_sym(el, _kvd_sym_name, name);
    long argc = 0;
    zav_atom *argv = nullptr;
    // An attribute that cannot be read or has no atoms still gets its element, with a name and no
    // value.
    if (object_attr_getvalueof(o, name, &argc, &argv) == ZAV_ERR_NONE && argc > 0 && argv) {
        for (long i = 0; i < argc; i++)
            if (argv[i].a_type == A_OBJ) atom_setsym(&argv[i], kvd_object_classname(argv[i].a_w.w_obj));
        kvd_xml_element_setattribute(el, _kvd_sym_value, argc, argv);
    }
    // Tests the pointer alone, so an array returned along with a count of 0 or an error is
    // released too.
    if (argv) sysmem_freeptr(argv);
    return el;
}

}  // namespace

// Only a null object is reported as an error; the result of the write is not passed on to the
// caller.
kvd_err kvd_object_exportattrs(void *o, zav_symbol *s, long argc, zav_atom *argv) {
    if (!o) return KVD_ERR_INVALID_PTR;
    kvd_xml_document *doc = kvd_xml_document_new(nullptr, 0, nullptr);
    if (!doc) return KVD_ERR_NONE;
    void *root = kvd_xml_document_createelement(doc, _kvd_sym_qlbobject);
    // Once appended, the root is released with the document. If appending fails it belongs to
    // nobody, so the else branch frees it; the attribute elements below follow the same rule.
    if (root && kvd_xml_node_appendchild(doc, root) == KVD_ERR_NONE) {
        kvd_xml_element_setattribute_sym(root, _kvd_sym_class, gensym(dotted(kvd_object_classname(o)).c_str()));
        long count = 0;
        zav_symbol **names = nullptr;
        if (object_attr_getnames(o, &count, &names) == ZAV_ERR_NONE && names) {
            // Sorting keeps the order of elements in the file independent of the order in which
            // the host lists the names.
            symbolarray_sort(count, names);
            for (long i = 0; i < count; i++) {
                void *attr = object_attr_get(o, names[i]);
                // Import has to set whatever is stored here, so an attribute that the user can
                // only read, or only set, is left out.
                if (!attr || !object_attr_usercanset(o, names[i]) || !object_attr_usercanget(o, names[i]))
                    continue;
                zav_symbol *name = static_cast<zav_symbol *>(object_method(attr, _kvd_sym_getname));
                if (!name || !name->s_name || !*name->s_name) continue;
                void *el = attribute_element(doc, o, name);
                if (el && kvd_xml_node_appendchild(root, el) != KVD_ERR_NONE) kvd_object_free(el);
            }
        }
        if (names) sysmem_freeptr(names);
    } else if (root) {
        kvd_object_free(root);
    }
    kvd_xml_document_write(doc, s, argc, argv);
    kvd_object_free(doc);
    return KVD_ERR_NONE;
}

// Applies the elements in list order, so if a name appears twice the later value is set last. The
// class name on the root is not compared with the object's class.
kvd_err kvd_object_importattrs(void *o, zav_symbol *s, long argc, zav_atom *argv) {
    kvd_xml_document *doc = kvd_xml_document_new(nullptr, 0, nullptr);
    if (!doc) return KVD_ERR_NONE;
    // A failed read imports nothing, not whatever the parse had built before the error.
    if (kvd_xml_document_read(doc, s, argc, argv) != KVD_ERR_NONE) {
        kvd_object_error(o, "kvd_object_importattrs: error reading import file");
        kvd_object_free(doc);
        return KVD_ERR_NONE;
    }
    if (kvd_linklist *list = kvd_xml_document_getelementsbytagname(doc, _kvd_sym_attribute)) {
        const long n = kvd_linklist_getsize(list);
        for (long i = 0; i < n; i++) {
            void *el = kvd_linklist_getindex(list, i);
            zav_symbol *name = kvd_xml_element_getattribute_sym(el, _kvd_sym_name);
            // Reset for each element: if the getter fills in nothing, the attribute is set with a
            // count of 0 and no atoms, and no earlier array is freed twice.
            long count = 0;
            zav_atom *atoms = nullptr;
            kvd_xml_element_getattribute(el, _kvd_sym_value, &count, &atoms);
            if (o) object_attr_setvalueof(o, name, count, atoms);
            if (atoms) sysmem_freeptr(atoms);
        }
        kvd_linklist_chuck(list);
    }
    // Comes last because the listed elements belong to the document and the loop reads from them.
    kvd_object_free(doc);
    return KVD_ERR_NONE;
}

// Each host console call is one line: the line is built whole, then posted once.
void object_print_attr(kvd_attr_entry *entry, void *owner) {
    if (!entry || !entry->value) return;
    void *attr = entry->value;
    // Five spaces per level, starting at one level: depth 0 gives 5, depth 1 gives 10, and depth
    // 51 would give 260 but is cut to 255.
    std::string line(5 * size_t(t_print_depth + 1), ' ');
    if (line.size() > 255) line.resize(255);
    zav_symbol *type = static_cast<zav_symbol *>(object_method(attr, _kvd_sym_gettype));
    line += "attribute: name=";
    line += entry->key && entry->key->s_name ? entry->key->s_name : "";
    line += " type=";
    line += type && type->s_name ? type->s_name : "undefined";
    if (owner) {
        long argc = 0;
        zav_atom *argv = nullptr;
        if (object_attr_getvalueof(owner, entry->key, &argc, &argv) == ZAV_ERR_NONE && argc > 0 && argv) {
            // The buffer starts zero-filled, so it reads as an empty string if the conversion
            // writes nothing.
            std::vector<char> text(4096);
            atoms_totext(argc > 32767 ? 32767 : argc, argv, text.data(), long(text.size()));
            line += " value=";
            line += text.data();
        }
        if (argv) sysmem_freeptr(argv);
    }
    cpost("%s\n", line.c_str());
    // Raised only after this attribute's line is posted, so children appear below it and one step
    // further in. The early return above happens before this point, which keeps the count
    // balanced.
    ++t_print_depth;
    void *own = nullptr;
    if (object_obex_lookup(attr, _kvd_sym_attributes, &own) == ZAV_ERR_NONE && own)
        hashtab_funall(static_cast<zav_hashtab *>(own), print_attr_entry, attr);
    --t_print_depth;
}
