// Attributes of boxes: host-side attribute lists and their messages, setting and reading both
// kinds of attribute through the box, and the answers to the host's attribute queries.
//
// A box's host-side list is its own (extension entry "zav_kvd_attrlist", made by its first
// per-object attribute as a retained copy of its class's list) or else its class's. Host-side
// attributes are called with the box as owner.
#include "hostbind/hostbind_internal.h"

#include "kvd_attr.h"
#include "kvd_error.h"
#include "kvd_object.h"
#include "kvd_zav_attr.h"
#include "runtime/attr_internal.h"

#include <cstring>
#include <vector>

using namespace kvd_zav;

// ---- attribute objects ----

namespace kvd_zav {

// The name comes from the attribute object itself, through its getname method. A null attribute
// gives a null name, which the loops and add_attr_messages take as "skip this one".
zav_symbol *attr_name(void *attr) { return attr ? static_cast<zav_symbol *>(object_method(attr, _kvd_sym_getname)) : nullptr; }

// An attribute that has no method for the query counts as allowing it; only a method that answers
// zero refuses. A null attribute allows nothing.
bool attr_allows(void *attr, zav_symbol *query) {
    if (!attr) return false;
    return !zgetfn(attr, query) || object_method(attr, query) != nullptr;
}

// A_GIMME is the fallback when the attribute has no getmethodtype, so its message is then
// registered with the general argument-list type.
long attr_methodtype(void *attr, zav_symbol *which) {
    if (!attr || !zgetfn(attr, _kvd_sym_getmethodtype)) return A_GIMME;
    return long(intptr_t(object_method(attr, _kvd_sym_getmethodtype, which)));
}

// A null list, a null name and a name that is not there all give null, so callers need not test
// the list first.
void *attr_find(zav_linklist *list, zav_symbol *name) {
    if (!list || !name) return nullptr;
    void *found = nullptr;
    linklist_findfirst(list, &found, reinterpret_cast<zav_cmpfn>(kvd_attr_symcompare), name);
    return found;
}

// An attribute "gain" yields up to two messages on the target: "gain" bound to setfn and "getgain"
// bound to getfn, each added only when the user may do that. The "get" put in front here is what
// after_get and zav_kvd_method_is_attr take off again.
void add_attr_messages(const Target &t, void *attr, zav_method setfn, zav_method getfn) {
    zav_symbol *name = attr_name(attr);
    if (!name) return;
    if (attr_allows(attr, _kvd_sym_usercanset))
        add_by_type(t, attr_methodtype(attr, _kvd_sym_set), setfn, name->s_name);
    if (attr_allows(attr, _kvd_sym_usercanget))
        add_by_type(t, attr_methodtype(attr, _kvd_sym_get), getfn, format_name("get%s", name)->s_name);
}

// The outputs are cleared first, so a box without an inner object reads as count 0 and a null
// array. An array that comes back belongs to the caller, who frees it with sysmem_freeptr.
void inner_value(void *inner, zav_symbol *name, long *argc, zav_atom **argv) {
    *argc = 0;
    *argv = nullptr;
    if (inner) kvd_object_method(inner, format_name("get%s", name), argc, argv);
}

// Calls the box's own dumpout method directly. Nothing is sent when the box has none or when
// count_fits refuses the count.
void send_dumpout(void *box, zav_symbol *s, long argc, zav_atom *argv) {
    auto fn = reinterpret_cast<BoxFn>(reinterpret_cast<void (*)()>(zgetfn(box, _kvd_sym_dumpout)));
    if (fn && count_fits(box, argc)) fn(box, s, argc, argv);
}

}  // namespace kvd_zav

