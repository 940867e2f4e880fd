// Creation arguments of a box ("@name values..." groups after its ordinary arguments) and
// "attrindex", which sets one element of a list-valued attribute.
#include "hostbind/hostbind_internal.h"

#include "kvd_error.h"
#include "kvd_memory.h"
#include "kvd_object.h"
#include "kvd_zav_attr.h"

#include <cstring>

using namespace kvd_zav;

namespace {

bool is_attr_word(const zav_atom &a) { return a.a_type == A_SYM && a.a_w.w_sym && a.a_w.w_sym->s_name[0] == '@'; }

// Never null, so the result can go straight to a "%s".
const char *class_text(void *box) {
    zav_symbol *c = box ? object_classname(box) : nullptr;
    return c ? c->s_name : "";
}

// Tries the host-side attribute, then the inner object's attribute, then an inner method that
// kvd_object_method_argsafe_get returns, and last the attrindex word; the first that fits takes
// the whole group. If none does, an error is posted and the caller goes on with the next group.
void apply(void *box, zav_symbol *name, long argc, zav_atom *argv) {
    if (zav_kvd_obex_attr_usercanset(box, name)) {
        zav_kvd_obex_attr_method_direct(box, name, argc, argv);
        return;
    }
    if (void *inner = zav_kvd_obex_kvdob_get(box)) {
        if (kvd_object_attr_usercanset(inner, name)) {
            kvd_object_method(inner, name, argc, argv);
            return;
        }
        if (zav_symbol *m = kvd_object_method_argsafe_get(inner, name)) {
            object_method_typed(inner, m, argc, argv, nullptr);
            return;
        }
    }
    if (name == _kvd_sym_attrindex) {
        zav_kvd_attrindex(box, nullptr, argc, argv);
        return;
    }
    kvd_object_error(box, "%s: \"%s\" is not a valid attribute argument", class_text(box), name->s_name);
}

}  // namespace

long zav_kvd_attr_args_offset(long argc, zav_atom *argv) { return attr_args_offset(argc, argv); }

void zav_kvd_attr_args(void *box, long argc, zav_atom *argv) {
    if (!box || argc <= 0 || !argv) return;
    long i = zav_kvd_attr_args_offset(argc, argv);
    // Each pass starts at an '@' word. In "@dim 320 240 @name x" the first pass covers atoms 0 to
    // 2 and the second starts at 3. No group is begun on the last atom.
    while (i < argc - 1) {
        long end = i + 1;
        while (end < argc && !is_attr_word(argv[end])) end++;
        // The + 1 drops the '@'. For "@dim 320 240" at i = 0, end is 3, so two values are passed
        // from argv + 1. A word followed at once by another passes count 0 and a null pointer.
        apply(box, gensym(argv[i].a_w.w_sym->s_name + 1), end - i - 1, end - i > 1 ? argv + i + 1 : nullptr);
        i = end;
    }
}

// Takes a name, an index and a value; a missing index or value counts as 0. The whole list is
// read, changed in a copy and sent back to the box as a message under the attribute's name.
void *zav_kvd_attrindex(void *box, zav_symbol *, long argc, zav_atom *argv) {
    if (!box) return nullptr;
    zav_symbol *name = argc > 0 && argv && argv[0].a_type == A_SYM ? argv[0].a_w.w_sym : _kvd_sym_nothing;
    long index = argc > 1 && argv ? long(atom_getlong(&argv[1])) : 0;
    zav_atom value;
    if (argc > 2 && argv) value = argv[2];
    else atom_setlong(&value, 0);
    // Nothing outside the list is written, and the new list must travel in the host's count.
    if (index < 0 || index >= kMaxHostCount) {
        kvd_object_error(box, "%s: attrindex: index %ld out of range", class_text(box), index);
        return nullptr;
    }
    long n = 0;
    zav_atom *cur = nullptr;
    // The host-side attribute when the box has one of that name, else the inner object's.
    if (attr_find(zav_kvd_obex_attrlist_get(box), name)) zav_kvd_obex_attr_get(box, name, &n, &cur);
    else inner_value(zav_kvd_obex_kvdob_get(box), name, &n, &cur);
    if (!cur) n = 0;
    if (index < n) {
        cur[index] = value;
        typedmess(box, name, n, cur);
    } else if (auto *list = static_cast<zav_atom *>(kvd_getbytes((index + 1) * long(sizeof(zav_atom))))) {
        if (n > 0) std::memcpy(list, cur, size_t(n) * sizeof(zav_atom));
        for (long k = n; k < index; k++) atom_setlong(&list[k], 0);
        list[index] = value;
        typedmess(box, name, index + 1, list);
        // kvd_freebytes is given the size again, so it must match the one used for the allocation.
        kvd_freebytes(list, (index + 1) * long(sizeof(zav_atom)));
    }
    if (cur) sysmem_freeptr(cur);
    return nullptr;
}
