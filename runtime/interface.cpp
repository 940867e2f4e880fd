// Class interfaces. A class takes over the list methods, private entry points and attributes of
// an interface class: list methods get a forwarder, private methods are reached through the
// class's "decorator", attributes are cloned with forwarding get and set functions. Records are
// kept as attributes of the forwarded entries and clones, and live as long as the classes.
#include "kvd_interface.h"

#include "attr_internal.h"
#include "kvd_error.h"
#include "kvd_object.h"
#include "kvd_symbols.h"
#include "runtime/kit_class.h"

#include <stdio.h>
#include <string.h>

namespace {

const char *name_of(zav_symbol *s) { return s && s->s_name ? s->s_name : ""; }

// A_GIMMEBACK is left out on purpose: its functions take a fifth argument for the answer, so
// callers test for it separately and call it through another pointer type.
bool is_list_type(long t) { return t == A_GIMME || (t >= A_DEFER && t <= A_USURP_LOW); }

// The two shapes in which a forwarded function is called. The entry's m_type[0] decides which one
// its m_fun is cast to, and the cast must match the function's real parameters.
typedef void *(*list_fn)(void *, zav_symbol *, long, zav_atom *);
typedef void *(*listback_fn)(void *, zav_symbol *, long, zav_atom *, zav_atom *);

// The object a call goes to: o for position 0, else the live object whose pointer o holds there.
void *target_of(void *o, long position) {
    // Position 0 can't be a real field offset, as the object's header lies there, so it is free to
    // mean that the object itself stands in for the interface.
    if (position == 0) return o;
    void *t = nullptr;
    // Copying the bytes reads the field at a bare byte offset without assuming anything about its
    // declared type. An empty field or one whose object is gone ends as null, so each caller has
    // to handle null.
    memcpy(&t, (char *)o + position, sizeof t);
    return object_valid(t) ? t : nullptr;
}

// A record pointer kept as a long attribute of an entry or an attribute object.
void store_record(void *holder, zav_symbol *key, zav_symbol *type, long flags, const void *rec) {
    // The pointer travels as decimal text because the attribute is made by parsing: a record at
    // 0x1000 is stored as "4096", and read_record turns the number back into the pointer. The
    // longest 64-bit value takes 20 characters with its sign, so 32 bytes are enough.
    char text[32];
    snprintf(text, sizeof text, "%lld", (long long)(intptr_t)rec);
    object_addattr_parse(holder, key->s_name, type, flags, text);
}

// Nothing checks T against what was stored, so key and T must be the pair used with store_record.
// Null means that the holder has no such attribute or that it holds 0.
template <class T> T *read_record(void *holder, zav_symbol *key) {
    if (!holder || !object_attr_get(holder, key)) return nullptr;
    return (T *)(intptr_t)object_attr_getlong(holder, key);
}

// The record only borrows ic and entry: entry points into the interface class's own method table,
// or is handed on from another record. Null when memory runs out.
kvd_interface_methodinfo *new_methodinfo(long flags, long position, void *ic, zav_messlist *entry) {
    auto *info = (kvd_interface_methodinfo *)sysmem_newptrclear((long)sizeof(kvd_interface_methodinfo));
    if (!info) return nullptr;
    info->flags = flags;
    info->position = position;
    info->interface_class = ic;
    info->entry = entry;
    return info;
}

// With create false this is a plain lookup that leaves the class untouched, which is what queries
// use. With create true a missing table is made and hung on the class under key.
zav_hashtab *extra_table(void *c, zav_symbol *key, bool create) {
    auto *h = (zav_hashtab *)class_extra_lookup((zav_class *)c, key);
    if (h || !create) return h;
    h = hashtab_new(0);
    if (!h) return nullptr;
    // Values are records and classes, never owned.
    hashtab_flags(h, ZAV_OBEX_NOT_OWNED);
    // A table the class did not take would be reachable from nowhere, so it is freed here.
    if (class_extra_store((zav_class *)c, key, h) != ZAV_ERR_NONE) {
        hashtab_free(h);
        return nullptr;
    }
    return h;
}

// A private method of the interface, reached through the class's decorator.
void add_decorated(void *c, zav_symbol *name, long flags, long position, void *ic,
                   zav_messlist *entry) {
    // The record keeps the entry, but the decorator uses only its position: private methods have
    // no common argument list, so the caller is given the target object and no call is forwarded.
    zav_hashtab *h = extra_table(c, _kvd_sym_interface_decorators, true);
    kvd_interface_methodinfo *info = h ? new_methodinfo(flags, position, ic, entry) : nullptr;
    if (!info) return;
    if (hashtab_store(h, name, info) != ZAV_ERR_NONE) {
        // The table doesn't own its values, so a record it refused has to be freed by hand.
        sysmem_freeptr(info);
        return;
    }
    // One decorator serves all the private names of the class, so it is added once, and a
    // decorator the class already has is kept.
    if (!class_mess((zav_class *)c, _kvd_sym_decorator))
        kvd_class_addmethod(c, kvd::kit::method(kvd_interface_method_decorator), "decorator", A_CANT, 0);
}

// A missing query method counts as yes, as for the host.
bool allows(void *attr, zav_symbol *query) {
    if (!zgetfn(attr, query)) return true;
    return object_method(attr, query) != nullptr;
}

// The queries ask what is permitted while the flags say what is forbidden, so each "no" sets a
// bit. An attribute that answers 0 to canset and lacks the other three queries gives just
// ZAV_ATTR_NO_SET.
long flags_of(void *attr) {
    long f = 0;
    if (!allows(attr, _kvd_sym_canget)) f |= ZAV_ATTR_NO_GET;
    if (!allows(attr, _kvd_sym_canset)) f |= ZAV_ATTR_NO_SET;
    if (!allows(attr, _kvd_sym_usercanget)) f |= ZAV_ATTR_USER_NO_GET;
    if (!allows(attr, _kvd_sym_usercanset)) f |= ZAV_ATTR_USER_NO_SET;
    return f;
}

// The entry's own attributes ("undocumented" ...) as values of their own on the new entry.
void copy_entry_attrs(zav_messlist *from, zav_messlist *to) {
    long n = 0;
    zav_symbol **names = nullptr;
    if (object_attr_getnames(from, &n, &names) != ZAV_ERR_NONE) return;
    for (long i = 0; i < n; i++) {
        void *attr = object_attr_get(from, names[i]);
        if (!attr) continue;
        auto *type = (zav_symbol *)object_method(attr, _kvd_sym_gettype);
        long argc = 0;
        zav_atom *argv = nullptr;
        // argc and argv start as 0 and null, so if the read fails the new value is built empty and
        // there is nothing to free.
        object_attr_getvalueof(from, names[i], &argc, &argv);
        void *copy = zav_attr_value_new(names[i]->s_name, type, flags_of(attr), argc, argv);
        if (argv) sysmem_freeptr(argv);
        // Once added, the copy belongs to the new entry; only a refused one is freed here.
        if (copy && object_addattr(to, copy) != ZAV_ERR_NONE) object_free(copy);
    }
    sysmem_freeptr(names);
}

void add_method(void *c, void *ic, zav_symbol *name, zav_messlist *entry, long position,
                long flags) {
    if (class_mess((zav_class *)c, name)) return;  // the class's own method wins
    // The first type alone decides how the method is taken over: list types and A_GIMMEBACK get a
    // forwarder, A_CANT goes to the decorator table, and anything else, such as a method with
    // typed arguments, is reported and skipped.
    long t = entry->m_type[0];
    if (is_list_type(t) || t == A_GIMMEBACK) {
        // The forwarder is registered under the original type t, so the name is declared in c just
        // as it is in the interface. One function serves every forwarded name and finds its record
        // through the entry.
        kvd_class_addmethod(c, kvd::kit::method(kvd_interface_method_gimmeback), name->s_name, (int)t, 0);
        // The record has to hang on the entry just created in c, so that entry is looked up again
        // in the class's method table.
        auto *methods = (zav_hashtab *)class_extra_lookup((zav_class *)c, _kvd_sym_methods);
        void *added = nullptr;
        if (!methods || hashtab_lookup(methods, name, &added) != ZAV_ERR_NONE || !added) {
            object_post(nullptr, "kvd_class_interface_methodhash_cb: problems finding %s method",
                        name->s_name);
            return;
        }
        copy_entry_attrs(entry, (zav_messlist *)added);
        if (kvd_interface_methodinfo *info = new_methodinfo(flags, position, ic, entry))
            store_record(added, _kvd_sym_interface_methodinfo, _kvd_sym_long, 0, info);
    } else if (t == A_CANT) {
        add_decorated(c, name, flags, position, ic, entry);
    } else {
        object_post(nullptr,
                    "kvd_class_interface_methodhash_cb: unsupported method type for %s. trying to "
                    "add from %s to %s",
                    name->s_name, name_of(class_nameget((zav_class *)ic)),
                    name_of(class_nameget((zav_class *)c)));
    }
}

// A copy of an attribute whose get and set functions can be replaced, or null. The clone's own
// filters go: every read and write already passes the interface attribute's filters.
void *clone_attr(void *attr) {
    // An attribute that can't be cloned, or whose accessors can't be replaced, is skipped without
    // a message; add_attr then simply returns.
    if (!zgetfn(attr, _kvd_sym_object_clone) || !zgetfn(attr, _kvd_sym_setmethod)) return nullptr;
    void *clone = object_method(attr, _kvd_sym_object_clone);
    if (!clone) return nullptr;
    if (kvd_attr_common *cc = kvd_attr_priv::library_common(clone)) {
        void *fg = cc->filterget, *fs = cc->filterset;
        // Both fields are cleared before the filters are freed, so the clone never points at a
        // freed filter.
        cc->filterget = cc->filterset = nullptr;
        if (fg) object_free(fg);
        if (fs) object_free(fs);
    }
    return clone;
}

void add_attr(void *c, void *ic, zav_symbol *name, void *attr, long position, long flags) {
    // An attribute already in the class is kept. The message about it appears only when the caller
    // asked for it with KVD_INTERFACE_REPORT_OVERRIDES.
    if (class_attr_get((zav_class *)c, name)) {
        if (flags & KVD_INTERFACE_REPORT_OVERRIDES)
            object_post(nullptr,
                        "kvd_class_interface_attrhash_cb: IGNORING OVERRIDDEN ATTRIBUTE %s. "
                        "trying to add from %s to %s",
                        name->s_name, name_of(class_nameget((zav_class *)ic)),
                        name_of(class_nameget((zav_class *)c)));
        return;
    }
    void *clone = clone_attr(attr);
    if (!clone) return;
    auto *info = (kvd_interface_attrinfo *)sysmem_newptrclear((long)sizeof(kvd_interface_attrinfo));
    if (!info) {
        object_free(clone);
        return;
    }
    info->flags = flags;
    info->position = position;
    info->interface_class = ic;
    info->attr = attr;
    info->name = name;
    // The original accessors are taken from the interface's attribute, not from the clone, whose
    // own are overwritten just below. They are called only for position 0; otherwise the target is
    // asked by name.
    info->get = (kvd_attr_getter)object_method(attr, _kvd_sym_getmethod, _kvd_sym_get);
    info->set = (kvd_attr_setter)object_method(attr, _kvd_sym_getmethod, _kvd_sym_set);
    object_method(clone, _kvd_sym_setmethod, _kvd_sym_get, kvd::kit::method(kvd_interface_attr_getter));
    object_method(clone, _kvd_sym_setmethod, _kvd_sym_set, kvd::kit::method(kvd_interface_attr_setter));
    // The record is an attribute of the clone itself, and the two flags keep users from reading or
    // setting what is really a raw pointer.
    store_record(clone, _kvd_sym_interface_attrinfo, _kvd_sym_atom_long,
                 KVD_ATTR_USER_NO_GET | KVD_ATTR_USER_NO_SET, info);
    // On success the clone stays with the class and the record must outlive it, since the
    // accessors read it on every call. On failure the clone goes first, because it holds the
    // record's address.
    if (kvd_class_addattr(c, clone) != KVD_ERR_NONE) {
        object_free(clone);
        sysmem_freeptr(info);
    }
}

// Calls fn(key, value) for every entry of h, from a snapshot of its keys.
template <class F> void for_each(zav_hashtab *h, F &&fn) {
    // fn may add to tables while the loop runs, so the walk uses a copied key list and looks each
    // value up afresh; an entry that is gone by then is skipped. A null table counts as empty.
    if (!h) return;
    long n = 0;
    zav_symbol **keys = nullptr;
    if (hashtab_getkeys(h, &n, &keys) != ZAV_ERR_NONE) return;
    for (long i = 0; i < n; i++) {
        void *v = nullptr;
        if (keys[i] && hashtab_lookup(h, keys[i], &v) == ZAV_ERR_NONE && v) fn(keys[i], v);
    }
    sysmem_freeptr(keys);
}

}  // namespace

