// "zav_attr_value": the small attribute objects the host makes for object_addattr_parse
// ("label", "style", "enumvals" ...). They own their atoms and answer the same private methods
// as the library's attribute objects, so the ordinary getters find and read them.
#include "attr_priv.h"
#include "core.h"

#include <zav_attr.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

using zav_attr::syms;

namespace {

// Holds, converts and parses the values of host-made attribute objects. Text goes through
// parse_value, which yields atoms; zav_attr_value_new and value_assign store atoms by way of
// replace, where convert fits each one to the attribute's type. Getters ask value_getmethod for
// value_get and value_set and call them directly, as neither is registered as a message. The atom
// array may be read on one thread while another swaps it, so value_get, value_set and value_assign
// hold the one value_lock while they touch it.
struct ValueAttr {
    zav_object ob;
    zav_symbol *name;
    zav_symbol *type;
    // Bits that forbid: with 0 the four can-get and can-set questions are all answered yes.
    int64_t flags;
    long argc;
    zav_atom *argv;  // owned
};

// Values are replaced on the main thread while getters may read them elsewhere.
std::mutex &value_lock() {
    // One mutex serves all value attributes. It is never deleted, so it stays usable while other
    // statics are torn down at exit.
    static auto *m = new std::mutex;
    return *m;
}

// Converts one atom to what an attribute of the type stores.
zav_atom convert(zav_symbol *type, const zav_atom &in) {
    const auto &S = syms();
    zav_atom a = in;
    if (type == S.long_) {
        atom_setlong(&a, atom_getlong(&in));
    } else if (type == S.char_) {
        // Keeps the low eight bits, so 300 is stored as 44 and -1 as 255.
        atom_setlong(&a, uint8_t(atom_getlong(&in)));
    } else if (type == S.float32) {
        // Rounds to single precision, so 0.1 is stored as about 0.1000000015.
        atom_setfloat(&a, float(atom_getfloat(&in)));
    } else if (type == S.float64) {
        atom_setfloat(&a, atom_getfloat(&in));
    } else if (type == S.symbol) {
        zav_symbol *s = atom_getsym(&in);
        atom_setsym(&a, s ? s : S.empty);
    }
    // The atom type, or one not tested above, keeps the input atom as it came.
    return a;
}

// Caller holds value_lock. False (values unchanged) when memory runs out.
bool replace(ValueAttr *x, long argc, const zav_atom *argv) {
    // The new array is complete before the old one is freed, so a failed allocation keeps the old
    // values, and argv may even point into x->argv. A count of 0 or less empties the attribute.
    zav_atom *fresh = nullptr;
    if (argc > 0) {
        fresh = static_cast<zav_atom *>(sysmem_newptr(long(argc * sizeof(zav_atom))));
        if (!fresh) return false;
        for (long i = 0; i < argc; i++) fresh[i] = convert(x->type, argv[i]);
    }
    sysmem_freeptr(x->argv);
    x->argv = fresh;
    x->argc = argc > 0 ? argc : 0;
    return true;
}

zav_err value_get(void *, ValueAttr *x, long *argc, zav_atom **argv) {
    if (!x || !argc || !argv) return ZAV_ERR_INVALID_PTR;
    std::lock_guard g(value_lock());
    long n = x->argc;
    // A caller that passes a buffer with room for *argc atoms gets at most that many: 5 values
    // with room for 2 give 2. Otherwise an array is allocated here, and the caller must free it.
    if (*argc > 0 && *argv) {
        if (n > *argc) n = *argc;
    } else if (n > 0) {
        *argv = static_cast<zav_atom *>(sysmem_newptr(long(n * sizeof(zav_atom))));
        if (!*argv) {
            *argc = 0;
            return ZAV_ERR_OUT_OF_MEMORY;
        }
    } else {
        *argv = nullptr;
    }
    if (n > 0) std::memcpy(*argv, x->argv, size_t(n) * sizeof(zav_atom));
    *argc = n;
    return ZAV_ERR_NONE;
}

zav_err value_set(void *, ValueAttr *x, long argc, zav_atom *argv) {
    if (!x || argc < 0 || (argc > 0 && !argv)) return ZAV_ERR_INVALID_PTR;
    std::lock_guard g(value_lock());
    return replace(x, argc, argv) ? ZAV_ERR_NONE : ZAV_ERR_OUT_OF_MEMORY;
}

zav_symbol *value_getname(ValueAttr *x) { return x ? x->name : syms().empty; }
zav_symbol *value_gettype(ValueAttr *x) { return x ? x->type : syms().empty; }

// Answers with the bare function address, so the caller has to use the exact signature of
// value_get or value_set.
void *value_getmethod(ValueAttr *, zav_symbol *which) {
    if (which == syms().get) return reinterpret_cast<void *>(&value_get);
    if (which == syms().set) return reinterpret_cast<void *>(&value_set);
    return nullptr;
}

long value_canget(ValueAttr *x) { return x && !(x->flags & ZAV_ATTR_NO_GET); }
long value_canset(ValueAttr *x) { return x && !(x->flags & ZAV_ATTR_NO_SET); }
long value_usercanget(ValueAttr *x) { return x && !(x->flags & ZAV_ATTR_USER_NO_GET); }
long value_usercanset(ValueAttr *x) { return x && !(x->flags & ZAV_ATTR_USER_NO_SET); }

void value_free(ValueAttr *x) {
    sysmem_freeptr(x->argv);
    x->argv = nullptr;
    x->argc = 0;
}

// Leaves argv and argc as object_alloc made them and so counts on zeroed memory, since replace and
// value_free both free x->argv.
ValueAttr *value_alloc(zav_class *c, const char *name, zav_symbol *type, long flags) {
    if (!name) return nullptr;
    auto *x = static_cast<ValueAttr *>(object_alloc(c));
    if (!x) return nullptr;
    x->name = gensym(name);
    x->type = type ? type : syms().atom;
    x->flags = flags;
    return x;
}

zav_class *value_class();

// new function: (name text, type symbol, flags)
void *value_new(const char *name, zav_symbol *type, long flags) {
    return value_alloc(zav::new_class_or(value_class()), name, type, flags);
}

zav_class *value_class() {
    // Built on first use, and once only even if threads race here. A failed class_new is
    // remembered as null, which zav_attr_value_new checks for.
    static zav_class *c = [] {
        zav::NoFailScope exempt;
        zav_class *k = class_new("zav_attr_value", zav_attr::as_method(&value_new),
                                 zav_attr::as_method(&value_free), long(sizeof(ValueAttr)),
                                 nullptr, A_CANT, 0);
        if (!k) return k;
        auto add = [k](auto fn, const char *name) {
            class_addmethod(k, zav_attr::as_method(fn), name, A_CANT, 0);
        };
        add(&value_getname, "getname");
        add(&value_gettype, "gettype");
        add(&value_getmethod, "getmethod");
        add(&value_canget, "canget");
        add(&value_canset, "canset");
        add(&value_usercanget, "usercanget");
        add(&value_usercanset, "usercanset");
        class_register(zav::sym_nobox(), k);
        return k;
    }();
    return c;
}

bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// A word is a number when it reads whole as one: longs first, then floats.
zav_atom word_atom(const std::string &w) {
    zav_atom a;
    const char *t = w.c_str();
    const char *d = (*t == '-' || *t == '+') ? t + 1 : t;
    // Demands a digit after an optional sign or point, because strtod alone would also take words
    // such as "inf" and "nan" as numbers.
    bool numeric = (*d >= '0' && *d <= '9') || (*d == '.' && d[1] >= '0' && d[1] <= '9');
    if (numeric) {
        char *end = nullptr;
        // strtoll sets errno on overflow but does not clear it on success, so an old error would
        // otherwise reject a good number.
        errno = 0;
        long long v = std::strtoll(t, &end, 10);
        if (end && !*end && errno == 0) {
            atom_setlong(&a, v);
            return a;
        }
        // Reached by "1.5", and also by integers too big for a long long: 99999999999999999999
        // becomes the float 1e20. A word like "12ab" is left unfinished by both readers and ends
        // up a symbol.
        end = nullptr;
        double f = std::strtod(t, &end);
        if (end && !*end) {
            atom_setfloat(&a, f);
            return a;
        }
    }
    atom_setsym(&a, gensym(t));
    return a;
}

// Splits text into atoms: blanks separate words, "double quotes" make one symbol (a backslash
// before a quote or a backslash inside them keeps that character).
std::vector<zav_atom> tokenize(const char *text) {
    std::vector<zav_atom> out;
    const char *p = text;
    for (;;) {
        while (is_space(*p)) p++;
        if (!*p) break;
        std::string w;
        if (*p == '"') {
            // A missing closing quote lets the symbol run to the end of the text. Quoted words
            // skip word_atom, so "12" in quotes stays a symbol.
            for (p++; *p && *p != '"'; p++) {
                if (*p == '\\' && (p[1] == '"' || p[1] == '\\')) p++;
                w += *p;
            }
            if (*p == '"') p++;
            zav_atom a;
            atom_setsym(&a, gensym(w.c_str()));
            out.push_back(a);
            continue;
        }
        while (*p && !is_space(*p)) w += *p++;
        out.push_back(word_atom(w));
    }
    return out;
}

}  // namespace

