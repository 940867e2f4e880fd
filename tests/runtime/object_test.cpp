// Classes, objects and dispatch by name.
#include "runtime_support.h"

#include <string>

#include "kvd_error.h"
#include "kvd_symbols.h"

using runtimetest::ConsoleCapture;

namespace {

// An object whose private new function keeps the first two words it is given.
struct Pair {
    // The header comes first, so that a Pair pointer is also a pointer to the header the
    // kvd_object functions work on.
    kvd_object_header ob;
    void *a, *b;
};

// Global because pair_new gets just its two words and needs the class to allocate from.
void *g_pair_class = nullptr;

void *pair_new(void *a, void *b) {
    // Words travel as pointers, so the number -1 is recognised by casting back to an integer.
    if ((intptr_t)a == -1) return nullptr;  // the class refuses this one
    Pair *p = (Pair *)kvd_object_alloc(g_pair_class);
    if (p) {
        p->a = a;
        p->b = b;
    }
    return p;
}

// The object comes first, then the caller's word. All three are added as integers and returned as
// a pointer-sized word: 3 and 4 in the object with 5 passed give 12.
void *pair_sum(Pair *p, void *c) { return (void *)((intptr_t)p->a + (intptr_t)p->b + (intptr_t)c); }

class Objects : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        // The class outlives the suite, so a repeated run in the same process keeps it instead of
        // registering the name again.
        if (g_pair_class) return;
        // sizeof(Pair) is the size of each object that kvd_object_alloc makes from this class. The
        // type list ends with 0.
        g_pair_class = kvd_class_new("t_pair", KVD_METHOD(pair_new), nullptr, (long)sizeof(Pair),
                                     A_CANT, 0);
        ASSERT_NE(g_pair_class, nullptr);
        kvd_class_addmethod(g_pair_class, KVD_METHOD(pair_sum), "sum", A_CANT, 0);
        // Registration is what lets kvd_object_new find the class by name. Classes in this suite
        // that skip it are used through their pointer with kvd_object_alloc.
        ASSERT_EQ(kvd_class_register(g_pair_class), 0);
    }
};

TEST_F(Objects, EveryClassAnswersTheThreeStandardMessages) {
    // A class that adds nothing of its own.
    void *c = kvd_class_new("t_bare", nullptr, nullptr, (long)sizeof(kvd_object_header), A_CANT, 0);
    ASSERT_NE(c, nullptr);
    // t_bare is not registered, so the object is made from the class pointer, and the standard
    // messages must already be there after kvd_class_new.
    void *o = kvd_object_alloc(c);
    ASSERT_NE(o, nullptr);
    // The answer is the plain word 1, not a pointer to follow.
    EXPECT_EQ(kvd_object_method(o, gensym("class_korvid")), (void *)1);
    EXPECT_NE(kvd_class_mess(c, gensym("importattrs")), nullptr);
    EXPECT_NE(kvd_class_mess(c, gensym("exportattrs")), nullptr);
    // A_GIMME stands for the symbol, count and atoms form, which is how the next test calls the
    // import and export functions.
    EXPECT_EQ(kvd_class_mess(c, gensym("importattrs"))->m_type[0], A_GIMME);
    EXPECT_EQ(kvd_class_mess(c, gensym("class_korvid"))->m_type[0], A_CANT);
    EXPECT_NE(kvd_object_getmethod(o, gensym("exportattrs")), nullptr);
    kvd_object_free(o);
}

