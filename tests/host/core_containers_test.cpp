// Hash tables, linked lists and atom arrays, with the ownership of what they hold.
#include <algorithm>

#include "core_testutil.h"

using namespace coretest;

namespace {

// Checks hash tables, linked lists and atom arrays, above all who frees the objects they hold. The
// fixture makes Probe objects whose class raises item_frees when one is freed, so a test can
// compare that count, or ask object_valid, after a delete, clear, chuck or free. Delete, clear and
// free release owned objects, chuck lets go of them alive, and the not-owned flag turns releasing
// off. Objects that leave a container alive must be freed by the test itself or handed to another
// container.
int item_frees = 0;
void item_free(Probe *) { item_frees++; }

class CoreContainers : public ::testing::Test {
protected:
    // Runs before each test, so counts do not carry over and a method added to the item class in
    // one test does not reach the next.
    void SetUp() override {
        item_frees = 0;
        ic = fresh_class("item", nullptr, ZAV_METHOD(item_free));
    }
    // The caller owns the new object until a container takes it over.
    Probe *item(long v) {
        auto *p = static_cast<Probe *>(object_alloc(ic));
        p->value = v;
        return p;
    }
    zav_class *ic;
};

TEST_F(CoreContainers, HashtabStoresAnyPointerKey) {
    zav_hashtab *h = hashtab_new(0);
    ASSERT_TRUE(object_valid(h));
    // Only the addresses of these two serve as keys; their values are never read.
    int k1, k2;
    void *v = nullptr;
    EXPECT_EQ(hashtab_storeptr(h, &k1, (void *)11, 0), ZAV_ERR_NONE);
    EXPECT_EQ(hashtab_store(h, S("sym_key"), (void *)22), ZAV_ERR_NONE);
    EXPECT_EQ(hashtab_lookupptr(h, &k1, &v), ZAV_ERR_NONE);
    EXPECT_EQ(v, (void *)11);
    // A miss also clears the output, so the 11 from the earlier lookup does not linger in v.
    EXPECT_EQ(hashtab_lookupptr(h, &k2, &v), ZAV_ERR_GENERIC);
    EXPECT_EQ(v, nullptr);
    EXPECT_EQ(hashtab_lookup(h, S("sym_key"), &v), ZAV_ERR_NONE);
    EXPECT_EQ(v, (void *)22);
    EXPECT_EQ(hashtab_store(h, S("sym_key"), (void *)33), ZAV_ERR_NONE);  // replaced
    // Storing under an existing key replaces its value, so three stores with two different keys
    // give a size of 2.
    EXPECT_EQ(hashtab_getsize(h), 2);
    EXPECT_EQ(hashtab_chuckptr(h, &k1), ZAV_ERR_NONE);
    EXPECT_EQ(hashtab_chuckptr(h, &k1), ZAV_ERR_GENERIC);
    EXPECT_EQ(hashtab_getsize(h), 1);
    EXPECT_EQ(hashtab_free(h), ZAV_ERR_NONE);
}

TEST_F(CoreContainers, HashtabOwnsItsObjectValues) {
    zav_hashtab *h = hashtab_new(17);
    Probe *a = item(1), *b = item(2), *safe = item(3), *kept = item(4), *chucked = item(5);
    hashtab_store(h, S("a"), a);
    hashtab_store(h, S("b"), b);
    hashtab_store_safe(h, S("safe"), safe);
    // Both this flag and hashtab_store_safe keep a single entry out of the table's ownership,
    // while its neighbours remain owned.
    hashtab_storeflags(h, S("kept"), kept, ZAV_OBEX_NOT_OWNED);
    hashtab_store(h, S("chucked"), chucked);
    hashtab_store(h, S("plain"), (void *)0x1234);  // not an object: left alone
    EXPECT_EQ(hashtab_delete(h, S("a")), ZAV_ERR_NONE);
    EXPECT_FALSE(object_valid(a));
    // Removes the entry but leaves the object alive, in contrast to hashtab_delete above.
    EXPECT_EQ(hashtab_chuckkey(h, S("chucked")), ZAV_ERR_NONE);
    EXPECT_TRUE(object_valid(chucked));
    EXPECT_EQ(hashtab_free(h), ZAV_ERR_NONE);
    EXPECT_FALSE(object_valid(b));
    EXPECT_TRUE(object_valid(safe));
    EXPECT_TRUE(object_valid(kept));
    // One is a, freed by the delete, and the other is b, freed along with the table.
    EXPECT_EQ(item_frees, 2);
    // A table flagged not to own frees nothing; chuck never frees.
    zav_hashtab *n = hashtab_new(0);
    hashtab_flags(n, ZAV_OBEX_NOT_OWNED);
    hashtab_store(n, S("x"), safe);
    // Clearing empties the table but keeps it usable, as the next store shows.
    hashtab_clear(n);
    EXPECT_TRUE(object_valid(safe));
    hashtab_store(n, S("x"), safe);
    hashtab_free(n);
    zav_hashtab *c = hashtab_new(0);
    hashtab_store(c, S("x"), kept);
    hashtab_chuck(c);
    EXPECT_TRUE(object_valid(kept));
    // These three were released by their tables alive, so the test has to free them.
    object_free(safe);
    object_free(kept);
    object_free(chucked);
}

TEST_F(CoreContainers, HashtabKeysKeepInsertionOrder) {
    zav_hashtab *h = hashtab_new(0);
    const char *names[] = {"zeta", "alpha", "mid", "beta"};
    for (const char *n : names) hashtab_store(h, S(n), nullptr);
    // Deleting and storing again moves a key to the end, since it loses its old place: zeta, mid,
    // beta, alpha.
    hashtab_delete(h, S("alpha"));
    hashtab_store(h, S("alpha"), nullptr);
    long count = 0;
    zav_symbol **keys = nullptr;
    ASSERT_EQ(hashtab_getkeys(h, &count, &keys), ZAV_ERR_NONE);
    ASSERT_EQ(count, 4);
    EXPECT_EQ(keys[0], S("zeta"));
    EXPECT_EQ(keys[1], S("mid"));
    EXPECT_EQ(keys[2], S("beta"));
    EXPECT_EQ(keys[3], S("alpha"));
    // The key array is allocated for the caller, who has to free it; the symbols in it are shared
    // and stay.
    sysmem_freeptr(keys);
    std::vector<void *> visited;
    // The callback is a plain function pointer, so the lambda captures nothing and the vector
    // travels through the argument.
    hashtab_funall(
        h, [](void *k, void *, void *arg) { static_cast<std::vector<void *> *>(arg)->push_back(k); }, &visited);
    EXPECT_EQ(visited.size(), 4u);
    long values = 0;
    hashtab_objfunall(h, [](void *, void *arg) { ++*static_cast<long *>(arg); }, &values);
    // Entries with a null value are visited too.
    EXPECT_EQ(values, 4);
    hashtab_free(h);
}

// ---- linked lists ----

long by_value(void *a, void *b) { return static_cast<Probe *>(a)->value < static_cast<Probe *>(b)->value; }
// The wanted number is carried in the pointer itself, which is never dereferenced.
long value_is(void *a, void *data) { return static_cast<Probe *>(a)->value == (intptr_t)data; }
long value_odd(void *a, void *) { return static_cast<Probe *>(a)->value % 2; }

std::vector<long> values(zav_linklist *l) {
    std::vector<long> out;
    for (long i = 0; i < linklist_getsize(l); i++) out.push_back(static_cast<Probe *>(linklist_getindex(l, i))->value);
    return out;
}

TEST_F(CoreContainers, LinklistEditing) {
    zav_linklist *l = linklist_new();
    // Append answers the index of the new entry, which equals v here because the list starts
    // empty.
    for (long v = 0; v < 5; v++) EXPECT_EQ(linklist_append(l, item(v)), v);
    EXPECT_EQ(values(l), (std::vector<long>{0, 1, 2, 3, 4}));
    EXPECT_EQ(linklist_insertindex(l, item(9), 2), 2);
    Probe *stray = item(9);
    // An index beyond the end is refused and the list does not take the object, so the test frees
    // it itself.
    EXPECT_EQ(linklist_insertindex(l, stray, 99), -1);
    object_free(stray);
    EXPECT_EQ(values(l), (std::vector<long>{0, 1, 9, 2, 3, 4}));
    linklist_reverse(l);
    EXPECT_EQ(values(l), (std::vector<long>{4, 3, 2, 9, 1, 0}));
    // A positive count moves entries from the end to the front: with 2, the closing 1, 0 come
    // before 4, 3, 2, 9. A negative count undoes this.
    linklist_rotate(l, 2);
    EXPECT_EQ(values(l), (std::vector<long>{1, 0, 4, 3, 2, 9}));
    linklist_rotate(l, -2);
    EXPECT_EQ(values(l), (std::vector<long>{4, 3, 2, 9, 1, 0}));
    linklist_swap(l, 0, 5);
    linklist_swap(l, 0, 50);  // out of range: nothing
    EXPECT_EQ(values(l), (std::vector<long>{0, 3, 2, 9, 1, 4}));
    // by_value answers nonzero when its first argument belongs before the second, which gives
    // ascending order.
    linklist_sort(l, by_value);
    EXPECT_EQ(values(l), (std::vector<long>{0, 1, 2, 3, 4, 9}));
    // The resulting order is not predictable, so only the set of values is compared, after sorting
    // a copy.
    linklist_shuffle(l);
    std::vector<long> v = values(l);
    std::sort(v.begin(), v.end());
    EXPECT_EQ(v, (std::vector<long>{0, 1, 2, 3, 4, 9}));
    void *arr[3];
    EXPECT_EQ(linklist_makearray(l, arr, 3), 3);
    EXPECT_EQ(linklist_objptr2index(l, arr[1]), 1);
    EXPECT_EQ(linklist_objptr2index(l, nullptr), -1);
    EXPECT_EQ(linklist_getindex(l, 6), nullptr);
    EXPECT_EQ(linklist_getindex(l, -1), nullptr);
    object_free(l);
    // Six entries went with the list and stray was freed on its own, which makes seven.
    EXPECT_EQ(item_frees, 7);
}

TEST_F(CoreContainers, LinklistDeleteFreesAndChuckDoesNot) {
    zav_linklist *l = linklist_new();
    Probe *a = item(1), *b = item(2), *c = item(3), *d = item(4);
    for (Probe *p : {a, b, c, d}) linklist_append(l, p);
    EXPECT_EQ(linklist_deleteindex(l, 0), 0);
    EXPECT_FALSE(object_valid(a));
    // After the delete the later entries have moved up, so index 0 is now b.
    EXPECT_EQ(linklist_chuckindex(l, 0), 0);
    EXPECT_TRUE(object_valid(b));
    EXPECT_EQ(linklist_deleteindex(l, 5), -1);
    linklist_chuck(l);  // the list goes, c and d stay
    EXPECT_FALSE(object_valid(l));
    EXPECT_TRUE(object_valid(c));
    EXPECT_TRUE(object_valid(d));
    zav_linklist *m = linklist_new();
    linklist_append(m, c);
    linklist_append(m, d);
    // Unlike chuck, clear frees the entries but keeps the list, which is used again below.
    linklist_clear(m);
    EXPECT_FALSE(object_valid(c));
    EXPECT_FALSE(object_valid(d));
    EXPECT_EQ(linklist_getsize(m), 0);
    linklist_append(m, b);
    // Ownership is decided when the list is freed, so setting the flag after the append still
    // protects b.
    linklist_flags(m, ZAV_OBEX_NOT_OWNED);
    object_free(m);
    EXPECT_TRUE(object_valid(b));
    object_free(b);
    EXPECT_EQ(item_frees, 4);
}

TEST_F(CoreContainers, LinklistFinding) {
    zav_linklist *l = linklist_new();
    for (long v = 1; v <= 5; v++) linklist_append(l, item(v));
    void *found = nullptr;
    // The return value is the index and found receives the entry: values start at 1, so 3 stands
    // at index 2.
    EXPECT_EQ(linklist_findfirst(l, &found, value_is, (void *)3), 2);
    EXPECT_EQ(static_cast<Probe *>(found)->value, 3);
    EXPECT_EQ(linklist_findfirst(l, &found, value_is, (void *)30), -1);
    // A search without a match also resets the output to null.
    EXPECT_EQ(found, nullptr);
    zav_linklist *odd = nullptr;
    // Given a null list pointer, the call creates the result list, which the caller then has to
    // release.
    linklist_findall(l, &odd, value_odd, nullptr);
    ASSERT_NE(odd, nullptr);
    EXPECT_EQ(values(odd), (std::vector<long>{1, 3, 5}));
    object_free(odd);  // holds l's entries without owning them
    EXPECT_EQ(item_frees, 0);
    zav_linklist *none = nullptr;
    linklist_findall(l, &none, value_is, (void *)99);
    // Even without a match a list is created, only an empty one.
    EXPECT_EQ(linklist_getsize(none), 0);
    linklist_chuck(none);
    long sum = 0;
    linklist_funall(l, [](void *o, void *s) { *static_cast<long *>(s) += static_cast<Probe *>(o)->value; }, &sum);
    EXPECT_EQ(sum, 15);
    object_free(l);
    EXPECT_EQ(item_frees, 5);
}

TEST_F(CoreContainers, LinklistFunallsafeSkipsRemovedEntries) {
    // Static because the callback below is a plain function pointer and its lambda cannot capture
    // locals. It is assigned in a separate statement, as a static initialiser would run only once.
    static zav_linklist *l;
    l = linklist_new();
    for (long v = 0; v < 4; v++) linklist_append(l, item(v));
    static std::vector<long> visited;
    // The vector keeps its contents if the test is repeated in the same process.
    visited.clear();
    // Visiting entry 0 deletes entry 2, which is then not visited.
    linklist_funallsafe(
        l,
        [](void *o, void *) {
            visited.push_back(static_cast<Probe *>(o)->value);
            // The entry removed lies ahead of the current one. Value 2 stands at index 2, so the
            // walk goes 0, 1, 3.
            if (static_cast<Probe *>(o)->value == 0) linklist_deleteindex(l, 2);
        },
        nullptr);
    EXPECT_EQ(visited, (std::vector<long>{0, 1, 3}));
    object_free(l);
}

// The new sum is returned inside the pointer, as message results have pointer type; callers cast
// it back to an integer.
void *probe_add(Probe *p, long n) {
    p->value += n;
    return (void *)(intptr_t)p->value;
}

TEST_F(CoreContainers, LinklistAnswersMessages) {
    // The method goes on the class of the items, since "methodall" and "methodindex" pass the
    // message on to the entries.
    class_addmethod(ic, ZAV_METHOD(probe_add), "add", A_CANT, 0);
    void *l = object_new(S("nobox"), S("linklist"));
    ASSERT_TRUE(object_valid(l));
    EXPECT_EQ(object_classname(l), S("linklist"));
    Probe *a = item(1), *b = item(2);
    EXPECT_EQ((intptr_t)object_method(l, S("append"), a), 0);
    // Inserting b at index 0 moves a to index 1.
    EXPECT_EQ((intptr_t)object_method(l, S("insert"), b, 0), 0);
    EXPECT_EQ((intptr_t)object_method(l, S("getsize")), 2);
    EXPECT_EQ(object_method(l, S("getindex"), 1), a);
    EXPECT_EQ((intptr_t)object_method(l, S("objptr2index"), a), 1);
    // Each entry receives "add" with 10, so a goes from 1 to 11 and b from 2 to 12.
    object_method(l, S("methodall"), S("add"), 10);
    EXPECT_EQ(a->value, 11);
    EXPECT_EQ(b->value, 12);
    // Index 0 is b, whose 12 becomes 13, and the entry's own answer is passed back.
    EXPECT_EQ((intptr_t)object_method(l, S("methodindex"), 0, S("add"), 1), 13);
    object_method(l, S("swap"), 0, 1);
    EXPECT_EQ(object_method(l, S("getindex"), 0), a);
    // The swap put a first, and 11 sorts before 13, so the order stays.
    object_method(l, S("sort"), by_value);
    EXPECT_EQ(object_method(l, S("getindex"), 0), a);
    void *found = nullptr;
    EXPECT_EQ((intptr_t)object_method(l, S("findfirst"), &found, value_is, 13), 1);
    EXPECT_EQ(found, b);
    EXPECT_EQ((intptr_t)object_method(l, S("chuckindex"), 1), 1);
    EXPECT_TRUE(object_valid(b));
    EXPECT_EQ((intptr_t)object_method(l, S("delete"), 0), 0);
    EXPECT_FALSE(object_valid(a));
    // b left the list alive through "chuckindex"; adding it again gives the list ownership, so
    // "clear" frees it.
    object_method(l, S("append"), b);
    object_method(l, S("clear"));
    EXPECT_FALSE(object_valid(b));
    object_free(l);
}

TEST_F(CoreContainers, CopiedListClassMakesListsOfItsOwnName) {
    zav_symbol *ns = S("copy_space");
    zav_class *copy = class_copy(S("nobox"), S("linklist"), ns, S("my_linklist"));
    ASSERT_NE(copy, nullptr);
    // Copying to a name already taken in the target space answers the existing class instead of
    // making a second one.
    EXPECT_EQ(class_copy(S("nobox"), S("linklist"), ns, S("my_linklist")), copy);
    EXPECT_EQ(class_findbyname(ns, S("my_linklist")), copy);
    auto *l = static_cast<zav_linklist *>(object_new(ns, S("my_linklist")));
    ASSERT_TRUE(object_valid(l));
    // The object carries the name of the copied class, yet the ordinary linklist functions work on
    // it.
    EXPECT_EQ(object_classname(l), S("my_linklist"));
    EXPECT_EQ(linklist_getsize(l), 0);
    linklist_append(l, item(1));
    EXPECT_EQ((intptr_t)object_method(l, S("getsize")), 1);
    object_free(l);
    EXPECT_EQ(item_frees, 1);
}

TEST_F(CoreContainers, Atomarray) {
    zav_atom in[3];
    atom_setlong(in, 1);
    atom_setfloat(in + 1, 2.5);
    atom_setsym(in + 2, S("three"));
    zav_atomarray *a = atomarray_new(3, in);
    ASSERT_TRUE(object_valid(a));
    EXPECT_EQ(object_classname(a), S("atomarray"));
    EXPECT_EQ(atomarray_getsize(a), 3);
    long n = 0;
    zav_atom *av = nullptr;
    // Hands out the array's own storage, which the caller must not free; atomarray_copyatoms below
    // allocates a block that the caller does free.
    ASSERT_EQ(atomarray_getatoms(a, &n, &av), ZAV_ERR_NONE);
    EXPECT_NE(av, in);  // its own copy
    EXPECT_EQ(atom_getsym(av + 2), S("three"));
    zav_atom *copy = nullptr;
    ASSERT_EQ(atomarray_copyatoms(a, &n, &copy), ZAV_ERR_NONE);
    EXPECT_EQ(atom_getfloat(copy + 1), 2.5);
    sysmem_freeptr(copy);
    EXPECT_EQ(atomarray_setatoms(a, 1, in), ZAV_ERR_NONE);
    EXPECT_EQ((intptr_t)object_method(a, S("getsize")), 1);
    // Count and pointer are fetched again because setting new atoms may have replaced the storage
    // that av pointed to.
    object_method(a, S("getatoms"), &n, &av);
    EXPECT_EQ(n, 1);
    // A count of 0 with a null pointer empties the array.
    EXPECT_EQ(atomarray_setatoms(a, 0, nullptr), ZAV_ERR_NONE);
    EXPECT_EQ(atomarray_getsize(a), 0);
    object_free(a);
    // The count and atoms are passed through object_new to the class's new function, giving the
    // same result as atomarray_new.
    void *b = object_new(S("nobox"), S("atomarray"), 2, in);
    ASSERT_TRUE(object_valid(b));
    EXPECT_EQ((intptr_t)object_method(b, S("getsize")), 2);
    object_free(b);
}

}  // namespace
