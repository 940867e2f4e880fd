// The quick-reference listing of a box: its attributes (type, value, access) and its messages
// (argument types), each part sorted, in at most 256 lines of at most 255 characters.
#include "hostbind/hostbind_internal.h"

#include "kvd_object.h"
#include "kvd_zav_attr.h"
#include "runtime/kit_elem.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string>

using namespace kvd_zav;

namespace {

constexpr long kMaxLines = 256;
constexpr size_t kLine = 256;      // a line, terminator included
// Four bytes go to "get" and the terminator, so the longest inner name that shows its value has
// 124 characters.
constexpr size_t kGetName = 128;   // "get<name>" of an inner attribute
constexpr long kShownValues = 4;

// A line that takes text up to 255 characters and drops the rest.
struct Text {
    // buf stays terminated and len never passes 255, so each add continues where the last one
    // stopped.
    char buf[kLine] = {};
    size_t len = 0;
    void add(const char *fmt, ...) __attribute__((format(printf, 2, 3))) {
        if (len >= kLine - 1) return;
        va_list ap;
        va_start(ap, fmt);
        int n = std::vsnprintf(buf + len, kLine - len, fmt, ap);
        va_end(ap);
        // vsnprintf returns the length the whole text would have had, not what was stored. With
        // len 250 and a piece of 20 characters, 5 are kept and len becomes 255, after which add
        // does nothing.
        if (n > 0) len = std::min(len + size_t(n), kLine - 1);
    }
};

// Numbers show up to four values: six give four and " ...)", none give " (val =)". Symbols show
// only the first. Other types add nothing.
void add_value(Text &t, zav_symbol *type, long n, const zav_atom *v) {
    const kvd::kit::Elem e = kvd::kit::elem_of(type);
    const bool whole = kvd::kit::is_whole(e), real = kvd::kit::is_real(e);
    if (whole || real) {
        t.add(" (val =");
        for (long i = 0; i < n && i < kShownValues; i++) {
            if (whole) t.add(" %lld", static_cast<long long>(atom_getlong(&v[i])));
            else t.add(" %.2f", atom_getfloat(&v[i]));
        }
        t.add(n > kShownValues ? " ...)" : ")");
    } else if (type == _kvd_sym_symbol) {
        zav_symbol *first = n > 0 ? atom_getsym(&v[0]) : nullptr;
        t.add(" (val =");
        if (!first || first == _kvd_sym_nothing) t.add(" <none>");
        else t.add(" %s", first->s_name);
        t.add(n >= 2 ? " ...)" : ")");
    }
}

// The value is read from the box while the line is built, so the listing shows the state at the
// time of the call.
zav_symbol *attribute_line(void *box, const Listed &a) {
    Text t;
    auto *type = static_cast<zav_symbol *>(object_method(a.attr, _kvd_sym_gettype));
    t.add("    %s [%s", a.name->s_name, type ? type->s_name : "");
    if (object_classname(a.attr) == _kvd_sym_kvd_attr_offset_array)
        t.add(" array[%ld]]", long(intptr_t(object_method(a.attr, _kvd_sym_getsize))));
    else
        t.add("]");
    bool get = attr_allows(a.attr, _kvd_sym_usercanget), set = attr_allows(a.attr, _kvd_sym_usercanset);
    // An inner name too long for the "get<name>" buffer shows no value.
    if (get && (a.host || std::strlen(a.name->s_name) + 4 <= kGetName)) {
        long n = 0;
        zav_atom *v = nullptr;
        listed_value(box, a, &n, &v);
        // A null array counts as zero values, so add_value never indexes it.
        add_value(t, type, v ? n : 0, v);
        if (v) sysmem_freeptr(v);
    }
    // Access is named only when it is one-sided; an attribute open both ways gets no suffix.
    if (get && !set) t.add(" (get)");
    if (set && !get) t.add(" (set)");
    return gensym(t.buf);
}

const char *type_text(int type) {
    switch (type) {
    case A_LONG: return "int";
    case A_FLOAT: return "float";
    case A_SYM: return "symbol";
    case A_DEFLONG: return "int (0)";
    case A_DEFFLOAT: return "float (0.0)";
    case A_DEFSYM: return "symbol";
    case A_GIMME: return "variable";
    default: return nullptr;
    }
}

zav_symbol *message_line(const zav_messlist *e) {
    Text t;
    t.add("    %s ", e->m_sym->s_name);
    if (e->m_type[0]) {
        t.add("[");
        bool first = true;
        // Types without a text are skipped, and the comma depends on what was printed, not on k,
        // so a skipped first type leaves no stray comma.
        for (int k = 0; k < ZAV_MAX_METHOD_TYPES && e->m_type[k]; k++)
            if (const char *text = type_text(e->m_type[k])) {
                t.add("%s%s", first ? "" : ", ", text);
                first = false;
            }
        t.add("]");
    }
    return gensym(t.buf);
}

void sort_lines(std::vector<zav_symbol *> &v) {
    // Strictly less, as std::sort requires; quickref_symcompare is also true for equal names and
    // cannot serve here. The order is by bytes, so capitals come before small letters.
    std::sort(v.begin(), v.end(), [](zav_symbol *a, zav_symbol *b) { return std::strcmp(a->s_name, b->s_name) < 0; });
}

}  // namespace

long quickref_symcompare(void *a, void *b) {
    return std::strcmp(static_cast<zav_symbol *>(a)->s_name, static_cast<zav_symbol *>(b)->s_name) <= 0;
}

// The result is in *count and lines, never in the return value. The caller's array needs room for
// 256 symbols.
void *zav_kvd_object_quickref(void *box, long *count, zav_symbol **lines) {
    if (!count || !lines) return nullptr;
    *count = 0;
    if (!box) return nullptr;
    std::vector<zav_symbol *> attrs, messages;
    for (const Listed &a : listed_attributes(box))
        if (attr_allows(a.attr, _kvd_sym_usercanget) || attr_allows(a.attr, _kvd_sym_usercanset))
            attrs.push_back(attribute_line(box, a));
    // Attribute messages are left out here because the attributes have their own part.
    for (const zav_messlist *e = static_cast<zav_object *>(box)->o_messlist; e && e->m_sym; e++)
        if (e->m_type[0] != A_CANT && !zav_kvd_method_is_attr(box, e->m_sym) && e->m_sym != _kvd_sym_assist &&
            e->m_sym != _kvd_sym_preset)
            messages.push_back(message_line(e));
    sort_lines(attrs);
    sort_lines(messages);
    long n = 0;
    auto put = [&](zav_symbol *s) {
        if (n < kMaxLines) lines[n++] = s;
    };
    put(_kvd_sym_nothing);
    put(_kvd_sym_quickref_attributes);
    for (zav_symbol *s : attrs) put(s);
    // The second part starts only if its blank line and heading both fit. With 252 attributes n is
    // 254 and they take the last two places; with 253 the part is dropped whole.
    if (n <= kMaxLines - 2) {
        put(_kvd_sym_nothing);
        put(_kvd_sym_quickref_messages);
        for (zav_symbol *s : messages) put(s);
    }
    *count = n;
    return nullptr;
}