TEST_F(Objects, PresetsWithACancelledDialogWriteNothingAndReportTheRead) {
    void *o = kvd_object_new(gensym("t_pair"));
    ASSERT_NE(o, nullptr);
    zav_dialog_script_clear();  // no answer queued: the dialogs are cancelled
    ConsoleCapture console;
    EXPECT_EQ(kvd_object_exportattrs(o, gensym("exportattrs"), 0, nullptr), 0);
    // A cancelled import still answers 0. Its failure shows on the console alone, whereas the
    // cancelled export above prints nothing, hence the single line expected below.
    EXPECT_EQ(kvd_object_importattrs(o, gensym("importattrs"), 0, nullptr), 0);
    auto lines = console.lines();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].kind, ZAV_POST_ERROR);
    EXPECT_EQ(lines[0].text, "kvd_object_importattrs: error reading import file");
    EXPECT_EQ(kvd_object_exportattrs(nullptr, nullptr, 0, nullptr), KVD_ERR_INVALID_PTR);
    kvd_object_free(o);
}

TEST_F(Objects, NewByNameHandsTheWordsToTheNewFunction) {
    Pair *p = (Pair *)kvd_object_new(gensym("t_pair"), 3, 4);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ((intptr_t)p->a, 3);
    EXPECT_EQ((intptr_t)p->b, 4);
    // 3 + 4 from the object plus the word 5 make 12.
    EXPECT_EQ(kvd_object_method(p, gensym("sum"), 5), (void *)12);
    EXPECT_TRUE(kvd_object_classname_compare(p, gensym("t_pair")));
    // gensym answers the same pointer for the same name, so comparing pointers compares names.
    EXPECT_EQ(kvd_object_classname(p), gensym("t_pair"));
    EXPECT_EQ(kvd_object_class(p), g_pair_class);
    EXPECT_EQ(kvd_object_free(p), 0);
}

TEST_F(Objects, NewAnswersNullForAnUnknownClassOrARefusingNewFunction) {
    EXPECT_EQ(kvd_object_new(gensym("t_no_such_class")), nullptr);
    // -1 reaches pair_new, which refuses, and its null is handed on to the caller.
    EXPECT_EQ(kvd_object_new(gensym("t_pair"), -1), nullptr);
    EXPECT_EQ(kvd_object_new(nullptr), nullptr);
}

TEST_F(Objects, VariadicEntryPointsReadTheSameWords) {
    // The exported functions, reached without the padding macros.
    void *(*newfn)(zav_symbol *, ...) = (kvd_object_new);
    // A function-like macro expands only when its name is directly followed by an opening
    // parenthesis. Wrapping the name in parentheses therefore yields the real function, here and
    // in the line above.
    void *(*methodfn)(void *, zav_symbol *, ...) = (kvd_object_method);
    // Without the macros the caller fills up all eight words itself. The casts matter: a bare 7
    // would be passed as an int but read as a pointer-sized word.
    Pair *p = (Pair *)newfn(gensym("t_pair"), (void *)7, (void *)8, nullptr, nullptr, nullptr,
                            nullptr, nullptr, nullptr);
    ASSERT_NE(p, nullptr);
    // 7 + 8 + 1 = 16 shows that both calls read their words from the right positions.
    EXPECT_EQ(methodfn(p, gensym("sum"), (void *)1, nullptr, nullptr, nullptr, nullptr, nullptr,
                       nullptr, nullptr),
              (void *)16);
    kvd_object_free(p);
}

TEST_F(Objects, GetMethodAnswersNullForAMissingMethod) {
    void *o = kvd_object_new(gensym("t_pair"));
    EXPECT_EQ(kvd_object_getmethod(o, gensym("sum")), KVD_METHOD(pair_sum));
    EXPECT_EQ(kvd_object_getmethod(o, gensym("t_not_a_method")), nullptr);
    // The class answers the same function pointer as the object does, and the same null for a
    // missing name.
    EXPECT_EQ(kvd_class_method(g_pair_class, gensym("sum")), KVD_METHOD(pair_sum));
    EXPECT_EQ(kvd_class_method(g_pair_class, gensym("t_not_a_method")), nullptr);
    kvd_object_free(o);
}