namespace {

// The result can be null for an attribute that offers no such function, so it must be tested
// before the call; the same holds for setter_of.
kvd_attr_getter getter_of(void *attr) {
    return reinterpret_cast<kvd_attr_getter>(object_method(attr, _kvd_sym_getmethod, _kvd_sym_get));
}
kvd_attr_setter setter_of(void *attr) {
    return reinterpret_cast<kvd_attr_setter>(object_method(attr, _kvd_sym_getmethod, _kvd_sym_set));
}

// Null means the box has no list of its own: zav_kvd_obex_attrlist_get then turns to the class's
// list, and zav_kvd_object_addattr builds one.
zav_linklist *own_list(void *box) {
    void *l = nullptr;
    if (object_obex_lookup(box, _kvd_sym_zav_kvd_attrlist, &l) != ZAV_ERR_NONE) return nullptr;
    return static_cast<zav_linklist *>(l);
}

// Expects a name that starts with "get" and drops its first three characters: "getgain" gives
// "gain". A null or shorter name gives _kvd_sym_nothing.
zav_symbol *after_get(zav_symbol *s) {
    return s && std::strlen(s->s_name) >= 3 ? gensym(s->s_name + 3) : _kvd_sym_nothing;
}

// Appends attr to *list (made when missing), then adds its messages.
kvd_err add_to(zav_linklist **list, const Target &t, void *attr) {
    // A new list is written through the caller's pointer, so the first attribute of a class leaves
    // its attrlist set for those that follow.
    if (!*list && !(*list = linklist_new())) return KVD_ERR_OUT_OF_MEMORY;
    // The list comes before the messages because both handlers find the attribute by name in that
    // list. If the append fails, no message is left behind that has no attribute to reach.
    if (linklist_append(*list, attr) < 0) return KVD_ERR_OUT_OF_MEMORY;
    add_attr_messages(t, attr, KVD_METHOD(zav_kvd_obex_attr_set), KVD_METHOD(zav_kvd_obex_attr_getdump));
    return KVD_ERR_NONE;
}

void notify_modified(void *box, void *attr) {
    object_notify(box, _kvd_sym_attr_modified, attr);
    // The object that stands for the box in the patcher gets the same notice, but only when it is
    // a different object, so that none is told twice.
    void *patcherbox = zav_kvd_obex_box_get(box);
    if (patcherbox && patcherbox != box) object_notify(patcherbox, _kvd_sym_attr_modified, attr);
}

}  // namespace

// ---- adding ----

kvd_err zav_kvd_classex_addattr(zav_kvd_classex *cx, void *attr) {
    if (!cx || !attr) return KVD_ERR_INVALID_PTR;
    return add_to(&cx->attrlist, {Style::Old, nullptr}, attr);
}

kvd_err zav_kvd_class_addattr(zav_class *c, void *attr) {
    // The class must already carry its zav_kvd_classex record; without it nothing is added and the
    // call returns KVD_ERR_INVALID_PTR.
    auto *cx = c ? static_cast<zav_kvd_classex *>(class_extra_lookup(c, _kvd_sym_zav_kvd_classex)) : nullptr;
    if (!cx || !attr) return KVD_ERR_INVALID_PTR;
    return add_to(&cx->attrlist, {Style::Class, c}, attr);
}

// Run by linklist_funall over the class's list. Each attribute gains a hold for the box's copy, so
// either list can go without taking the attribute from the other; a failed append gives the hold
// back.
void zav_kvd_object_attr_duplicateretain(void *attr, zav_linklist *list) {
    object_retain(attr);
    if (linklist_append(list, attr) < 0) object_release(attr);
}

// The first call moves the box from the class's list to its own. If the class has a and b, adding
// c gives this box a, b, c while the class and its other boxes keep a, b. Later calls append to
// the same list.
kvd_err zav_kvd_object_addattr(void *box, void *attr) {
    if (!box || !attr) return KVD_ERR_INVALID_PTR;
    zav_linklist *list = own_list(box);
    if (!list) {
        if (!(list = linklist_new())) return KVD_ERR_OUT_OF_MEMORY;
        if (zav_kvd_classex *cx = classex_of(box))
            linklist_funall(cx->attrlist, reinterpret_cast<zav_listfn>(zav_kvd_object_attr_duplicateretain), list);
        // Owned: the list, and its holds on the attributes, go with the box.
        if (object_obex_store(box, _kvd_sym_zav_kvd_attrlist, list) != ZAV_ERR_NONE) {
            // The box did not take the list over, so it is still ours to free.
            object_free(list);
            return KVD_ERR_OUT_OF_MEMORY;
        }
    }
    // The list exists by now, so add_to never replaces it and the local pointer need not be stored
    // back.
    return add_to(&list, {Style::Object, box}, attr);
}

// ---- host-side access ----

