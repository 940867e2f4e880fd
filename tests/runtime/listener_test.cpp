// Listeners: attaching by polling, following the subject across "free", translating
// notifications, clean-up; and notifications from other threads while the main thread polls.
#include "runtime_support.h"
#include "support/atoms.h"

#include <atomic>
#include <thread>

#include "kvd_attr.h"
#include "kvd_listener.h"
#include "kvd_symbols.h"

namespace {

// Owns copies of names and atoms, since the callback's arguments need not outlive the call.
struct Event {
    std::string subject, msg;
    std::vector<zav_atom> atoms;
};

// Events may be added by any notifying thread while the main thread takes them, hence the mutex.
// Listeners hold a plain pointer to the recorder, so it must outlive them.
struct Recorder {
    std::mutex m;
    std::vector<Event> events;
    std::atomic<long> cleanups{0};
    std::atomic<void *> cleanup_arg{nullptr};

    // Copies and clears under one lock, so an event that arrives meanwhile lands in the next batch
    // instead of being lost.
    std::vector<Event> take() {
        std::lock_guard<std::mutex> g(m);
        auto out = events;
        events.clear();
        return out;
    }
};

void record(void *data, zav_symbol *subject, zav_symbol *msg, long argc, zav_atom *argv) {
    auto *r = static_cast<Recorder *>(data);
    std::lock_guard<std::mutex> g(r->m);
    // A null name is written as "<null>", because a string cannot be built from a null pointer and
    // an empty message name is a valid result that must stay distinguishable.
    r->events.push_back({subject ? subject->s_name : "<null>", msg ? msg->s_name : "<null>",
                         std::vector<zav_atom>(argv, argv + argc)});
}

void cleanup(void *data) {
    auto *r = static_cast<Recorder *>(data);
    r->cleanups++;
    r->cleanup_arg = data;
}

using kvdsupport::Y;

// A null subject creates the listener with an atom count of 0, that is, without a name. The
// callback, its data and the clean-up function are set after creation, so a notification sent
// before that would not reach the recorder.
kvd_listener *new_listener(Recorder *r, const char *subject) {
    initialize();
    zav_atom a = Y(subject ? subject : "");
    auto *l = (kvd_listener *)kvd_object_new(gensym("kvd_listener"), (void *)(intptr_t)(subject ? 1 : 0), &a);
    if (l && r) {
        kvd_object_method(l, gensym("setcallback"), (void *)record);
        kvd_object_method(l, gensym("setcbdata"), r);
        kvd_object_method(l, gensym("setcleanup"), (void *)cleanup);
    }
    return l;
}

// Moves the scheduler on and runs what its clocks queued; answers how many queue items ran.
long pump(double ms) {
    // Time moves first, because the clocks put their polls into the queue that is run next. In the
    // other order a poll would be counted by the following pump.
    zav_sched_advance(ms);
    return zav_run_main_queue();
}

// Registering is what makes the object findable by name; without a name it stays unregistered. The
// caller frees it.
void *subject(const char *name) {
    void *o = runtimetest::plain_object("t_listener_subject");
    if (name) kvd_object_register(o, gensym(name));
    return o;
}

class Listener : public ::testing::Test {
  protected:
    void SetUp() override {
        initialize();
        // Runs what earlier tests left in the queue, since the tests compare the exact number of
        // items a pump runs.
        zav_run_main_queue();
    }
    Recorder rec_;
};

TEST_F(Listener, AttachesAtTheFirstPollAfterTheSubjectIsRegistered) {
    kvd_listener *l = new_listener(&rec_, "t_lis_a");
    ASSERT_NE(l, nullptr);
    EXPECT_EQ(l->subjectname, gensym("t_lis_a"));
    EXPECT_EQ(l->polltime, 100);
    // The poll time is 100 ms: after 99 ms nothing is due, and one more millisecond brings the
    // first poll.
    EXPECT_EQ(pump(99), 0);
    EXPECT_EQ(pump(1), 1);  // one poll, nothing found yet
    void *s = subject("t_lis_a");
    // The subject is registered but the listener has not polled since, so this notification has no
    // one to reach.
    kvd_object_notify(s, gensym("bang"), nullptr);
    EXPECT_TRUE(rec_.take().empty());
    EXPECT_EQ(pump(100), 1);  // this poll attaches
    kvd_object_notify(s, gensym("bang"), nullptr);
    auto ev = rec_.take();
    ASSERT_EQ(ev.size(), 1u);
    EXPECT_EQ(ev[0].subject, "t_lis_a");
    EXPECT_EQ(ev[0].msg, "bang");
    EXPECT_TRUE(ev[0].atoms.empty());
    // Attached: polling has stopped.
    EXPECT_EQ(pump(1000), 0);
    // The listener goes first, so the subject's "free" notification finds nobody attached.
    kvd_object_free(l);
    kvd_object_free(s);
}

TEST_F(Listener, WithoutASubjectItDoesNothingUntilOneIsSet) {
    kvd_listener *l = new_listener(&rec_, nullptr);
    ASSERT_NE(l, nullptr);
    EXPECT_EQ(l->subjectname, _kvd_sym_nothing);
    EXPECT_EQ(kvd_object_method(l, gensym("getcbdata")), &rec_);
    // Without a name no clock is started, so even 1000 ms bring no poll.
    EXPECT_EQ(pump(1000), 0);
    void *s = subject("t_lis_b");
    // Setting the name of a registered object attaches at once.
    EXPECT_EQ(object_attr_setsym(l, gensym("subjectname"), gensym("t_lis_b")), 0);
    EXPECT_EQ(object_attr_getsym(l, gensym("subjectname")), gensym("t_lis_b"));
    kvd_object_notify(s, gensym("bang"), nullptr);
    EXPECT_EQ(rec_.take().size(), 1u);
    // The empty name detaches.
    zav_atom none[1];
    // A count of 0 stands for the empty name. It must end the attachment without starting the
    // polling again, which the pump at the end confirms.
    EXPECT_EQ(kvd_listener_subjectname(l, nullptr, 0, none), 0);
    EXPECT_EQ(l->subjectname, _kvd_sym_nothing);
    kvd_object_notify(s, gensym("bang"), nullptr);
    EXPECT_TRUE(rec_.take().empty());
    EXPECT_EQ(pump(1000), 0);
    kvd_object_free(l);
    kvd_object_free(s);
}

TEST_F(Listener, FollowsTheSubjectNameAcrossFree) {
    void *first = subject("t_lis_c");
    // The subject exists already, so the listener attaches while it is created. That is why the
    // "free" below is received without a pump in between.
    kvd_listener *l = new_listener(&rec_, "t_lis_c");
    kvd_object_free(first);
    auto ev = rec_.take();
    ASSERT_EQ(ev.size(), 1u);
    EXPECT_EQ(ev[0].msg, "free");
    EXPECT_EQ(pump(100), 1);  // polling again, nobody there
    void *second = subject("t_lis_c");
    // This poll finds the second object under the same name and attaches, after which polling
    // stops again.
    EXPECT_EQ(pump(100), 1);
    EXPECT_EQ(pump(1000), 0);
    kvd_object_notify(second, gensym("modified"), nullptr);
    ev = rec_.take();
    ASSERT_EQ(ev.size(), 1u);
    EXPECT_EQ(ev[0].subject, "t_lis_c");
    EXPECT_EQ(ev[0].msg, "modified");
    kvd_object_free(l);
    kvd_object_free(second);
}

// The floor of 2 ms applies to the clock's delay and not to the attribute: a poll time of -50
// waits 2 ms but still reads back as -50.
TEST_F(Listener, PollTimeHasAFloorAndKeepsItsValue) {
    struct Case {
        long polltime;
        double wait;  // the clock's delay
    } cases[] = {{0, 2}, {-50, 2}, {1, 2}, {2, 2}, {30, 30}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.polltime);
        kvd_listener *l = new_listener(&rec_, nullptr);
        // Set while the listener has no name, so the first poll started by the next line already
        // uses the new time.
        EXPECT_EQ(object_attr_setlong(l, gensym("polltime"), c.polltime), 0);
        kvd_listener_subjectname(l, nullptr, 1, std::vector<zav_atom>{Y("t_lis_d")}.data());
        // Stops half a millisecond early and then completes the wait. For a delay of 2 nothing
        // runs at 1.5 and one poll runs at 2, which pins the delay from both sides.
        EXPECT_EQ(pump(c.wait - 0.5), 0);
        EXPECT_EQ(pump(0.5), 1);
        EXPECT_EQ(object_attr_getlong(l, gensym("polltime")), c.polltime);
        kvd_object_free(l);
        EXPECT_EQ(pump(1000), 0);
    }
}