TEST_F(Objects, NameComparisonsWithNullAnswerZero) {
    void *o = kvd_object_new(gensym("t_pair"));
    // A null name counts as a mismatch and answers 0, like a different name further down.
    EXPECT_EQ(kvd_object_classname_compare(o, nullptr), 0);
    EXPECT_EQ(kvd_class_symcompare(g_pair_class, nullptr), 0);
    EXPECT_EQ(kvd_class_symcompare(g_pair_class, gensym("t_pair")), 1);
    EXPECT_EQ(kvd_class_symcompare(g_pair_class, gensym("t_other")), 0);
    EXPECT_EQ(kvd_object_classname_compare(o, gensym("t_other")), 0);
    EXPECT_EQ(kvd_class_nameget(g_pair_class), gensym("t_pair"));
    EXPECT_EQ(kvd_class_findbyname(gensym("t_pair")), g_pair_class);
    kvd_object_free(o);
}

TEST_F(Objects, SecondRegistrationAnswersTheFirstObject) {
    void *a = kvd_object_new(gensym("t_pair"));
    void *b = kvd_object_new(gensym("t_pair"));
    zav_symbol *name = gensym("t_shared_name");
    EXPECT_EQ(kvd_object_register(a, name), a);
    // The name is taken, so the call answers its holder a. A caller must compare the result with
    // what it passed in to learn whether its own object was registered.
    EXPECT_EQ(kvd_object_register(b, name), a);
    EXPECT_EQ(kvd_object_findregistered(name), a);
    EXPECT_EQ(kvd_object_findregisteredbyptr(a), name);
    // The refused b has no name, and it still belongs to the test, which frees it below.
    EXPECT_EQ(kvd_object_findregisteredbyptr(b), nullptr);
    EXPECT_EQ(kvd_object_unregister(a), 0);
    EXPECT_EQ(kvd_object_findregistered(name), nullptr);
    kvd_object_free(a);
    kvd_object_free(b);
}

TEST_F(Objects, FindByPointerOnlyAnswersRegistrationsInTheLibrarySpace) {
    void *o = kvd_object_new(gensym("t_pair"));
    // Registered through the host's own function in another name space, so the host knows the
    // object while both library lookups below answer null.
    ASSERT_EQ(object_register(gensym("t_elsewhere"), gensym("t_foreign_name"), o), o);
    EXPECT_EQ(kvd_object_findregisteredbyptr(o), nullptr);
    EXPECT_EQ(kvd_object_findregistered(gensym("t_foreign_name")), nullptr);
    // Undone with the host's function, matching the registration, before the object goes away.
    object_unregister(o);
    kvd_object_free(o);
}

struct Notice {
    zav_symbol *name, *msg;
    void *sender, *data;
    int count;
};
Notice g_notice;

void *client_notify(void *, zav_symbol *name, zav_symbol *msg, void *sender, void *data) {
    // The braces are evaluated before the assignment, so the count read there is the old one and
    // goes up by one per call.
    g_notice = {name, msg, sender, data, g_notice.count + 1};
    return nullptr;
}

TEST_F(Objects, AttachedClientsReceiveNotifications) {
    void *c = kvd_class_new("t_client", nullptr, nullptr, (long)sizeof(kvd_object_header), A_CANT, 0);
    kvd_class_addmethod(c, KVD_METHOD(client_notify), "notify", A_CANT, 0);
    void *client = kvd_object_alloc(c);
    void *o = kvd_object_new(gensym("t_pair"));
    zav_symbol *name = gensym("t_notify_name");
    kvd_object_register(o, name);
    // The client attaches to the name, not to the object. A notification sent from o reaches it
    // because o is registered under that name.
    kvd_object_attach(name, client);
    // The record is global and may hold calls from before this point; the counts below start from
    // 0.
    g_notice = {};
    int data = 0;
    EXPECT_EQ(kvd_object_notify(o, gensym("modified"), &data), 0);
    EXPECT_EQ(g_notice.count, 1);
    EXPECT_EQ(g_notice.name, name);
    EXPECT_EQ(g_notice.msg, gensym("modified"));
    EXPECT_EQ(g_notice.sender, o);
    EXPECT_EQ(g_notice.data, &data);
    EXPECT_EQ(kvd_object_detach(name, client), 0);
    kvd_object_notify(o, gensym("modified"), nullptr);
    // Still 1: the second notification was sent after the client detached.
    EXPECT_EQ(g_notice.count, 1);
    kvd_object_unregister(o);
    kvd_object_free(o);
    kvd_object_free(client);
}