zav_linklist *zav_kvd_obex_attrlist_get(void *box) {
    if (!box) return nullptr;
    // The box's own list stands in place of the class's, not beside it: it already holds the class
    // attributes present when it was made.
    if (zav_linklist *l = own_list(box)) return l;
    zav_kvd_classex *cx = classex_of(box);
    return cx ? cx->attrlist : nullptr;
}

// Serves as the handler of every host-side set message, with the message's own name picking the
// attribute. No list, an unknown name or an attribute without a setter gives KVD_ERR_GENERIC;
// otherwise the setter's result is returned.
kvd_err zav_kvd_obex_attr_set(void *box, zav_symbol *name, long argc, zav_atom *argv) {
    zav_linklist *list = zav_kvd_obex_attrlist_get(box);
    if (!list) return KVD_ERR_GENERIC;
    void *attr = attr_find(list, name);
    kvd_attr_setter set = attr ? setter_of(attr) : nullptr;
    kvd_err e = set ? set(box, attr, argc, argv) : kvd_err(KVD_ERR_GENERIC);
    notify_modified(box, attr);
    return e;
}

// An unknown name or an attribute without a getter returns KVD_ERR_NONE and leaves argc and argv
// untouched, so callers must set them to 0 and null beforehand.
kvd_err zav_kvd_obex_attr_get(void *box, zav_symbol *name, long *argc, zav_atom **argv) {
    zav_linklist *list = zav_kvd_obex_attrlist_get(box);
    if (!list) return KVD_ERR_GENERIC;
    void *attr = attr_find(list, name);
    kvd_attr_getter get = attr ? getter_of(attr) : nullptr;
    return get && argc && argv ? get(box, attr, argc, argv) : kvd_err(KVD_ERR_NONE);
}

// Answers "getgain" by reading "gain" and sending its value out of the dumpout under that bare
// name.
void *zav_kvd_obex_attr_getdump(void *box, zav_symbol *s, long, zav_atom *) {
    zav_symbol *name = after_get(s);
    long n = 0;
    zav_atom *v = nullptr;
    kvd_err e = zav_kvd_obex_attr_get(box, name, &n, &v);
    if (e == KVD_ERR_NONE) send_dumpout(box, name, n, v);
    else kvd_error_code(box, e);
    // Freed on both paths, since a getter may have filled the array before it reported an error.
    if (v) sysmem_freeptr(v);
    return nullptr;
}

// Looks at host-side attributes only. A 0 for an attribute of the inner object is what lets the
// creation arguments go on to try that object.
long zav_kvd_obex_attr_usercanset(void *box, zav_symbol *name) {
    void *attr = attr_find(zav_kvd_obex_attrlist_get(box), name);
    return attr && attr_allows(attr, _kvd_sym_usercanset) ? 1 : 0;
}

// Sets as zav_kvd_obex_attr_set does, but sends no modified notices and drops the setter's result.
kvd_err zav_kvd_obex_attr_method_direct(void *box, zav_symbol *name, long argc, zav_atom *argv) {
    void *attr = attr_find(zav_kvd_obex_attrlist_get(box), name);
    if (kvd_attr_setter set = attr ? setter_of(attr) : nullptr) set(box, attr, argc, argv);
    return KVD_ERR_NONE;
}

// ---- inner attributes ----

void *zav_kvd_attr_set(void *box, zav_symbol *s, long argc, zav_atom *argv) {
    void *inner = zav_kvd_obex_kvdob_get(box);
    if (!inner) return nullptr;
    void *attr = object_attr_get(inner, s);
    // The message reaches the attribute when the inner class has no method of that name; the
    // attribute found once serves both the set and the mark, as the host's own dispatch would
    // set it (code level: only "canset" counts).
    if (attr && !zgetfn(inner, s) && !zgetfn(inner, _kvd_sym_attr_gettarget)) {
        kvd_attr_setter set = attr_allows(attr, _kvd_sym_canset) ? setter_of(attr) : nullptr;
        if (set) set(inner, attr, argc, argv);
    } else {
        // Taken when the inner object has no such attribute, has a method of that name, or has an
        // attr_gettarget method; its own dispatch then decides where the message goes.
        kvd_object_method(inner, s, argc, argv);
    }
    if (attr) {
        // Both routes end here. An attribute for which library_common finds no common record has
        // no flags to mark, yet its notice is still sent.
        if (kvd_attr_common *c = kvd_attr_priv::library_common(attr)) c->flags |= KVD_ATTR_TOUCHED;
        object_notify(box, _kvd_sym_attr_modified, attr);
    }
    return nullptr;
}