// Takes over the methods, then the interface's own decorated entries, then the attributes. An
// entry that can't be taken over is skipped and the answer is still KVD_ERR_NONE; only bad
// arguments fail. The class size must already be set, as the check depends on it: with 8-byte
// pointers and a size of 48, position 40 passes (40 + 8 = 48) and 44 is refused.
kvd_err kvd_class_addinterface(void *c, void *ic, long position, long flags) {
    if (!c || !ic) return KVD_ERR_GENERIC;
    // A pointer field must lie inside the object.
    if (position < 0 ||
        (position > 0 && position + (long)sizeof(void *) > class_size((zav_class *)c)))
        return KVD_ERR_GENERIC;
    auto *ic_methods = (zav_hashtab *)class_extra_lookup((zav_class *)ic, _kvd_sym_methods);
    for_each(ic_methods, [&](zav_symbol *name, void *entry) {
        add_method(c, ic, name, (zav_messlist *)entry, position, flags);
    });
    // Private methods that ic itself got from another interface are passed on too. The new record
    // keeps the original entry but takes c's position, so the decorator leads to the ic object
    // first.
    for_each(extra_table(ic, _kvd_sym_interface_decorators, false), [&](zav_symbol *name, void *rec) {
        if (class_mess((zav_class *)c, name)) return;
        add_decorated(c, name, flags, position, ic, ((kvd_interface_methodinfo *)rec)->entry);
    });
    for_each((zav_hashtab *)class_attr_table((zav_class *)ic), [&](zav_symbol *name, void *attr) {
        add_attr(c, ic, name, attr, position, flags);
    });
    // Remembers the interface under its class name, without owning it.
    if (zav_hashtab *h = extra_table(c, _kvd_sym_interfaces, true))
        hashtab_store(h, class_nameget((zav_class *)ic), ic);
    return KVD_ERR_NONE;
}