TEST_F(Objects, ArgumentSafetyIsKeptPerMethod) {
    EXPECT_EQ(kvd_class_method_addargsafe(g_pair_class, "param", "param"), 0);
    EXPECT_EQ(kvd_class_method_argsafe_get(g_pair_class, gensym("param")), gensym("param"));
    // The mark is kept as class data under the method name with "_argsafe" appended, and its value
    // is a symbol.
    EXPECT_EQ(class_extra_lookup((zav_class *)g_pair_class, gensym("param_argsafe")),
              (void *)gensym("param"));
    void *o = kvd_object_new(gensym("t_pair"));
    // The object has no marks of its own; the answer comes from what was stored on its class.
    EXPECT_EQ(kvd_object_method_argsafe_get(o, gensym("param")), gensym("param"));
    EXPECT_EQ(kvd_object_method_argsafe_get(o, gensym("t_unmarked")), nullptr);
    // A name too long for the key is refused rather than cut to another name.
    std::string longname(300, 'x');
    EXPECT_NE(kvd_class_method_addargsafe(g_pair_class, longname.c_str(), "param"), 0);
    // The refused name must leave nothing behind, so looking it up in full finds no mark either.
    EXPECT_EQ(kvd_class_method_argsafe_get(g_pair_class, gensym(longname.c_str())), nullptr);
    kvd_object_free(o);
}

TEST(StatusMapping, HostStatusesBecomeLibraryCodes) {
    // Host statuses without a code of their own, such as -7 and the positive 1, fall back to
    // KVD_ERR_GENERIC.
    const struct {
        zav_err host;
        kvd_err lib;
    } cases[] = {{0, 0},
                 {-1, KVD_ERR_GENERIC},
                 {-2, KVD_ERR_INVALID_PTR},
                 {-3, KVD_ERR_DUPLICATE},
                 {-4, KVD_ERR_OUT_OF_MEMORY},
                 {-7, KVD_ERR_GENERIC},
                 {1, KVD_ERR_GENERIC}};
    for (auto &c : cases) EXPECT_EQ(kvd_err_from_zav_err(c.host), c.lib) << c.host;
    // Each code is four letters packed into one integer, which is how start-up messages can print
    // it as text such as 'DUPL'.
    EXPECT_EQ(KVD_ERR_GENERIC, KVD_FOURCC('E', 'R', 'O', 'R'));
    EXPECT_EQ(KVD_ERR_INVALID_PTR, KVD_FOURCC('I', 'N', 'V', 'P'));
    EXPECT_EQ(KVD_ERR_DUPLICATE, KVD_FOURCC('D', 'U', 'P', 'L'));
    EXPECT_EQ(KVD_ERR_OUT_OF_MEMORY, KVD_FOURCC('O', 'M', 'E', 'M'));
}

TEST(StatusMapping, MappedFunctionsPassTheHostStatusThroughTheMapping) {
    initialize();
    EXPECT_EQ(kvd_class_free(nullptr), kvd_err_from_zav_err(class_free(nullptr)));
    // Guards the comparison above, which would also hold if both sides were 0.
    EXPECT_NE(kvd_class_free(nullptr), 0);
    EXPECT_EQ(kvd_object_free(nullptr), kvd_err_from_zav_err(object_free(nullptr)));
    // ps_korvid is the symbol of the library's name space; initialize() above makes sure it is
    // set.
    EXPECT_EQ(kvd_class_register(nullptr), kvd_err_from_zav_err(class_register(ps_korvid, nullptr)));
}

}  // namespace