// A sender of notifications that also answers the mouse state questions.
struct Sender {
    kvd_object_header ob;
    zav_atom *state;
    long state_count;  // -1: it does not say
    zav_atom *wheel;
    long wheel_count;
};

// Hands out a pointer to atoms the sender does not own. With a count of -1 the caller's variable
// is left untouched, which imitates a sender that gives a list but no length.
void *sender_mouse(Sender *s, zav_atom **list, long *count) {
    *list = s->state;
    if (s->state_count >= 0) *count = s->state_count;
    return nullptr;
}
void *sender_wheel(Sender *s, zav_atom **list, long *count) {
    *list = s->wheel;
    if (s->wheel_count >= 0) *count = s->wheel_count;
    return nullptr;
}

// The class is made once per process and then reused. The object is registered under the given
// name so that a listener can find it, and the caller frees it.
Sender *new_sender(const char *name) {
    static void *c = [] {
        void *k = kvd_class_new("t_listener_sender", nullptr, nullptr, (long)sizeof(Sender), A_CANT, 0);
        kvd_class_addmethod(k, KVD_METHOD(sender_mouse), "get_mouse_info", A_CANT, 0);
        kvd_class_addmethod(k, KVD_METHOD(sender_wheel), "get_mousewheel_info", A_CANT, 0);
        kvd_class_register(k);
        return k;
    }();
    auto *s = (Sender *)kvd_object_alloc(c);
    kvd_object_register(s, gensym(name));
    return s;
}