// Runs in place of the interface's method: the message name s leads to the entry in o's class, the
// entry to its record, and the record to the target and the real function. An empty or stale
// pointer field gives null without a message.
void *kvd_interface_method_gimmeback(void *o, zav_symbol *s, long argc, zav_atom *argv,
                                     zav_atom *rv) {
    void *mo = object_getmethod_object(o, s);
    if (!mo) {
        kvd_object_error(o, "kvd_interface_method_gimmeback: couldn't find methodobject %s",
                         name_of(s));
        return nullptr;
    }
    auto *info = read_record<kvd_interface_methodinfo>(mo, _kvd_sym_interface_methodinfo);
    if (!info || !info->entry) return nullptr;
    void *target = target_of(o, info->position);
    if (!target) return nullptr;
    long t = info->entry->m_type[0];
    // A list function has no place for an answer list, so rv is dropped and left untouched.
    if (is_list_type(t)) return ((list_fn)(void (*)(void))info->entry->m_fun)(target, s, argc, argv);
    if (t == A_GIMMEBACK)
        return ((listback_fn)(void (*)(void))info->entry->m_fun)(target, s, argc, argv, rv);
    kvd_object_error(o, "kvd_interface_method_gimmeback: unsuported method type %s", name_of(s));
    return nullptr;
}

