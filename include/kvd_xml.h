/* The XML document model: documents as trees of library objects of six classes
 * ("kvd_xml_document", "kvd_xml_element", "kvd_xml_attribute", "kvd_xml_text", "kvd_xml_comment",
 * "kvd_xml_cdata") with methods named after the document object model in lower case.
 *
 * Ownership: a node owns its child list and its attribute list, and each list owns its nodes, so
 * freeing a node frees its subtree. Attached nodes leave the tree through "removechild",
 * "replacechild" or "removeattribute"; only unattached nodes are freed directly. Node operations
 * answer 0 or 'EROR' and post nothing. */
#ifndef KVD_XML_H
#define KVD_XML_H

#include <stdint.h>

#include "kvd_base.h"
#include "kvd_linklist.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Value kinds of a node. */
enum { KVD_XML_VALUE_NONE = 0, KVD_XML_VALUE_ATOMS = 1, KVD_XML_VALUE_TEXT = 2 };

/* At most this many atoms make a value, parsed from text or set from an array. */
#define KVD_XML_MAX_ATOMS 2048
/* Documents nest at most this many levels when read. */
#define KVD_XML_MAX_DEPTH 1024

/* The record every node has after its object header. */
typedef struct kvd_xml_node {
    zav_symbol *nodename;     /* element or attribute name; "text", "comment", "cdata" */
    zav_atom *atomvalue;      /* owned, with the objects it holds (value kind 1) */
    int64_t atomcount;
    char *textvalue;          /* owned, NUL-terminated (value kind 2) */
    zav_symbol *nodetype;     /* "document", "element", "attribute", "text", ... */
    void *parentnode;
    kvd_linklist *childnodes; /* made on the first insertion; owns its nodes */
    void *firstchild;
    void *lastchild;
    void *previoussibling;
    void *nextsibling;
    kvd_linklist *attributes; /* attribute nodes of an element; owns them */
    void *ownerdocument;       /* null for a document */
    unsigned char valuekind;
} kvd_xml_node;

typedef struct kvd_xml_document {
    kvd_object_header ob;
    kvd_xml_node node;
    zav_symbol *filename;     /* last file read or written */
    short path;               /* host folder of that file */
    void *currentnode;        /* the node receiving children while parsing */
    int64_t depth;            /* nesting while parsing */
    char encodingknown;       /* write a declaration naming `encoding` */
    zav_symbol *encoding;     /* "utf-8" unless a declaration or createheader set another */
    void *parse;              /* the running parse, or null */
} kvd_xml_document;

typedef struct kvd_xml_element {
    kvd_object_header ob;
    kvd_xml_node node;
} kvd_xml_element;

typedef struct kvd_xml_attribute {
    kvd_object_header ob;
    kvd_xml_node node;
    int64_t specified;        /* 1 when read from a file */
    void *ownerelement;       /* the element whose list holds it, or null */
} kvd_xml_attribute;

/* Text, comment and CDATA nodes. */
typedef struct kvd_xml_charnode {
    kvd_object_header ob;
    kvd_xml_node node;
    int64_t length;           /* bytes of data without the NUL */
    char *data;               /* length + 1 bytes, owned; null while empty */
} kvd_xml_charnode;
typedef kvd_xml_charnode kvd_xml_text;
typedef kvd_xml_charnode kvd_xml_comment;
typedef kvd_xml_charnode kvd_xml_cdata;

/* Registers the six classes; called once at start-up. */
KVD_EXPORT kvd_err kvd_xml_init(void);

/* A new, empty document (encoding "utf-8", no declaration to write); the arguments are ignored. */
KVD_EXPORT kvd_xml_document *kvd_xml_document_new(zav_symbol *s, long argc, zav_atom *argv);

/* ---- records and classes ---- */
/* Initialise or release a record in place as the constructors and destructors do; answer 0. */
KVD_EXPORT kvd_err kvd_xml_node_new(void *node, zav_symbol *type);
KVD_EXPORT kvd_err kvd_xml_charnode_new(void *node, zav_symbol *type);
KVD_EXPORT kvd_err kvd_xml_node_free(void *node);
KVD_EXPORT kvd_err kvd_xml_charnode_free(void *node);
/* Give a class the node attributes and methods (with the value methods); the character-data
 * form adds those first. */
