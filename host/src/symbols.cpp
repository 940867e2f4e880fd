// Interned symbols: one record per text, never freed, so symbols compare by pointer.
#include "core.h"

#include <cstdio>
#include <cstring>
#include <shared_mutex>
#include <string_view>
#include <unordered_set>

namespace {

struct SymbolTable {
    std::shared_mutex lock;
    std::unordered_map<std::string_view, zav_symbol *> by_text;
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
    auto it = t.by_text.find(key);
    if (it != t.by_text.end()) return it->second;
    return insert_locked(t, text, key.size());
}

zav_symbol *symbol_unique(void) {
    SymbolTable &t = table();
    char buf[48];
    for (;;) {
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
        auto *c = new zav_common_symbols;
        c->s_nothing = gensym("");
        c->s_new = gensym("new");
        c->s_free = gensym("free");
        c->s_nobox = gensym("nobox");
        c->s_atomarray = gensym("atomarray");
        c->s_linklist = gensym("linklist");
        c->s_get = gensym("get");
        c->s_set = gensym("set");
        c->s_getname = gensym("getname");
        c->s_gettype = gensym("gettype");
        c->s_getmethod = gensym("getmethod");
        c->s_attributes = gensym("attributes");
        c->s_notify = gensym("notify");
        c->s_attr_modified = gensym("attr_modified");
        c->s_decorator = gensym("decorator");
        c->s_box_ex = gensym("#B");
        c->s_zavwrapper = gensym("zavwrapper");
        return c;
    }();
    return cs;
}

}  // extern "C"