// Answers the object that implements the private method name on behalf of o, or null when o's
// class has no record of it or the pointer field holds no live object.
void *kvd_interface_method_decorator(void *o, zav_symbol *name) {
    if (!o || !name) return nullptr;
    zav_class *c = object_class(o);
    zav_hashtab *h = c ? extra_table(c, _kvd_sym_interface_decorators, false) : nullptr;
    void *rec = nullptr;
    if (!h || hashtab_lookup(h, name, &rec) != ZAV_ERR_NONE || !rec) return nullptr;
    void *target = target_of(o, ((kvd_interface_methodinfo *)rec)->position);
    // With position 0 the target is o itself, so there is no other object to name and the answer
    // is null.
    return target == o ? nullptr : target;
}

// For position 0 the original getter is called with the original attribute, not the clone it was
// reached through. Otherwise the target is asked by name, so its own attribute does the work, and
// the host's code is translated to the library's. An empty field is an error here, unlike in the
// method forwarder.
kvd_err kvd_interface_attr_getter(void *o, void *attr, long *argc, zav_atom **argv) {
    auto *info = read_record<kvd_interface_attrinfo>(attr, _kvd_sym_interface_attrinfo);
    if (!info) return KVD_ERR_GENERIC;
    if (!o) return KVD_ERR_INVALID_PTR;
    if (info->position == 0)
        return info->get ? info->get(o, info->attr, argc, argv) : (kvd_err)KVD_ERR_GENERIC;
    void *target = target_of(o, info->position);
    if (!target) return KVD_ERR_GENERIC;
    return kvd_err_from_zav_err(object_attr_getvalueof(target, info->name, argc, argv));
}

