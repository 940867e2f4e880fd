// Named registration, attachment, notification, extension records and the free path.
#include "core_testutil.h"

using namespace coretest;

namespace {

// Runs the object registry against small probe objects whose callbacks record what reached them,
// so the tests can check order and state after the objects are gone. A client appends a note to
// the fixture's log for each notification, while the watched object and its extension record copy
// what they see during a free into file-level variables. Those variables outlive a test, so SetUp
// resets the free count and the record's copy. The name space symbol is the same in each test, so
// the tests use different names and free what they register.
struct Note {
    void *client;
    zav_symbol *name;
    zav_symbol *msg;
    void *sender;
    void *data;
    bool sender_valid;
};

struct Client {
    zav_object ob;
    std::vector<Note> *log;
    void *free_on_free;  // freed by this client when it hears "free"
};

void *client_notify(Client *c, zav_symbol *name, zav_symbol *msg, void *sender, void *data) {
    // Validity is sampled during the call, because the sender may already be freed when a test
    // reads the log.
    if (c->log) c->log->push_back({c, name, msg, sender, data, object_valid(sender) != 0});
    if (msg == gensym("free") && c->free_on_free) {
        void *victim = c->free_on_free;
        // Cleared before the free, so that a notification arriving while the victim is torn down
        // cannot free it a second time.
        c->free_on_free = nullptr;
        object_free(victim);
    }
    return nullptr;
}

// The object being freed; its owned extension record checks the mark while memory still exists.
struct Watched {
    zav_object ob;
    long state;
};

// Stored as an owned record on a Watched, so its free function runs inside the owner's free and
// can look at the owner half way through.
struct Witness {
    zav_object ob;
    Watched *owner;
    intptr_t seen_magic;
    int seen_valid;
    int freed;
};
Witness last_witness;

void witness_free(Witness *w) {
    // The whole record is copied first and the findings go into the copy, since w itself does not
    // survive its free.
    last_witness = *w;
    last_witness.seen_magic = w->owner->ob.o_magic;  // the owner's memory is still there
    last_witness.seen_valid = object_valid(w->owner);
    last_witness.freed = 1;
}

int watched_frees = 0;
intptr_t magic_in_own_free = 0;
void watched_free(Watched *w) {
    watched_frees++;
    // Compared with what witness_free sees, this fixes the order of a free: the object's own free
    // function still finds the mark set, and the owned records released after it find 0.
    magic_in_own_free = w->ob.o_magic;
}

class CoreRegistry : public ::testing::Test {
protected:
    void SetUp() override {
        ns = S("reg_space");
        cc = fresh_class("client", nullptr, nullptr, sizeof(Client));
        class_addmethod(cc, ZAV_METHOD(client_notify), "notify", A_CANT, 0);
        wc = fresh_class("watched", nullptr, ZAV_METHOD(watched_free), sizeof(Watched));
        xc = fresh_class("witness", nullptr, ZAV_METHOD(witness_free), sizeof(Witness));
        watched_frees = 0;
        last_witness = Witness{};
    }
    // Only log is filled in here. client_notify reads free_on_free on "free", so that field has to
    // come out of object_alloc as null.
    Client *client() {
        auto *c = static_cast<Client *>(object_alloc(cc));
        c->log = &log;
        return c;
    }
    Watched *watched() { return static_cast<Watched *>(object_alloc(wc)); }
    zav_symbol *ns;
    zav_class *cc, *wc, *xc;
    // Clients keep a pointer to this vector, which dies with the fixture, so no client may be
    // notified after its test ends.
    std::vector<Note> log;
};

TEST_F(CoreRegistry, FirstHolderKeepsTheName) {
    Watched *a = watched(), *b = watched();
    EXPECT_EQ(object_register(ns, S("shared"), a), a);
    // A collision is not an error code: the caller gets the present holder back and must compare
    // it with its own object to learn that it lost.
    EXPECT_EQ(object_register(ns, S("shared"), b), a);
    EXPECT_EQ(object_findregistered(ns, S("shared")), a);
    zav_symbol *gotns = nullptr, *gotname = nullptr;
    EXPECT_EQ(object_findregisteredbyptr(&gotns, &gotname, b), ZAV_ERR_GENERIC);  // b stays unregistered
    EXPECT_EQ(gotname, nullptr);
    EXPECT_EQ(object_findregisteredbyptr(&gotns, &gotname, a), ZAV_ERR_NONE);
    EXPECT_EQ(gotns, ns);
    EXPECT_EQ(gotname, S("shared"));
    EXPECT_EQ(object_findregistered(S("other_space"), S("shared")), nullptr);
    EXPECT_EQ(object_unregister(b), ZAV_ERR_GENERIC);
    EXPECT_EQ(object_unregister(a), ZAV_ERR_NONE);
    EXPECT_EQ(object_findregistered(ns, S("shared")), nullptr);
    // Unregistering a released the name without freeing a, so b can now take it.
    EXPECT_EQ(object_register(ns, S("shared"), b), b);
    object_free(a);
    object_free(b);
    EXPECT_EQ(object_findregistered(ns, S("shared")), nullptr);
}

TEST_F(CoreRegistry, RegisteringUnderAnotherNameMovesTheObject) {
    Watched *a = watched();
    object_register(ns, S("first_name"), a);
    // An object has one registration at most. The second call returns a as a success and drops the
    // first name.
    EXPECT_EQ(object_register(ns, S("second_name"), a), a);
    EXPECT_EQ(object_findregistered(ns, S("first_name")), nullptr);
    EXPECT_EQ(object_findregistered(ns, S("second_name")), a);
    object_free(a);
}

TEST_F(CoreRegistry, RegistrationRefusesBadInput) {
    int not_an_object = 0;
    Watched *a = watched();
    Client *c = client();
    EXPECT_EQ(object_register(ns, S("x"), &not_an_object), nullptr);
    EXPECT_EQ(object_register(nullptr, S("x"), a), nullptr);
    EXPECT_EQ(object_unregister(nullptr), ZAV_ERR_INVALID_PTR);
    EXPECT_EQ(object_attach(ns, S("x"), &not_an_object), nullptr);
    // The client is a valid object that was never attached, so the answer is the generic error and
    // not the invalid pointer one given for null.
    EXPECT_EQ(object_detach(ns, S("never_attached"), c), ZAV_ERR_GENERIC);
    object_free(a);
    object_free(c);
}

TEST_F(CoreRegistry, AttachedClientReceivesNotifications) {
    Watched *a = watched();
    Client *c = client();
    object_register(ns, S("source"), a);
    EXPECT_EQ(object_attach(ns, S("source"), c), a);
    // The repeated attach still returns the sender but adds no second entry, which is why the
    // single notify below leaves one note and not two.
    EXPECT_EQ(object_attach(ns, S("source"), c), a);  // once only
    int data = 0;
    EXPECT_EQ(object_notify(a, S("modified"), &data), ZAV_ERR_NONE);
    ASSERT_EQ(log.size(), 1u);
    EXPECT_EQ(log[0].client, c);
    EXPECT_EQ(log[0].name, S("source"));
    EXPECT_EQ(log[0].msg, S("modified"));
    EXPECT_EQ(log[0].sender, a);
    EXPECT_EQ(log[0].data, &data);
    EXPECT_EQ(object_detach(ns, S("source"), c), ZAV_ERR_NONE);
    // Sent after the detach, so the log has to stay at one entry.
    object_notify(a, S("modified"), nullptr);
    EXPECT_EQ(log.size(), 1u);
    object_free(a);
    object_free(c);
}

TEST_F(CoreRegistry, FreeSendsFreeAndTheNameStaysWatched) {
    Watched *a = watched();
    Client *c = client();
    object_register(ns, S("volatile"), a);
    object_attach(ns, S("volatile"), c);
    EXPECT_EQ(object_free(a), ZAV_ERR_NONE);
    ASSERT_EQ(log.size(), 1u);
    EXPECT_EQ(log[0].msg, S("free"));
    EXPECT_EQ(log[0].sender, a);
    EXPECT_TRUE(log[0].sender_valid) << "clients hear \"free\" while the sender is still whole";
    EXPECT_EQ(watched_frees, 1);
    EXPECT_EQ(magic_in_own_free, ZAV_OBJECT_MAGIC);
    EXPECT_FALSE(object_valid(a));
    EXPECT_EQ(object_findregistered(ns, S("volatile")), nullptr);
    // The client is still attached to the name and hears the next holder.
    Watched *b = watched();
    EXPECT_EQ(object_register(ns, S("volatile"), b), b);
    object_notify(b, S("modified"), nullptr);
    // One note from the free and one from this notify make two, so registering b sent nothing by
    // itself.
    ASSERT_EQ(log.size(), 2u);
    EXPECT_EQ(log[1].sender, b);
    object_free(b);
    object_free(c);
}

TEST_F(CoreRegistry, ValidityMarkIsClearedInTheFreePath) {
    Watched *a = watched();
    auto *w = static_cast<Witness *>(object_alloc(xc));
    // Must be set before a is freed, because witness_free follows this pointer.
    w->owner = a;
    ASSERT_EQ(object_obex_store(a, S("witness"), w), ZAV_ERR_NONE);  // owned: freed with a
    object_free(a);
    ASSERT_EQ(last_witness.freed, 1);
    EXPECT_EQ(last_witness.seen_magic, 0);
    EXPECT_EQ(last_witness.seen_valid, 0);
    EXPECT_FALSE(object_valid(w));
}

TEST_F(CoreRegistry, FreedClientsAreForgotten) {
    Watched *a = watched();
    Client *c1 = client(), *c2 = client();
    object_register(ns, S("busy"), a);
    object_attach(ns, S("busy"), c1);
    object_attach(ns, S("busy"), c2);
    object_attach_byptr(c2, a);  // by name and by pointer: told once
    // Freeing a client also removes its attachments. The ping then reaches c2 alone, and once,
    // although c2 is attached in two ways.
    object_free(c1);
    object_notify(a, S("ping"), nullptr);
    ASSERT_EQ(log.size(), 1u);
    EXPECT_EQ(log[0].client, c2);
    // A client that frees another client while hearing "free" does not make the host call it.
    c2->free_on_free = nullptr;
    Client *c3 = client();
    object_attach(ns, S("busy"), c3);
    // c2 was attached before c3 and hears "free" first, so c3 is gone before its turn comes. The
    // one note expected below shows that the host drops c3 from a round already under way.
    c2->free_on_free = c3;
    log.clear();
    object_free(a);
    ASSERT_EQ(log.size(), 1u);
    EXPECT_EQ(log[0].client, c2);
    // c3 was already freed by c2's notification, so only c2 is left to free.
    object_free(c2);
}

TEST_F(CoreRegistry, AttachByPointer) {
    Watched *a = watched();
    Client *c = client();
    EXPECT_EQ(object_attach_byptr(c, a), ZAV_ERR_NONE);
    object_notify(a, S("hello"), nullptr);
    ASSERT_EQ(log.size(), 1u);
    // The sender was never registered, so a client attached by pointer gets a null name.
    EXPECT_EQ(log[0].name, nullptr);
    EXPECT_EQ(object_detach_byptr(c, a), ZAV_ERR_NONE);
    EXPECT_EQ(object_detach_byptr(c, a), ZAV_ERR_GENERIC);
    object_notify(a, S("hello"), nullptr);
    EXPECT_EQ(log.size(), 1u);
    object_attach_byptr(c, a);
    object_free(a);
    ASSERT_EQ(log.size(), 2u);
    EXPECT_EQ(log[1].msg, S("free"));
    object_free(c);
}

TEST_F(CoreRegistry, ClientAttachedBeforeTheNameExists) {
    Client *c = client();
    // Null only says that nobody holds the name yet. The attachment is kept and takes effect when
    // a registers below.
    EXPECT_EQ(object_attach(ns, S("later"), c), nullptr);
    Watched *a = watched();
    object_register(ns, S("later"), a);
    object_notify(a, S("ready"), nullptr);
    ASSERT_EQ(log.size(), 1u);
    EXPECT_EQ(log[0].msg, S("ready"));
    object_free(a);
    object_free(c);
}

TEST_F(CoreRegistry, ExtensionRecords) {
    Watched *a = watched();
    // Starts as a non-null value to show that a failed lookup writes null and does not leave the
    // old pointer.
    void *v = (void *)1;
    EXPECT_EQ(object_obex_lookup(a, S("#B"), &v), ZAV_ERR_GENERIC);
    EXPECT_EQ(v, nullptr);
    Watched *box = watched();
    Watched *owned = watched();
    EXPECT_EQ(object_obex_storeflags(a, S("#B"), box, ZAV_OBEX_NOT_OWNED), ZAV_ERR_NONE);
    EXPECT_EQ(object_obex_store(a, S("attributes"), owned), ZAV_ERR_NONE);
    EXPECT_EQ(object_obex_lookup(a, S("#B"), &v), ZAV_ERR_NONE);
    EXPECT_EQ(v, box);
    EXPECT_EQ(object_obex_lookup(a, S("zavwrapper"), &v), ZAV_ERR_GENERIC);
    EXPECT_EQ(object_obex_lookup(nullptr, S("#B"), &v), ZAV_ERR_INVALID_PTR);
    object_free(a);
    EXPECT_TRUE(object_valid(box));
    EXPECT_FALSE(object_valid(owned));
    // The two frees are a and the record it owned. box was stored as not owned, so it is still
    // valid and is freed by hand afterwards.
    EXPECT_EQ(watched_frees, 2);
    object_free(box);
}

TEST_F(CoreRegistry, FreeingTwiceOrGarbageIsRefused) {
    Watched *a = watched();
    EXPECT_EQ(object_free(a), ZAV_ERR_NONE);
    EXPECT_EQ(object_free(a), ZAV_ERR_INVALID_PTR);
    int local = 0;
    EXPECT_EQ(object_free(&local), ZAV_ERR_INVALID_PTR);
    EXPECT_EQ(object_free(nullptr), ZAV_ERR_INVALID_PTR);
    // The refused second free must not run the class's free function again, so the count stays at
    // 1.
    EXPECT_EQ(watched_frees, 1);
}

}  // namespace