KVD_EXPORT kvd_err kvd_xml_node_addinterface(void *c);
KVD_EXPORT kvd_err kvd_xml_charnode_addinterface(void *c);

/* ---- tree edits ----
 * A new child is refused ('EROR', nothing changes) when it already has a parent or an owning
 * element, or is the parent or one of its ancestors: attached nodes move by removing (which frees
 * them) and making new ones. Edits run inside the library-wide critical region. */
KVD_EXPORT kvd_err kvd_xml_node_appendchild(void *node, void *child);
/* At the reference child's place; first when ref is null or not a child. */
KVD_EXPORT kvd_err kvd_xml_node_insertbefore(void *node, void *child, void *ref);
/* Frees the old child; 0 also when it is not a child. */
KVD_EXPORT kvd_err kvd_xml_node_replacechild(void *node, void *child, void *old);
KVD_EXPORT kvd_err kvd_xml_node_removechild(void *node, void *child);
KVD_EXPORT long kvd_xml_node_haschildnodes(void *node);
KVD_EXPORT kvd_err kvd_xml_node_clonenode(void *node, void *any);
KVD_EXPORT kvd_err kvd_xml_node_removeallchildren(void *node);

/* ---- documents ---- */
KVD_EXPORT void *kvd_xml_document_createelement(kvd_xml_document *doc, zav_symbol *name);
/* Text may be null (empty data). */
KVD_EXPORT void *kvd_xml_document_createtextnode(kvd_xml_document *doc, const char *text);
KVD_EXPORT void *kvd_xml_document_createcomment(kvd_xml_document *doc, const char *text);
KVD_EXPORT void *kvd_xml_document_createcdatasection(kvd_xml_document *doc, const char *text);
KVD_EXPORT void *kvd_xml_document_createattribute(kvd_xml_document *doc, zav_symbol *name);
/* A new list of the matching nodes in document order, freed with kvd_linklist_chuck (the nodes
 * stay in the tree); null when none matches. Character nodes match "text", "comment", "cdata". */
KVD_EXPORT kvd_linklist *kvd_xml_document_getelementsbytagname(kvd_xml_document *doc,
                                                               zav_symbol *name);
/* The pre-order search from node (attribute nodes are not visited), appending to *list and
 * making it on the first match. */
KVD_EXPORT kvd_err kvd_xml_node_getelementsbytagname_helper(void *node, zav_symbol *name,
                                                            kvd_linklist **list);

/* ---- elements ---- */
/* The value of the named attribute through the host's attribute getter ("nodevalue"). */
KVD_EXPORT kvd_err kvd_xml_element_getattribute(void *element, zav_symbol *name, long *argc,
                                                zav_atom **argv);
/* Sets the named attribute, adding it at the end of the list when it is new. */
KVD_EXPORT kvd_err kvd_xml_element_setattribute(void *element, zav_symbol *name, long argc,
                                                zav_atom *argv);
/* 0 when an attribute of that name was removed (and freed), else 'EROR'. */
KVD_EXPORT kvd_err kvd_xml_element_removeattribute(void *element, zav_symbol *name);
KVD_EXPORT void *kvd_xml_element_getattributenode(void *element, zav_symbol *name);
/* Replaces (frees) an attribute of the same name. A node already in this element's list changes
 * nothing (0); one owned by another element or sitting in a child list answers 'EROR'. */
