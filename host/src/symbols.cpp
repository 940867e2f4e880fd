// Interned symbols: one record per text, never freed, so symbols compare by pointer.
#include "core.h"

#include <cstddef>
#include <cstdio>
#include <cstring>
#include <shared_mutex>
#include <string_view>
#include <unordered_set>

namespace {

// Interns texts as zav_symbol records behind one process-wide table. gensym answers the record for
// a text and makes it on first use, symbol_unique makes one under a generated text, and is_symbol
// tells whether a pointer is one of these records. Both makers insert through insert_locked under
// the write lock, while plain lookups share the lock. common_symbols_gettable fills its struct
// once through gensym, so its entries are the same pointers gensym answers for those texts.
struct SymbolTable {
    std::shared_mutex lock;
    // Each key views the record's own copy of the text, so that copy must stay in place as long as
    // the entry does.
    std::unordered_map<std::string_view, zav_symbol *> by_text;
    // The same records by address, so is_symbol can test an arbitrary pointer without reading
    // through it.
    std::unordered_set<const void *> records;
    std::atomic<unsigned long> unique{0};
};

// Never destroyed: symbols stay valid during static destruction of other libraries.
SymbolTable &table() {
    static SymbolTable *t = new SymbolTable;
    return *t;
}

// Caller holds the write lock.
zav_symbol *insert_locked(SymbolTable &t, const char *text, size_t len) {
    char *copy = new char[len + 1];
    std::memcpy(copy, text, len);
    copy[len] = 0;
    auto *s = new zav_symbol{copy, nullptr};
    t.by_text.emplace(std::string_view(copy, len), s);
    t.records.insert(s);
    return s;
}

}  // namespace

namespace zav {

bool is_symbol(const void *p) {
    if (!p) return false;
    SymbolTable &t = table();
    std::shared_lock g(t.lock);
    return t.records.count(p) != 0;
}

}  // namespace zav

namespace {

// The named entries of the common symbol table, by their place.
struct Named {
    size_t index;
    const char *text;
};
// Turns a field's byte offset into its place in an array of pointers: with 8-byte pointers, offset
// 128 gives 128 / 8 = 16.
#define ZAV_NAMED(field, text) {offsetof(zav_common_symbols, field) / sizeof(zav_symbol *), text}
constexpr Named kNamed[] = {
    ZAV_NAMED(s_nothing, ""),          ZAV_NAMED(s_new, "new"),
    ZAV_NAMED(s_free, "free"),         ZAV_NAMED(s_nobox, "nobox"),
    ZAV_NAMED(s_atomarray, "atomarray"), ZAV_NAMED(s_linklist, "linklist"),
    ZAV_NAMED(s_get, "get"),           ZAV_NAMED(s_set, "set"),
    ZAV_NAMED(s_getname, "getname"),   ZAV_NAMED(s_gettype, "gettype"),
    ZAV_NAMED(s_getmethod, "getmethod"), ZAV_NAMED(s_attributes, "attributes"),
    ZAV_NAMED(s_notify, "notify"),     ZAV_NAMED(s_attr_modified, "attr_modified"),
    ZAV_NAMED(s_decorator, "decorator"), ZAV_NAMED(s_box_ex, "#B"),
    ZAV_NAMED(s_zavwrapper, "zavwrapper"), ZAV_NAMED(s_patcher, "#P"),
    ZAV_NAMED(s_zav, "zav"),           ZAV_NAMED(s_bang, "bang"),
    ZAV_NAMED(s_int, "int"),           ZAV_NAMED(s_float, "float"),
    ZAV_NAMED(s_list, "list"),         ZAV_NAMED(s_anything, "anything"),
    ZAV_NAMED(s_assist, "assist"),     ZAV_NAMED(s_inletinfo, "inletinfo"),
    ZAV_NAMED(s_gl_texture, "kvd_gl_texture"),
};
#undef ZAV_NAMED
static_assert(kNamed[16].index == 16 && kNamed[17].index == 17 && kNamed[26].index == ZAV_COMMON_GL_TEXTURE,
              "named entries keep their places");

}  // namespace

extern "C" {

zav_symbol *gensym(const char *text) {
    if (!text) text = "";
    SymbolTable &t = table();
    std::string_view key(text);
    {
        std::shared_lock g(t.lock);
        auto it = t.by_text.find(key);
        if (it != t.by_text.end()) return it->second;
    }
    std::unique_lock g(t.lock);
    // Another thread may have added the text between the two locks. Without this second look one
    // text could get two records, and comparing by pointer would break.
    auto it = t.by_text.find(key);
    if (it != t.by_text.end()) return it->second;
    return insert_locked(t, text, key.size());
}

zav_symbol *symbol_unique(void) {
    SymbolTable &t = table();
    char buf[48];
    for (;;) {
        // The first call tries _u1. A number whose text is taken is dropped, and the loop goes on
        // with the next.
        unsigned long n = t.unique.fetch_add(1) + 1;
        int len = std::snprintf(buf, sizeof buf, "_u%lu", n);
        std::unique_lock g(t.lock);
        // A text someone interned already is skipped, so the symbol is always new.
        if (t.by_text.count(std::string_view(buf, size_t(len)))) continue;
        return insert_locked(t, buf, size_t(len));
    }
}

zav_common_symbols *common_symbols_gettable(void) {
    static zav_common_symbols *cs = [] {
        static_assert(sizeof(zav_common_symbols) == ZAV_COMMON_SYMBOL_COUNT * sizeof(zav_symbol *),
                      "one symbol per entry");
        auto *c = new zav_common_symbols;
        auto **entry = reinterpret_cast<zav_symbol **>(c);
        char name[32];
        for (size_t i = 0; i < ZAV_COMMON_SYMBOL_COUNT; i++) {
            std::snprintf(name, sizeof name, "zav_common_%zu", i);
            entry[i] = gensym(name);
        }
        // Must run after the loop, which gave each entry a placeholder: entry 1 goes from
        // zav_common_1 to new.
        for (const Named &n : kNamed) entry[n.index] = gensym(n.text);
        return c;
    }();
    return cs;
}

}  // extern "C"
