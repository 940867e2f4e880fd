// Message buffers: text parsed into messages, each sent to the object bound to its first word.
#include "files_internal.h"
#include "text_internal.h"

#include <cstdlib>
#include <cstring>
#include <new>
#include <utility>
#include <vector>

namespace {

using Message = std::vector<zav_atom>;

// Keeps parsed messages and sends them on request. binbuf_text and binbuf_read both end in parse,
// which replaces the buffer's list of messages, and binbuf_eval later fills in the "$n" arguments
// and sends each message. parse never stores an empty message, and binbuf_eval relies on that when
// it looks at the first atom. The limit below is 67108864 bytes and applies to files, not to text
// passed in memory.
constexpr size_t kMaxTextFile = size_t(64) << 20;

}  // namespace

struct zav_binbuf {
    zav_object ob;
    // Owned, and held by pointer because object_alloc runs no C++ constructors.
    std::vector<Message> *messages;
};

namespace {

void *binbuf_new_fn();

void binbuf_free_fn(void *o) {
    auto *b = static_cast<zav_binbuf *>(o);
    // May be null when binbuf_new_fn gives up halfway; delete accepts that.
    delete b->messages;
    b->messages = nullptr;
}

zav_class *binbuf_class() {
    static zav_class *c = [] {
        zav_class *k = class_new("binbuf", reinterpret_cast<zav_method>(reinterpret_cast<void (*)()>(binbuf_new_fn)),
                                 reinterpret_cast<zav_method>(reinterpret_cast<void (*)()>(binbuf_free_fn)),
                                 long(sizeof(zav_binbuf)), nullptr, 0);
        if (k) class_register(gensym("nobox"), k);
        return k;
    }();
    return c;
}

void *binbuf_new_fn() {
    auto *b = static_cast<zav_binbuf *>(object_alloc(binbuf_class()));
    if (!b) return nullptr;
    b->messages = new (std::nothrow) std::vector<Message>;
    if (!b->messages) {
        object_free(b);
        return nullptr;
    }
    return b;
}

// Stands in front of the entry points that use the messages, so they can dereference b->messages
// freely.
bool valid(zav_binbuf *b) {
    return b && object_valid(b) && object_class(b) == binbuf_class() && b->messages;
}

void parse(const char *text, long size, std::vector<Message> &out) {
    out.clear();
    Message cur;
    long pos = 0;
    for (;;) {
        zav_atom a{};
        zav_text::Word w = zav_text::read_word(text, pos, size, &a, nullptr);
        if (w == zav_text::Word::Atom) {
            cur.push_back(a);
            continue;
        }
        // Any word result other than Atom ends the message, so separators in a row add nothing.
        // The last message needs no separator, since End closes it too.
        if (!cur.empty()) out.push_back(std::move(cur));
        // A moved-from vector has no promised contents, so it is cleared before it collects the
        // next message.
        cur.clear();
        if (w == zav_text::Word::End) break;
    }
}

// "$n" for n >= 1, else 0.
long dollar_index(const zav_atom &a) {
    if (a.a_type != A_SYM || !a.a_w.w_sym) return 0;
    const char *s = a.a_w.w_sym->s_name;
    if (s[0] != '$' || s[1] < '1' || s[1] > '9') return 0;
    long n = 0;
    for (const char *p = s + 1; *p; ++p) {
        // The whole word must be digits: "$12" gives 12, "$1a" gives 0. The size test comes before
        // each multiplication and keeps n from overflowing.
        if (*p < '0' || *p > '9' || n > 100000) return 0;
        n = n * 10 + (*p - '0');
    }
    return n;
}

}  // namespace

extern "C" {

zav_binbuf *binbuf_new(void) { return static_cast<zav_binbuf *>(binbuf_new_fn()); }

void binbuf_free(zav_binbuf *b) {
    if (b) object_free(b);
}

zav_err binbuf_text(zav_binbuf *b, const char *text, long size) {
    if (!valid(b)) return ZAV_ERR_INVALID_PTR;
    if (!text) size = 0;
    else if (size < 0) size = long(std::strlen(text));
    parse(text, size, *b->messages);
    return ZAV_ERR_NONE;
}

zav_err binbuf_read(zav_binbuf *b, const char *name, short path, short binary) {
    if (!valid(b) || !name) return ZAV_ERR_INVALID_PTR;
    if (binary != 0 || !*name) return ZAV_ERR_GENERIC;
    std::string full, text;
    if (!zav_files::resolve(path, name, full)) return ZAV_ERR_GENERIC;
    // The old messages survive a failed read, since parse runs only once the text is in hand.
    if (!zav_files::read_whole_file(full, text, kMaxTextFile)) return ZAV_ERR_GENERIC;
    parse(text.data(), long(text.size()), *b->messages);
    return ZAV_ERR_NONE;
}

long binbuf_messagecount(zav_binbuf *b) { return valid(b) ? long(b->messages->size()) : 0; }

zav_err binbuf_eval(zav_binbuf *b, long argc, zav_atom *argv, void *target) {
    if (!valid(b)) return ZAV_ERR_INVALID_PTR;
    if (argc < 0 || !argv) argc = 0;
    // A receiver may change or free the buffer while it runs: work on a copy.
    std::vector<Message> messages = *b->messages;
    for (Message &m : messages) {
        for (zav_atom &a : m) {
            // Replaced before the receiver is looked up, so "$1 bang" can name its receiver by
            // argument. With two arguments "$3" becomes the number 0.
            if (long n = dollar_index(a)) {
                if (n <= argc) a = argv[n - 1];
                else atom_setlong(&a, 0);
            }
        }
        void *to = target;
        size_t first = 0;  // index of the message name
        if (!to) {
            if (m[0].a_type != A_SYM || !m[0].a_w.w_sym) continue;
            // The binding is read when the message's turn comes, so an earlier message can change
            // where a later one goes.
            to = m[0].a_w.w_sym->s_thing;
            first = 1;
        }
        // Messages that cannot be delivered are passed over and the rest still go out; the result
        // stays ZAV_ERR_NONE.
        if (!to || !object_valid(to) || m.size() <= first) continue;
        zav_symbol *sel;
        long n;
        zav_atom *args;
        if (m[first].a_type == A_SYM && m[first].a_w.w_sym) {
            sel = m[first].a_w.w_sym;
            n = long(m.size() - first - 1);
            args = n ? &m[first + 1] : nullptr;
        } else {
            // Without a leading symbol the atoms go as a list: "foo 1 2" sends list with 1 and 2
            // to foo, while "foo set 3" sends set with 3.
            sel = gensym("list");
            n = long(m.size() - first);
            args = &m[first];
        }
        typedmess(to, sel, n, args);
    }
    return ZAV_ERR_NONE;
}

}  // extern "C"