KVD_EXPORT kvd_err kvd_xml_element_setattributenode(void *element, void *attr);
/* 0 always: frees the first attribute bearing attr's name, if any. */
KVD_EXPORT kvd_err kvd_xml_element_removeattributenode(void *element, void *attr);
KVD_EXPORT kvd_linklist *kvd_xml_element_getelementsbytagname(void *element, zav_symbol *name);
/* Calls fn(attribute node, arg) on each attribute; 0 for a null element or no attributes. */
KVD_EXPORT kvd_err kvd_xml_element_attributes_funall(void *element, zav_listfn fn, void *arg);
/* 1 when the node's name is s (0 for a null s): the comparison of every look-up by name. */
KVD_EXPORT long kvd_xml_element_symcompare(void *node, zav_symbol *s);
KVD_EXPORT long kvd_xml_attr_symcompare(void *node, zav_symbol *s);

/* ---- node values ----
 * A value is atoms (owning the objects they hold) or text, which reads as atoms by the host's
 * text rules. Getters follow the host's attribute convention: with a count and an array given
 * they fill at most that many atoms, otherwise they allocate (kvd_getbytes) for the caller. */
KVD_EXPORT kvd_err kvd_xml_node_getnodevalue(void *node, void *attr, long *argc, zav_atom **argv);
/* Copies the atoms (at most 2048); frees the old value's objects the new one does not hold. */
KVD_EXPORT kvd_err kvd_xml_node_nodevalue(void *node, void *attr, long argc, zav_atom *argv);
/* Frees each distinct object of the value once, then the value. */
KVD_EXPORT kvd_err kvd_xml_node_nodevalue_clear(void *node);
KVD_EXPORT kvd_err kvd_xml_node_setnodevalueasstring(void *node, const char *text);
/* With *len nonzero and *text given: at most *len - 1 bytes and a NUL into *text, *len becoming
 * min(source length + 1, *len); otherwise *text is allocated (kvd_getbytes of *len bytes). */
KVD_EXPORT kvd_err kvd_xml_node_getnodevalueasstring(void *node, long *len, char **text);
KVD_EXPORT kvd_err kvd_xml_node_setnodevalueasatoms(void *node, void *ignored, long argc,
                                                    zav_atom *argv);
KVD_EXPORT kvd_err kvd_xml_node_getnodevalueasatoms(void *node, void *ignored, long *argc,
                                                    zav_atom **argv);

/* First atom of the value; the empty symbol, 0 or 0.0 without one. */
KVD_EXPORT zav_symbol *kvd_xml_node_getnodevalue_sym(void *node);
KVD_EXPORT int64_t kvd_xml_node_getnodevalue_long(void *node);
KVD_EXPORT float kvd_xml_node_getnodevalue_float(void *node);
/* Copy the first min(count, limit) converted atoms; answer the value's atom count. */
KVD_EXPORT long kvd_xml_node_getnodevalue_sym_array(void *node, long limit, zav_symbol **out);
KVD_EXPORT long kvd_xml_node_getnodevalue_long_array(void *node, long limit, int64_t *out);
KVD_EXPORT long kvd_xml_node_getnodevalue_float_array(void *node, long limit, float *out);
KVD_EXPORT kvd_err kvd_xml_node_nodevalue_sym(void *node, zav_symbol *v);
KVD_EXPORT kvd_err kvd_xml_node_nodevalue_long(void *node, int64_t v);
KVD_EXPORT kvd_err kvd_xml_node_nodevalue_float(void *node, float v);
/* At most 2048 values; a count of 0 leaves the value empty. */
KVD_EXPORT kvd_err kvd_xml_node_nodevalue_sym_array(void *node, long count, zav_symbol *const *v);
KVD_EXPORT kvd_err kvd_xml_node_nodevalue_long_array(void *node, long count, const int64_t *v);
KVD_EXPORT kvd_err kvd_xml_node_nodevalue_float_array(void *node, long count, const float *v);

KVD_EXPORT zav_symbol *kvd_xml_element_getattribute_sym(void *element, zav_symbol *name);
KVD_EXPORT int64_t kvd_xml_element_getattribute_long(void *element, zav_symbol *name);
KVD_EXPORT float kvd_xml_element_getattribute_float(void *element, zav_symbol *name);
KVD_EXPORT long kvd_xml_element_getattribute_sym_array(void *element, zav_symbol *name, long limit,
                                                       zav_symbol **out);