// The mirror of the getter: same choice by position, same codes for a missing record, object or
// target.
kvd_err kvd_interface_attr_setter(void *o, void *attr, long argc, zav_atom *argv) {
    auto *info = read_record<kvd_interface_attrinfo>(attr, _kvd_sym_interface_attrinfo);
    if (!info) return KVD_ERR_GENERIC;
    if (!o) return KVD_ERR_INVALID_PTR;
    if (info->position == 0)
        return info->set ? info->set(o, info->attr, argc, argv) : (kvd_err)KVD_ERR_GENERIC;
    void *target = target_of(o, info->position);
    if (!target) return KVD_ERR_GENERIC;
    return kvd_err_from_zav_err(object_attr_setvalueof(target, info->name, argc, argv));
}

// ---- self-test ----

namespace {

// The smallest class that can carry an interface by pointer: the offset of matrix is the position
// passed to kvd_class_addinterface.
struct Tester {
    kvd_object_header ob;
    void *matrix;
};

// Set once the class is registered; non-null makes later runs of the test reuse it.
void *g_tester_class = nullptr;

void *tester_new() {
    auto *x = static_cast<Tester *>(kvd::kit::object_alloc(&g_tester_class));
    if (!x) return nullptr;
    x->matrix = kvd_object_new(_kvd_sym_kvd_matrix, nullptr);
    return x;
}

void *tester_free(Tester *x) {
    if (x->matrix) kvd_object_free(x->matrix);
    x->matrix = nullptr;
    return nullptr;
}

// Adapts object_print_attr, which wants a key and value pair, to the callback form of
// hashtab_funall; owner is the object whose values are printed.
void print_entry(void *key, void *value, void *owner) {
    kvd_attr_entry e = {(zav_symbol *)key, value};
    object_print_attr(&e, owner);
}

}  // namespace

// Builds the class on the first call, then makes one instance, sends it a message and prints its
// attributes, so that the taken-over entries can be seen on the console. It checks none of the
// printed values; an error means only that the class or the instance could not be made.
kvd_err kvd_interface_tester_init(void) {
    if (!g_tester_class) {
        void *c = kvd::kit::class_new({"kvd_interface_tester", kvd::kit::method(tester_new),
                                       kvd::kit::method(tester_free), long(sizeof(Tester))});
        if (!c) return KVD_ERR_GENERIC;
        // The interface is added before the class is registered and before the first instance
        // exists.
        kvd_class_addinterface(c, kvd_class_findbyname(_kvd_sym_kvd_matrix),
                               (long)offsetof(Tester, matrix), 0);
        kvd_class_register(c);
        g_tester_class = c;
    }
    void *o = kvd_object_new(_kvd_sym_kvd_interface_tester);
    if (!o) return KVD_ERR_GENERIC;
    kvd_object_method(o, _kvd_sym_lock, (void *)1);
    zav_symbol *cname = kvd_object_classname(o);
    cpost("OBJECT: ptr=%x class=%s\n", (unsigned)(uintptr_t)o,
          cname && cname->s_name ? cname->s_name : "undefined");
    void *own = nullptr;
    // Attributes of the instance itself are optional, so the heading is printed only when there is
    // at least one.
    if (object_obex_lookup(o, _kvd_sym_attributes, &own) == ZAV_ERR_NONE && own &&
        hashtab_getsize((zav_hashtab *)own) > 0) {
        cpost("     OBJECT LOCAL ATTRIBUTES:\n");
        hashtab_funall((zav_hashtab *)own, print_entry, o);
    }
    cpost("     CLASS ATTRIBUTES:\n");
    if (auto *h = (zav_hashtab *)class_attr_table((zav_class *)kvd_object_class(o)))
        hashtab_funall(h, print_entry, o);
    kvd_object_free(o);
    return KVD_ERR_NONE;
}