// Builds n consecutive numbers: longs(3, 100) holds 100, 101 and 102.
std::vector<zav_atom> longs(long n, long from = 0) {
    std::vector<zav_atom> v((size_t)n);
    for (long i = 0; i < n; i++) atom_setlong(&v[(size_t)i], from + i);
    return v;
}

// The name is taken from atom 8 of the sender's state, and the first 8 atoms are passed on. For
// "mousewheel" the atoms come from the wheel list instead, at most 10, so 12 become 10. A state of
// 5 atoms is too short to hold a name, so the notification's own name stays and all 5 are passed.
TEST_F(Listener, MouseNotificationsTakeTheirNameAndAtomsFromTheSender) {
    Sender *s = new_sender("t_lis_mouse");
    kvd_listener *l = new_listener(&rec_, "t_lis_mouse");
    auto with_event = [](const char *event, long n) {
        auto v = longs(n);
        // The name sits at index 8, so a list needs at least 9 atoms to carry one.
        if (n > 8) v[8] = Y(event);
        return v;
    };
    struct Case {
        const char *name;
        std::vector<zav_atom> state;
        long state_count;
        std::vector<zav_atom> wheel;
        long wheel_count;
        const char *msg;
        long atoms;
    } cases[] = {
        {"no state", {}, 0, {}, 0, "mouseout", 0},
        {"idle", with_event("mouseidle", 12), 12, {}, 0, "mouseidle", 8},
        {"count not given", with_event("mouse", 9), -1, {}, 0, "mouse", 8},
        {"wheel", with_event("mousewheel", 9), 9, longs(12, 100), 12, "mousewheel", 10},
        {"short wheel", with_event("mousewheel", 9), 9, longs(3, 100), 3, "mousewheel", 3},
        {"no wheel", with_event("mousewheel", 9), 9, {}, 0, "mousewheel", 0},
        {"too short to name", longs(5), 5, {}, 0, "mouseout", 5},
    };
    for (auto &c : cases) {
        SCOPED_TRACE(c.name);
        // The sender borrows the case's atoms for the notification below, so both must be alive at
        // that point. Empty lists are given as null pointers.
        s->state = c.state.empty() ? nullptr : c.state.data();
        s->state_count = c.state_count;
        s->wheel = c.wheel.empty() ? nullptr : c.wheel.data();
        s->wheel_count = c.wheel_count;
        kvd_object_notify(s, gensym("mouseout"), nullptr);
        auto ev = rec_.take();
        ASSERT_EQ(ev.size(), 1u);
        EXPECT_EQ(ev[0].msg, c.msg);
        // Must hold before the loop, which uses the expected count to index the received atoms.
        ASSERT_EQ((long)ev[0].atoms.size(), c.atoms);
        const auto &from = c.msg == std::string("mousewheel") ? c.wheel : c.state;
        for (long i = 0; i < c.atoms; i++) EXPECT_EQ(atom_getlong(&ev[0].atoms[i]), atom_getlong(&from[i]));
    }
    kvd_object_free(l);
    kvd_object_free(s);
}