KVD_EXPORT long kvd_xml_element_getattribute_long_array(void *element, zav_symbol *name,
                                                        long limit, int64_t *out);
KVD_EXPORT long kvd_xml_element_getattribute_float_array(void *element, zav_symbol *name,
                                                         long limit, float *out);
KVD_EXPORT kvd_err kvd_xml_element_setattribute_sym(void *element, zav_symbol *name, zav_symbol *v);
KVD_EXPORT kvd_err kvd_xml_element_setattribute_long(void *element, zav_symbol *name, int64_t v);
KVD_EXPORT kvd_err kvd_xml_element_setattribute_float(void *element, zav_symbol *name, float v);
KVD_EXPORT kvd_err kvd_xml_element_setattribute_sym_array(void *element, zav_symbol *name,
                                                          long count, zav_symbol *const *v);
KVD_EXPORT kvd_err kvd_xml_element_setattribute_long_array(void *element, zav_symbol *name,
                                                           long count, const int64_t *v);
KVD_EXPORT kvd_err kvd_xml_element_setattribute_float_array(void *element, zav_symbol *name,
                                                            long count, const float *v);

/* Parses text into atoms by the host's text rules. A nonzero *count on entry is the array's
 * capacity (0: it holds 2048); *count becomes the number stored. */
KVD_EXPORT kvd_err kvd_xml_text_toatoms(const char *text, long *count, zav_atom *atoms);
/* The text form of the atoms, joined by single blanks, into buf: longs "%lld", floats "%f" with
 * trailing zeros removed ("1.", "0.25"), symbols as their text, objects as their class name,
 * dollar atoms "$" and the number or name. Answers the length before the last blank is removed.
 * buf needs room for 320 bytes per number and a symbol's or class name's length + 3. */
KVD_EXPORT long kvd_xml_atoms_totext(char *buf, long argc, const zav_atom *argv);
/* Appends one atom's text form and a blank (nothing for other atom types) to the NUL-terminated
 * text in buf; answers the bytes appended. Room as for kvd_xml_atoms_totext. */
KVD_EXPORT long kvd_xml_appendatom(const zav_atom *a, char *buf);

/* ---- character data (text, comment and CDATA nodes) ----
 * Offsets are clamped into 0..length and negative counts count as 0. */
/* A new string the caller frees with kvd_freebytes(p, strlen(p) + 1); null without data. */
KVD_EXPORT char *kvd_xml_charnode_substringdata(void *node, long offset, long count);
KVD_EXPORT kvd_err kvd_xml_charnode_appenddata(void *node, const char *text);
KVD_EXPORT kvd_err kvd_xml_charnode_insertdata(void *node, long offset, const char *text);
KVD_EXPORT kvd_err kvd_xml_charnode_deletedata(void *node, long offset, long count);
KVD_EXPORT kvd_err kvd_xml_charnode_replacedata(void *node, long offset, long count,
                                                const char *text);
KVD_EXPORT kvd_err kvd_xml_charnode_splittext(void *node, long offset);

/* ---- reading ----
 * Names and texts arrive in the host's encoding. Documents nest at most KVD_XML_MAX_DEPTH levels;
 * no external entity or document type definition is ever read. */
/* Reads a file into the document, replacing its children: the file named by a symbol first atom
 * (found on the search path), else the one the open dialog gives. 0, or 'EROR' (a missing file, a
 * cancelled dialog, a name of 2048 bytes or more, or a parse error, which posts its messages). */
KVD_EXPORT kvd_err kvd_xml_document_read(kvd_xml_document *doc, zav_symbol *s, long argc,
                                         zav_atom *argv);
/* Parses a NUL-terminated text into the emptied document. */
KVD_EXPORT kvd_err kvd_xml_document_read_buffer(kvd_xml_document *doc, const char *text);
/* Parses a NUL-terminated text into the document as it is (the caller emptied it). */
KVD_EXPORT kvd_err kvd_xml_document_process_buffer(kvd_xml_document *doc, const char *text);
/* "utf-8", "utf-16", "iso-8859-1" or "us-ascii" (as symbols) sets the encoding and asks for a
 * declaration when writing; any other symbol sets "utf-8" and no declaration. */
