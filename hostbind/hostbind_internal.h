// What the files of the host binding layer share: finding a box's records, names formatted into
// the layer's fixed buffers, the 16-bit count rule, and deferred calls that die with their box.
#ifndef KVD_HOSTBIND_INTERNAL_H
#define KVD_HOSTBIND_INTERNAL_H

#include "kvd_symbols.h"
#include "kvd_zav.h"

#include <vector>

namespace kvd_zav {

// Names built from message names ("%s_defer", "get%s", ...) never exceed this, terminator
// included; longer ones are cut at a character boundary, the same way wherever they are built.
constexpr size_t kNameBuffer = 256;
// The host hands atom counts on as 16-bit numbers.
constexpr long kMaxHostCount = 32767;

// The class record: the function slot of the first "zav_kvd_classex" entry of the box's
// class's message list. The record usually sits right after the host's own first entry, so the
// walk is short.
inline zav_kvd_classex *classex_of(void *box) {
    if (!box) return nullptr;
    const zav_messlist *e = static_cast<zav_object *>(box)->o_messlist;
    zav_symbol *key = _kvd_sym_zav_kvd_classex;
    if (!e || !key) return nullptr;
    for (; e->m_sym; e++)
        if (e->m_sym == key) return reinterpret_cast<zav_kvd_classex *>(e->m_fun);
    return nullptr;
}

inline zav_kvd_obex **obex_slot(void *box, zav_kvd_classex *cx) {
    return reinterpret_cast<zav_kvd_obex **>(static_cast<char *>(box) + cx->obexoffset);
}

inline zav_kvd_obex *obex_of(void *box) {
    zav_kvd_classex *cx = classex_of(box);
    return cx ? *obex_slot(box, cx) : nullptr;
}

// fmt has one %s, filled with s's text; cut as described above.
zav_symbol *format_name(const char *fmt, const char *s);
inline zav_symbol *format_name(const char *fmt, zav_symbol *s) {
    return format_name(fmt, s && s->s_name ? s->s_name : "");
}

// True when argc can travel as the host's 16-bit count; otherwise posts
// "<class>: <n> atoms are too many for one message" and answers false.
bool count_fits(void *box, long argc);

using BoxFn = void *(*)(void *box, zav_symbol *s, long argc, zav_atom *argv);
// defer (low: defer_low) of fn(box, s, argc, argv); the call does nothing once the box's record
// has been freed (zav_kvd_obex_free), so no deferred call reaches a freed box.
zav_err defer_for_box(void *box, BoxFn fn, zav_symbol *s, long argc, zav_atom *argv, bool low);
// Ends every deferred call of the box still waiting.
void drop_pending(void *box);
// Stops the matrix probe when it probes this box.
void probe_forget(void *box);

// Set once kvd_zav_init has made the layer's tables.
bool ready();
// "importattrs", "exportattrs", "exportsummary": left out by method wrapping once ready.
bool is_preset_message(zav_symbol *s);

// The scheduler thread with the queue state clear: the case in which calls are queued.
bool queues_calls();

// Adds the record of a coalescing message given to the box after it was made (nothing when the
// box has no record or already has one of that name).
void usurp_add_late(void *box, zav_symbol *name, zav_method fn, long flags);

// ---- adding messages in the three styles ----

// Old style: the host class under construction (addmess); class style: a host class
// (class_addmethod); per object: one box (object_addmethod).
enum class Style { Old, Class, Object };
struct Target {
    Style style;
    void *where;  // the host class or the box; unused for Old
};

// One message with one argument type.
zav_err add_message(const Target &t, zav_method fn, const char *name, int type);
// The dispatcher under name (a list of atoms), then the private partner holding fn under the
// name formatted with suffix ("%s_defer", ...). Answers the host's result for the partner.
zav_err add_pair(const Target &t, zav_method dispatcher, zav_method fn, const char *name,
                 const char *suffix);
// The dispatcher and partner suffix of a method type 65 to 68; false for any other type.
bool dispatcher_of(long type, zav_method *dispatcher, const char **suffix);
// A message of the given method type: type 8 adds fn itself; 65 to 68 a dispatcher and partner;
// other types add nothing.
zav_err add_by_type(const Target &t, long type, zav_method fn, const char *name);

// ---- attribute objects ----

zav_symbol *attr_name(void *attr);
// The attribute's answer to a yes/no query ("usercanget", "usercanset"); a missing one is yes.
bool attr_allows(void *attr, zav_symbol *query);
// The method type of its set or get message (8, 65 to 68).
long attr_methodtype(void *attr, zav_symbol *which);
// The attribute of that name in a list of attributes, or null.
void *attr_find(zav_linklist *list, zav_symbol *name);
// The set message named like the attribute (when users may set it) and the "get<name>" message
// (when they may read it), each by its method type, with these functions.
void add_attr_messages(const Target &t, void *attr, zav_method setfn, zav_method getfn);

// The inner object's "get<name>" value (count 0, atoms allocated for the caller).
void inner_value(void *inner, zav_symbol *name, long *argc, zav_atom **argv);
// The dumpout method of the box, called with the message; nothing without one.
void send_dumpout(void *box, zav_symbol *s, long argc, zav_atom *argv);

// ---- listing a box's attributes ----

struct Listed {
    zav_symbol *name;
    void *attr;
    bool host;  // a host-side attribute (owner: the box), else the inner object's
};
// Host-side attributes in list order, then the inner object's sorted by name.
std::vector<Listed> listed_attributes(void *box);
// The value users read: the host-side getter or the inner "get<name>" (caller frees *argv).
void listed_value(void *box, const Listed &a, long *argc, zav_atom **argv);

}  // namespace kvd_zav

#endif