// Without an inner object the outputs stay as the caller left them and the result is still
// KVD_ERR_NONE.
kvd_err zav_kvd_attr_get(void *box, zav_symbol *s, long *argc, zav_atom **argv) {
    if (void *inner = zav_kvd_obex_kvdob_get(box)) kvd_object_method(inner, format_name("get%s", s), argc, argv);
    return KVD_ERR_NONE;
}

// The inner object gets the full message name, such as "getdim", while the dumpout carries the
// bare "dim".
void *zav_kvd_attr_getdump(void *box, zav_symbol *s, long, zav_atom *) {
    void *inner = zav_kvd_obex_kvdob_get(box);
    if (!inner) return nullptr;
    zav_symbol *name = after_get(s);
    long n = 0;
    zav_atom *v = nullptr;
    kvd_object_method(inner, s, &n, &v);
    send_dumpout(box, name, n, v);
    if (v) sysmem_freeptr(v);
    return nullptr;
}

// ---- the host's queries ----

kvd_err zav_kvd_obex_attr_getnames(void *box, long *count, zav_symbol ***names) {
    if (!count || !names) return KVD_ERR_INVALID_PTR;
    *count = 0;
    *names = nullptr;
    // Host-side names come first, then the inner object's. The two sets are not compared, so a
    // name found in both is listed twice.
    std::vector<zav_symbol *> all;
    zav_linklist *list = zav_kvd_obex_attrlist_get(box);
    for (long i = 0, n = list ? linklist_getsize(list) : 0; i < n; i++)
        if (zav_symbol *s = attr_name(linklist_getindex(list, i))) all.push_back(s);
    if (void *inner = zav_kvd_obex_kvdob_get(box)) {
        long n = 0;
        zav_symbol **keys = nullptr;
        object_attr_getnames(inner, &n, &keys);
        all.insert(all.end(), keys, keys + n);
        if (keys) sysmem_freeptr(keys);
    }
    // No names is a success with count 0 and a null array, and avoids asking for a block of zero
    // bytes.
    if (all.empty()) return KVD_ERR_NONE;
    // The vector ends with this function, so the names are copied to a host allocation that passes
    // to the caller.
    auto *out = static_cast<zav_symbol **>(sysmem_newptr(long(all.size() * sizeof(zav_symbol *))));
    if (!out) return KVD_ERR_OUT_OF_MEMORY;
    std::memcpy(out, all.data(), all.size() * sizeof(zav_symbol *));
    *count = long(all.size());
    *names = out;
    return KVD_ERR_NONE;
}

// A host-side attribute hides an inner one of the same name. zav_kvd_obex_attr_gettarget searches
// in the same order and must keep doing so, or the attribute and its owner would not match.
void *zav_kvd_obex_attr_getobject(void *box, zav_symbol *name) {
    if (void *a = attr_find(zav_kvd_obex_attrlist_get(box), name)) return a;
    void *inner = zav_kvd_obex_kvdob_get(box);
    return inner ? kvd_object_attr_get(inner, name) : nullptr;
}

void *zav_kvd_obex_attr_gettarget(void *box, zav_symbol *name) {
    if (attr_find(zav_kvd_obex_attrlist_get(box), name)) return box;
    void *inner = zav_kvd_obex_kvdob_get(box);
    return inner && kvd_object_attr_get(inner, name) ? inner : nullptr;
}

long zav_kvd_method_is_attr(void *box, zav_symbol *name) {
    if (!box || !name) return 0;
    // Setter and getter names both count: "dim" and "getdim" are each looked up as "dim".
    zav_symbol *a = std::strncmp(name->s_name, "get", 3) == 0 ? gensym(name->s_name + 3) : name;
    if (attr_find(zav_kvd_obex_attrlist_get(box), a)) return 1;
    void *inner = zav_kvd_obex_kvdob_get(box);
    return inner && kvd_object_attr_get(inner, a) ? 1 : 0;
}