KVD_EXPORT void kvd_xml_document_createheader(kvd_xml_document *doc, zav_symbol *encoding);
/* Converts parsed (UTF-8) text to the host's encoding: *out is new host memory (sysmem_freeptr);
 * answers its length with the NUL, or 0 with *out null on failure. */
KVD_EXPORT long kvd_xml_document_decode(kvd_xml_document *doc, const char *text, char **out);
/* The parser's handlers, each given the document. */
KVD_EXPORT void kvd_xml_document_xmlparse_xmldecl(void *doc, const char *version,
                                                  const char *encoding, int standalone);
KVD_EXPORT void kvd_xml_document_xmlparse_element_start(void *doc, const char *name,
                                                        const char **atts);
KVD_EXPORT void kvd_xml_document_xmlparse_element_end(void *doc, const char *name);
KVD_EXPORT void kvd_xml_document_xmlparse_characterdata(void *doc, const char *s, int len);
KVD_EXPORT void kvd_xml_document_xmlparse_comment(void *doc, const char *data);
KVD_EXPORT void kvd_xml_document_xmlparse_cdata_start(void *doc);
KVD_EXPORT void kvd_xml_document_xmlparse_cdata_end(void *doc);
KVD_EXPORT void kvd_xml_document_xmlparse_default(void *doc, const char *s, int len);
KVD_EXPORT void kvd_xml_document_xmlparse_doctype_start(void *doc, const char *name,
                                                        const char *sysid, const char *pubid,
                                                        int has_internal_subset);
KVD_EXPORT void kvd_xml_document_xmlparse_doctype_end(void *doc);

/* ---- writing and printing ----
 * Text goes from the host's encoding to the document's. A character the encoding lacks is
 * written as a numeric character reference ("_" in a name); text escapes "&", "<", ">",
 * attribute values also '"'; CDATA is split at "]]>" and "--" in a comment written "- -". */
/* Writes the file named by a symbol first atom (in the default folder), else the one the save
 * dialog gives ("untitled.xml" proposed; cancelling writes nothing). The file is written beside
 * its target and renamed over it, so a failed write leaves the old file as it was. Answers 0. */
KVD_EXPORT kvd_err kvd_xml_document_write(kvd_xml_document *doc, zav_symbol *s, long argc,
                                          zav_atom *argv);
/* Sends the text, piece by piece, as "append"(NUL-terminated text) to buffer; 'EROR' without
 * sending anything for a "utf-16" document, whose text cannot travel NUL-terminated. */
KVD_EXPORT kvd_err kvd_xml_document_write_buffer(kvd_xml_document *doc, void *buffer);
/* Posts the tree on the console, one line per node (4 blanks per level). */
KVD_EXPORT kvd_err kvd_xml_document_print(kvd_xml_document *doc);
/* One node and its subtree at depth (tabs) to a file or a buffer object. */
KVD_EXPORT kvd_err kvd_xml_node_write(void *node, zav_filehandle fh, long depth);
KVD_EXPORT kvd_err kvd_xml_node_write_to_buffer(void *node, void *buffer, long depth);
/* One piece converted into the encoding of the node's document (UTF-8 for a node without one)
 * and written or appended; *len becomes the bytes written. */
KVD_EXPORT kvd_err kvd_xml_node_encode_and_write(void *node, zav_filehandle fh, long *len,
                                                 const char *text);
KVD_EXPORT kvd_err kvd_xml_node_encode_and_write_to_buffer(void *node, void *buffer, long *len,
                                                           const char *text);
/* The attribute value with '"', '&', '<', '>' as entities in new host memory (sysmem_freeptr),
 * *len updated; null when nothing needs escaping. */
KVD_EXPORT char *kvd_xml_convert_entities(const char *text, long *len);
KVD_EXPORT kvd_err kvd_xml_node_print(void *node, long depth);

#ifdef __cplusplus
}
#endif

#endif