TEST_F(Listener, TypedMessagesAndAttributeChangesAreTranslated) {
    void *s = subject("t_lis_typed");
    kvd_listener *l = new_listener(&rec_, "t_lis_typed");

    // Counting starts at -1 so that, once the first atom is replaced by the name, argument k has
    // the value k. That leaves 300 arguments, more than KVD_LISTENER_MAXATOMS, and the surplus is
    // cut from the end.
    std::vector<zav_atom> value = longs(301, -1);
    value[0] = Y("hello");
    zav_atomarray *arr = atomarray_new((long)value.size(), value.data());
    kvd_object_notify(s, gensym("typedmess"), arr);
    auto ev = rec_.take();
    ASSERT_EQ(ev.size(), 1u);
    EXPECT_EQ(ev[0].msg, "hello");
    ASSERT_EQ(ev[0].atoms.size(), (size_t)KVD_LISTENER_MAXATOMS);
    EXPECT_EQ(atom_getlong(&ev[0].atoms[0]), 0);
    EXPECT_EQ(atom_getlong(&ev[0].atoms[254]), 254);
    // A value that does not begin with a symbol names the empty message.
    atomarray_setatoms(arr, 2, longs(2).data());
    kvd_object_notify(s, gensym("typedmess"), arr);
    ev = rec_.take();
    ASSERT_EQ(ev.size(), 1u);
    EXPECT_EQ(ev[0].msg, "");
    // The first atom is used up even though it is no symbol: two numbers give an empty name and
    // one argument.
    EXPECT_EQ(ev[0].atoms.size(), 1u);
    object_free(arr);

    // The attribute is not attached to any object; the listener passes on its name as a symbol.
    // Without an attribute the message still arrives, but with no atoms.
    void *attr = kvd_attr_offset_new("brightness", _kvd_sym_float32, 0, nullptr, nullptr, 0);
    kvd_object_notify(s, gensym("attr_modified"), attr);
    kvd_object_notify(s, gensym("attr_modified"), nullptr);
    ev = rec_.take();
    ASSERT_EQ(ev.size(), 2u);
    EXPECT_EQ(ev[0].msg, "attr_modified");
    ASSERT_EQ(ev[0].atoms.size(), 1u);
    EXPECT_EQ(atom_getsym(&ev[0].atoms[0]), gensym("brightness"));
    EXPECT_TRUE(ev[1].atoms.empty());
    kvd_object_free(attr);
    kvd_object_free(l);
    kvd_object_free(s);
}

TEST_F(Listener, FreeingCallsTheCleanUpOnce) {
    // Nothing is registered under this name, so the listener is freed while it is still polling.
    // The second half covers one freed while attached.
    kvd_listener *polling = new_listener(&rec_, "t_lis_nobody");
    kvd_object_free(polling);
    EXPECT_EQ(rec_.cleanups.load(), 1);
    EXPECT_EQ(rec_.cleanup_arg.load(), &rec_);
    EXPECT_EQ(pump(1000), 0);  // its clock went with it

    // A recorder of its own keeps the two clean-up counts apart, so an extra call can be traced to
    // its listener.
    Recorder other;
    void *s = subject("t_lis_e");
    kvd_listener *attached = new_listener(&other, "t_lis_e");
    kvd_object_free(attached);
    EXPECT_EQ(other.cleanups.load(), 1);
    // Freeing must have detached the listener; otherwise this would call back with data whose
    // clean-up has already run.
    kvd_object_notify(s, gensym("bang"), nullptr);
    EXPECT_TRUE(other.take().empty());
    kvd_object_free(s);
    EXPECT_EQ(rec_.cleanups.load(), 1);
    EXPECT_EQ(other.cleanups.load(), 1);
}

// Subjects come and go on other threads, which also notify, while the main thread polls.
TEST_F(Listener, NotificationsFromOtherThreadsWhileTheMainThreadPolls) {
    kvd_listener *l = new_listener(&rec_, "t_lis_busy");
    // A poll time of 1 is raised to the 2 ms floor, so the pumps of 1 ms below poll about every
    // second time while the listener is unattached.
    object_attr_setlong(l, gensym("polltime"), 1);
    std::atomic<bool> stop{false};
    std::atomic<long> rounds{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 3; t++)
        threads.emplace_back([&] {
            while (!stop) {
                // Three threads register objects under the same name at once, so the listener may
                // attach to any of them and lose it again at any moment.
                void *s = subject("t_lis_busy");
                kvd_object_notify(s, gensym("bang"), nullptr);
                kvd_object_free(s);
                rounds++;
            }
        });
    // Runs at least 300 times and until the threads have finished 100 rounds. Setting the name
    // again every 50th time also attaches from a direct call, not just from a poll.
    for (int i = 0; i < 300 || rounds < 100; i++) {
        pump(1);
        if (i % 50 == 0) kvd_listener_subjectname(l, nullptr, 1, std::vector<zav_atom>{Y("t_lis_busy")}.data());
    }
    stop = true;
    // The threads use locals of this test and notify the listener, so they must end before the
    // listener is freed.
    for (auto &t : threads) t.join();
    pump(10);
    kvd_object_free(l);
    EXPECT_EQ(rec_.cleanups.load(), 1);
    // How many events arrive depends on timing, so their number is not checked, only that the
    // recorded ones carry the right subject and one of the two names the threads can cause.
    for (const Event &e : rec_.take()) {
        EXPECT_EQ(e.subject, "t_lis_busy");
        EXPECT_TRUE(e.msg == "bang" || e.msg == "free") << e.msg;
    }
}

}  // namespace
