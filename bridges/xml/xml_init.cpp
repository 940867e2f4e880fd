// Start-up of the XML model: the six node classes with their attributes and method tables.
#include <cstddef>
#include <initializer_list>

#include "bridges/xml/xml_internal.h"
#include "kvd_atom.h"
#include "kvd_attr.h"
#include "kvd_object.h"
#include "runtime/kit_class.h"

using namespace kvd::xml;
namespace kit = kvd::kit;

namespace {

// Null until kvd_xml_init has registered the class. The constructors allocate from these pointers,
// and kvd_xml_init takes a non-null one as a sign that the class is done.
void *g_document, *g_element, *g_attribute, *g_text, *g_comment, *g_cdata;

// ---- constructors and destructors ----

void *alloc_node(void *const *cls, zav_symbol *type) {
    void *n = kit::object_alloc(cls);
    // kvd_xml_node_new resets the whole record and stores type as nodetype. The is_ tests in
    // xml_internal.h go by that symbol, so it must match the class allocated.
    if (n) kvd_xml_node_new(n, type);
    return n;
}

// The arguments are ignored: the signature is the one the class table needs, and make_node calls
// the same function with null, 0, null.
void *element_new(zav_symbol *, long, zav_atom *) { return alloc_node(&g_element, _kvd_sym_element); }

void *attribute_new(zav_symbol *, long, zav_atom *) {
    return alloc_node(&g_attribute, _kvd_sym_attribute);
}

void attribute_free(kvd_xml_attribute *a) {
    // This releases the children and the value and resets the node record, but not the fields
    // after it, which is why the two lines below clear those.
    kvd_xml_node_free(a);
    a->specified = 0;
    a->ownerelement = nullptr;
}

// Text, comment and CDATA nodes share the struct kvd_xml_charnode and differ in their class and in
// the nodetype symbol passed here.
void *charnode_alloc(void *const *cls, zav_symbol *type) {
    void *n = kit::object_alloc(cls);
    if (n) kvd_xml_charnode_new(n, type);
    return n;
}
void *text_new(zav_symbol *, long, zav_atom *) { return charnode_alloc(&g_text, _kvd_sym_text); }
void *comment_new(zav_symbol *, long, zav_atom *) {
    return charnode_alloc(&g_comment, _kvd_sym_comment);
}
void *cdata_new(zav_symbol *, long, zav_atom *) { return charnode_alloc(&g_cdata, _kvd_sym_cdata); }

kvd_err filename_set(void *doc, void *, long argc, zav_atom *argv) {
    // Without atoms the name goes back to the _kvd_sym_nothing symbol, the value a new document
    // starts with.
    as_document(doc)->filename = argc > 0 && argv ? kvd_atom_getsym(argv) : _kvd_sym_nothing;
    return KVD_ERR_NONE;
}

// ---- attributes on fields ----

constexpr size_t kRecord = offsetof(NodeView, node);
// Offsets count from the start of the object, header included. One offset fits every node class
// because the static_asserts in xml_internal.h pin the record to the same place in each.
#define KVD_XML_FIELD(f) (kRecord + offsetof(kvd_xml_node, f))

struct Field {
    const char *name;
    // The address of the symbol variable, not its value: add_fields reads it at registration, so
    // the table can be built before the variable holds its symbol.
    zav_symbol *const *type;
    size_t offset;
};

// These go on all six classes through kvd_xml_node_addinterface, so a row here may only name a
// field of kvd_xml_node, not one of a single class.
const Field kNodeFields[] = {
    {"nodename", &_kvd_sym_symbol, KVD_XML_FIELD(nodename)},
    {"nodetype", &_kvd_sym_symbol, KVD_XML_FIELD(nodetype)},
    {"parentnode", &_kvd_sym_object, KVD_XML_FIELD(parentnode)},
    {"childnodes", &_kvd_sym_object, KVD_XML_FIELD(childnodes)},
    {"firstchild", &_kvd_sym_object, KVD_XML_FIELD(firstchild)},
    {"lastchild", &_kvd_sym_object, KVD_XML_FIELD(lastchild)},
    {"previoussibling", &_kvd_sym_object, KVD_XML_FIELD(previoussibling)},
    {"nextsibling", &_kvd_sym_object, KVD_XML_FIELD(nextsibling)},
    {"attributes", &_kvd_sym_object, KVD_XML_FIELD(attributes)},
    {"ownerdocument", &_kvd_sym_object, KVD_XML_FIELD(ownerdocument)},
};
// "tagname" reads the same storage as "nodename", so the two cannot differ.
const Field kElementFields[] = {{"tagname", &_kvd_sym_symbol, KVD_XML_FIELD(nodename)}};
// "name" is again the storage of nodename. "specified" lies outside the shared record, so its
// offset is taken from kvd_xml_attribute itself and is valid for that class alone.
const Field kAttributeFields[] = {
    {"name", &_kvd_sym_symbol, KVD_XML_FIELD(nodename)},
    {"specified", &_kvd_sym_long, offsetof(kvd_xml_attribute, specified)},
};
const Field kCharFields[] = {{"length", &_kvd_sym_long, offsetof(kvd_xml_charnode, length)}};

#undef KVD_XML_FIELD

// Fields are read-only for the user; code sets them.
template <size_t N> kvd_err add_fields(void *c, const Field (&rows)[N]) {
    kvd_err first = KVD_ERR_NONE;
    for (const Field &f : rows) {
        kvd_err e = kit::add_attr(c, kit::offset_attr(f.name, *f.type, KVD_ATTR_USER_NO_SET, f.offset));
        // A failed row does not stop the loop: the other fields are still added, and the code of
        // the earliest failure is returned.
        if (e && !first) first = e;
    }
    return first;
}

// ---- method tables ----

const kit::Method kNodeMethods[] = {
    {"appendchild", kit::method(kvd_xml_node_appendchild), {A_CANT}},
    {"insertbefore", kit::method(kvd_xml_node_insertbefore), {A_CANT}},
    {"replacechild", kit::method(kvd_xml_node_replacechild), {A_CANT}},
    {"removechild", kit::method(kvd_xml_node_removechild), {A_CANT}},
    {"haschildnodes", kit::method(kvd_xml_node_haschildnodes), {A_CANT}},
    {"clonenode", kit::method(kvd_xml_node_clonenode), {A_CANT}},
    {"removeallchildren", kit::method(kvd_xml_node_removeallchildren), {A_CANT}},
    {"setnodevalueasstring", kit::method(kvd_xml_node_setnodevalueasstring), {A_CANT}},
    {"getnodevalueasstring", kit::method(kvd_xml_node_getnodevalueasstring), {A_CANT}},
    {"setnodevalueasatoms", kit::method(kvd_xml_node_setnodevalueasatoms), {A_CANT}},
    {"getnodevalueasatoms", kit::method(kvd_xml_node_getnodevalueasatoms), {A_CANT}},
};

// "read" is listed with A_GIMME because its function takes a symbol, a count and atoms.
const kit::Method kDocumentMethods[] = {
    {"createelement", kit::method(kvd_xml_document_createelement), {A_CANT}},
    {"createtextnode", kit::method(kvd_xml_document_createtextnode), {A_CANT}},
    {"createcomment", kit::method(kvd_xml_document_createcomment), {A_CANT}},
    {"createcdatasection", kit::method(kvd_xml_document_createcdatasection), {A_CANT}},
    {"createattribute", kit::method(kvd_xml_document_createattribute), {A_CANT}},
    {"getelementsbytagname", kit::method(kvd_xml_document_getelementsbytagname), {A_CANT}},
    {"read", kit::method(kvd_xml_document_read), {A_GIMME}},
    {"read_buffer", kit::method(kvd_xml_document_read_buffer), {A_CANT}},
    {"write", kit::method(kvd_xml_document_write), {A_GIMME}},
    {"write_buffer", kit::method(kvd_xml_document_write_buffer), {A_CANT}},
    {"print", kit::method(kvd_xml_document_print), {}},
};

const kit::Method kElementMethods[] = {
    {"getattribute", kit::method(kvd_xml_element_getattribute), {A_CANT}},
    {"setattribute", kit::method(kvd_xml_element_setattribute), {A_CANT}},
    {"removeattribute", kit::method(kvd_xml_element_removeattribute), {A_CANT}},
    {"getattributenode", kit::method(kvd_xml_element_getattributenode), {A_CANT}},
    {"setattributenode", kit::method(kvd_xml_element_setattributenode), {A_CANT}},
    {"removeattributenode", kit::method(kvd_xml_element_removeattributenode), {A_CANT}},
    {"getelementsbytagname", kit::method(kvd_xml_element_getelementsbytagname), {A_CANT}},
};

const kit::Method kCharMethods[] = {
    {"substringdata", kit::method(kvd_xml_charnode_substringdata), {A_CANT}},
    {"appenddata", kit::method(kvd_xml_charnode_appenddata), {A_CANT}},
    {"insertdata", kit::method(kvd_xml_charnode_insertdata), {A_CANT}},
    {"deletedata", kit::method(kvd_xml_charnode_deletedata), {A_CANT}},
    {"replacedata", kit::method(kvd_xml_charnode_replacedata), {A_CANT}},
};

// Kept apart from kCharMethods because text and CDATA nodes can be split and comments get no such
// method.
const kit::Method kSplitMethods[] = {
    {"splittext", kit::method(kvd_xml_charnode_splittext), {A_CANT}},
};

// The first nonzero code of steps that all ran.
kvd_err first_error(std::initializer_list<kvd_err> codes) {
    // The codes are in the order of the steps, so the earliest failure wins: {0, 5, 7} gives 5.
    for (kvd_err e : codes)
        if (e) return e;
    return KVD_ERR_NONE;
}

// ---- classes ----

enum Face { kDocument, kElement, kAttribute, kText, kComment, kCdata };

// One class to register: kvd_xml_init builds it from the names, methods and size, lets add_face
// fill it according to face, and stores the result through cls.
struct ClassRow {
    const char *name;
    void **cls;
    zav_method mnew;
    zav_method mfree;
    // The size of the whole object, header included, so it must come from the struct that the
    // constructor of the same row fills.
    long size;
    Face face;
};

const ClassRow kClasses[] = {
    {"kvd_xml_document", &g_document, kit::method(kvd_xml_document_new), kit::method(kvd_xml_node_free),
     long(sizeof(kvd_xml_document)), kDocument},
    {"kvd_xml_element", &g_element, kit::method(element_new), kit::method(kvd_xml_node_free),
     long(sizeof(kvd_xml_element)), kElement},
    {"kvd_xml_attribute", &g_attribute, kit::method(attribute_new), kit::method(attribute_free),
     long(sizeof(kvd_xml_attribute)), kAttribute},
    {"kvd_xml_text", &g_text, kit::method(text_new), kit::method(kvd_xml_charnode_free),
     long(sizeof(kvd_xml_charnode)), kText},
    {"kvd_xml_comment", &g_comment, kit::method(comment_new), kit::method(kvd_xml_charnode_free),
     long(sizeof(kvd_xml_charnode)), kComment},
    {"kvd_xml_cdata", &g_cdata, kit::method(cdata_new), kit::method(kvd_xml_charnode_free),
     long(sizeof(kvd_xml_charnode)), kCdata},
};

kvd_err add_face(void *c, Face face) {
    switch (face) {
    case kDocument: {
        kvd_err e = kvd_xml_node_addinterface(c);
        // Unlike the node fields, this one has no KVD_ATTR_USER_NO_SET flag, so users may set it.
        // The value then passes through filename_set, while reading uses the plain offset.
        kvd_err f = kit::add_attr(c, kit::offset_attr("filename", _kvd_sym_symbol, 0,
                                                      offsetof(kvd_xml_document, filename), nullptr,
                                                      filename_set));
        kvd_err m = kit::add_methods(c, kDocumentMethods);
        return first_error({e, f, m});
    }
    case kElement: {
        kvd_err e = kvd_xml_node_addinterface(c);
        kvd_err f = add_fields(c, kElementFields);
        kvd_err m = kit::add_methods(c, kElementMethods);
        return first_error({e, f, m});
    }
    case kAttribute: {
        kvd_err e = kvd_xml_node_addinterface(c);
        kvd_err f = add_fields(c, kAttributeFields);
        return first_error({e, f});
    }
    // The character interface already includes the node interface, so these cases do not add that
    // one themselves.
    case kText:
    case kCdata: {
        kvd_err e = kvd_xml_charnode_addinterface(c);
        kvd_err m = kit::add_methods(c, kSplitMethods);
        return first_error({e, m});
    }
    case kComment:
        return kvd_xml_charnode_addinterface(c);
    }
    // Reached only by a value outside the enumeration; each Face returns from its own case.
    return KVD_ERR_GENERIC;
}

}  // namespace

