// Attribute presets and attribute listing. Presets need the XML document model, which does not
// exist yet: import and export say so and fail.
#include "kvd_error.h"
#include "kvd_object.h"

#include <string>

kvd_err kvd_object_exportattrs(void *o, zav_symbol *, long, zav_atom *) {
    if (!o) return KVD_ERR_INVALID_PTR;
    kvd_object_error(o, "kvd_object_exportattrs: attribute presets are not available yet");
    return KVD_ERR_GENERIC;
}

kvd_err kvd_object_importattrs(void *o, zav_symbol *, long, zav_atom *) {
    kvd_object_error(o, "kvd_object_importattrs: attribute presets are not available yet");
    return KVD_ERR_GENERIC;
}

namespace {

thread_local long t_print_depth = 0;

void print_attr_entry(void *key, void *value, void *owner) {
    kvd_attr_entry e = {static_cast<zav_symbol *>(key), value};
    object_print_attr(&e, owner);
}

}  // namespace

// Values are left out until attribute values can be turned into text here.
void object_print_attr(kvd_attr_entry *entry, void *owner) {
    (void)owner;
    if (!entry || !entry->value) return;
    void *attr = entry->value;
    std::string indent(5 * (size_t)(t_print_depth + 1), ' ');
    if (indent.size() > 255) indent.resize(255);
    zav_symbol *type = static_cast<zav_symbol *>(object_method(attr, gensym("gettype")));
    cpost("%sattribute: name=%s type=%s\n", indent.c_str(),
          entry->key && entry->key->s_name ? entry->key->s_name : "",
          type && type->s_name ? type->s_name : "undefined");
    ++t_print_depth;
    void *own = nullptr;
    if (object_obex_lookup(attr, gensym("attributes"), &own) == ZAV_ERR_NONE && own)
        hashtab_funall(static_cast<zav_hashtab *>(own), print_attr_entry, attr);
    --t_print_depth;
}