namespace zav_attr {

// Validity is tested first so that object_class is only asked about a real object.
bool is_value(void *attr) { return object_valid(attr) && object_class(attr) == value_class(); }

// The cast is unchecked, so callers must have had a yes from is_value. The type is stored before
// replace runs because convert reads it from x.
void value_assign(void *attr, zav_symbol *type, long flags, long argc, const zav_atom *argv) {
    auto *x = static_cast<ValueAttr *>(attr);
    std::lock_guard g(value_lock());
    x->type = type ? type : syms().atom;
    x->flags = flags;
    replace(x, argc, argv);
}

zav_err parse_value(zav_symbol *type, const char *text, long *argc, zav_atom **argv) {
    *argc = 0;
    *argv = nullptr;
    if (!text) return ZAV_ERR_NONE;
    std::vector<zav_atom> atoms;
    if (type == syms().symbol) {
        // A symbol value is the whole text, also when it has blanks in it.
        const char *b = text;
        while (is_space(*b)) b++;
        const char *e = b + std::strlen(b);
        while (e > b && is_space(e[-1])) e--;
        if (e == b) return ZAV_ERR_NONE;
        std::string whole(b, e);
        std::vector<zav_atom> words = tokenize(whole.c_str());
        zav_atom a;
        // One quoted word loses its quotes, so "a b" in quotes gives the symbol a b. With text
        // after the closing quote there are two words or more, and the whole text is kept, quotes
        // included.
        bool one_quoted = whole.front() == '"' && words.size() == 1;
        atom_setsym(&a, one_quoted ? atom_getsym(&words[0]) : gensym(whole.c_str()));
        atoms.push_back(a);
    } else {
        atoms = tokenize(text);
    }
    if (atoms.empty()) return ZAV_ERR_NONE;
    *argv = static_cast<zav_atom *>(sysmem_newptr(long(atoms.size() * sizeof(zav_atom))));
    if (!*argv) return ZAV_ERR_OUT_OF_MEMORY;
    std::memcpy(*argv, atoms.data(), atoms.size() * sizeof(zav_atom));
    *argc = long(atoms.size());
    return ZAV_ERR_NONE;
}

}  // namespace zav_attr

extern "C" void *zav_attr_value_new(const char *name, zav_symbol *type, long flags, long argc,
                                    const zav_atom *argv) {
    zav_class *c = value_class();
    if (!c || argc < 0 || (argc > 0 && !argv)) return nullptr;
    ValueAttr *x = value_alloc(c, name, type, flags);
    if (!x) return nullptr;
    // No lock is needed yet, as no other thread knows x. On failure object_free also runs
    // value_free.
    if (!replace(x, argc, argv)) {
        object_free(x);
        return nullptr;
    }
    return x;
}