void *kvd::xml::make_node(Kind kind, void *doc) {
    void *n = nullptr;
    switch (kind) {
    case Kind::Element: n = element_new(nullptr, 0, nullptr); break;
    case Kind::Attribute: n = attribute_new(nullptr, 0, nullptr); break;
    case Kind::Text: n = text_new(nullptr, 0, nullptr); break;
    case Kind::Comment: n = comment_new(nullptr, 0, nullptr); break;
    case Kind::Cdata: n = cdata_new(nullptr, 0, nullptr); break;
    }
    // This has to follow the constructor, which resets the record. For a child node the owner is
    // set again when it is linked into a tree; an attribute node keeps the one given here.
    if (n) rec(n)->ownerdocument = doc;
    return n;
}

extern "C" {

kvd_xml_document *kvd_xml_document_new(zav_symbol *, long, zav_atom *) {
    // ownerdocument stays null for a document, and owner_for in xml_node.cpp then takes the
    // document itself as the owner of its children.
    auto *d = static_cast<kvd_xml_document *>(alloc_node(&g_document, _kvd_sym_document));
    if (!d) return nullptr;
    d->filename = _kvd_sym_nothing;
    d->path = 0;
    // Null stands for the document itself: the reader's current() falls back to it.
    d->currentnode = nullptr;
    d->depth = 0;
    // Together with the next line this is the state set_encoding leaves for an encoding it does
    // not know: UTF-8, marked as not known.
    d->encodingknown = 0;
    d->encoding = _kvd_sym_utf_8;
    // Set only while parse() runs, when it points to an object on that function's stack. The
    // document does not own it, and handlers called with it null work without gathering text.
    d->parse = nullptr;
    return d;
}

kvd_err kvd_xml_node_addinterface(void *c) {
    // This code means that nothing was added at all; kvd_xml_charnode_addinterface relies on it to
    // tell a null class from a step that failed.
    if (!c) return KVD_ERR_INVALID_PTR;
    // The value goes through a getter and a setter instead of an offset.
    // kvd_xml_element_getattribute and setattribute reach it by this name, so the name and both
    // functions belong together.
    kvd_err e = kit::add_attr(c, kit::value_attr("nodevalue", _kvd_sym_atom, 0, kvd_xml_node_getnodevalue,
                                                 kvd_xml_node_nodevalue));
    kvd_err f = add_fields(c, kNodeFields);
    kvd_err m = kit::add_methods(c, kNodeMethods);
    return first_error({e, f, m});
}

kvd_err kvd_xml_charnode_addinterface(void *c) {
    kvd_err e = kvd_xml_node_addinterface(c);
    // Only a null class ends the work here. After another error the character fields and methods
    // are still added, and that error is returned at the end.
    if (e == KVD_ERR_INVALID_PTR) return e;
    kvd_err f = add_fields(c, kCharFields);
    kvd_err m = kit::add_methods(c, kCharMethods);
    return first_error({e, f, m});
}

kvd_err kvd_xml_init(void) {
    kvd_err first = KVD_ERR_NONE;
    for (const ClassRow &row : kClasses) {
        // Makes repeated calls harmless to finished classes. If only the text class failed the
        // first time, a second call skips the other five and tries that one again.
        if (*row.cls) continue;
        // A_GIMME matches the constructors of the table, which all take a symbol, a count and
        // atoms.
        void *c = kit::class_new({row.name, row.mnew, row.mfree, row.size, {A_GIMME}});
        kvd_err e = c ? add_face(c, row.face) : kvd_err(KVD_ERR_GENERIC);
        // Registration waits for a complete class: if an attribute or method could not be added, e
        // is nonzero and the class is not registered.
        if (!e) e = kvd_class_register(c);
        // Stored last, so a non-null pointer means a class that is both complete and registered.
        if (!e) *row.cls = c;
        // One failing class does not keep the rest from being set up; the caller gets the code of
        // the first failure.
        if (e && !first) first = e;
    }
    return first;
}

}  // extern "C"
