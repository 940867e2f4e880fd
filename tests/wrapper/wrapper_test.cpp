// Wrappers share matrices by name: creation arguments, renaming, a shared matrix freed elsewhere,
// the mirrored attributes and methods, the operator messages and "frommatrix".
#include "kvd_attr.h"
#include "wrapper_support.h"

using namespace wrappertest;

namespace {

// The type is compared as a symbol and the dimension count is checked before the loop, so the loop
// reads only entries that both sides have. A matrix of dims {1} therefore does not match {1, 1},
// although the missing size would be 1.
bool same_shape(const kvd_matrix *m, const char *type, long planes, std::vector<long> dims) {
    if (m->info.type != S(type) || m->info.planecount != planes || m->info.dimcount != long(dims.size())) return false;
    for (size_t i = 0; i < dims.size(); i++)
        if (m->info.dim[i] != dims[i]) return false;
    return true;
}

// Two wrappers made without arguments must not end up sharing: each gets its own generated name,
// and its matrix is registered under that name. The default shape is one cell of four char planes,
// and the plane map starts as the identity.
TEST_F(WrapperTest, NoArgumentsGiveAUniqueNameAndADefaultMatrix) {
    Wrapper a, b;
    ASSERT_NE(a.get(), nullptr);
    ASSERT_NE(b.get(), nullptr);
    EXPECT_NE(a->name, b->name);
    EXPECT_STRNE(a->name->s_name, "");
    // With no dimensions given, adapt starts at 1. The next test shows that it starts at 0 as soon
    // as the arguments spell out a shape.
    EXPECT_EQ(a->adapt, 1);
    EXPECT_TRUE(same_shape(a.matrix(), "char", 4, {1, 1}));
    EXPECT_EQ(kvd_object_findregistered(a->name), a.matrix());
    EXPECT_NE(a.matrix(), b.matrix());
    for (long p = 0; p < KVD_MATRIX_MAXPLANECOUNT; p++) EXPECT_EQ(a->info.planemap[p], p);
}

TEST_F(WrapperTest, WrappersNamingOneMatrixShareItAndArgumentsResizeIt) {
    // Locals are destroyed in reverse order, so a capture declared before the wrappers still
    // exists while they go.
    Console quiet;  // the wrappers freed last hear that the shared matrix went
    // After the name come the plane count, the type and then the dimensions: here one plane of
    // long, 5 by 6.
    Wrapper first({Y("foo"), L(1), Y("long"), L(5), L(6)});
    ASSERT_NE(first.get(), nullptr);
    EXPECT_EQ(first->adapt, 0);
    EXPECT_TRUE(same_shape(first.matrix(), "long", 1, {5, 6}));

    Wrapper named({Y("foo")});  // a name alone keeps the shared matrix as it is
    ASSERT_NE(named.get(), nullptr);
    EXPECT_EQ(named.matrix(), first.matrix());
    EXPECT_EQ(named->adapt, 1);
    EXPECT_TRUE(same_shape(first.matrix(), "long", 1, {5, 6}));

    // The third wrapper changes the shape of the matrix that already exists. The checks below look
    // through the first wrapper, which must see one plane of long, 5 by 6, turn into three planes
    // of float32, 320 by 240, at the same address.
    Wrapper sized({Y("foo"), L(3), Y("float32"), L(320), L(240)});
    ASSERT_NE(sized.get(), nullptr);
    EXPECT_EQ(sized.matrix(), first.matrix());
    EXPECT_EQ(sized->adapt, 0);
    EXPECT_TRUE(same_shape(first.matrix(), "float32", 3, {320, 240}));
    EXPECT_EQ(kvd_object_findregistered(S("foo")), first.matrix());
}

TEST_F(WrapperTest, ANameHeldByAnotherKindOfObjectCreatesNothing) {
    zav_atomarray *other = atomarray_new(0, nullptr);
    // Getting the same pointer back shows that the name was free and now stands for this object,
    // which the rest of the test depends on.
    ASSERT_EQ(kvd_object_register(other, S("wrapper_not_a_matrix")), other);
    Console console;
    Wrapper w({Y("wrapper_not_a_matrix")});
    // Creation yields null instead of a wrapper without a matrix, and the single console line
    // names the symbol that was already in use.
    EXPECT_EQ(w.get(), nullptr);
    EXPECT_EQ(console.lines(), Lines{"error could not create kvd.matrix wrapper_not_a_matrix"});
    object_free(other);
}

// Freeing one of two holders frees the matrix for both. The survivor is notified, posts one
// message, and ends with a null matrix and the empty name, so nothing keeps a pointer to the freed
// object.
TEST_F(WrapperTest, ASharedMatrixFreedElsewhereIsDroppedOnce) {
    Wrapper a({Y("gone")}), b({Y("gone")});
    ASSERT_EQ(a.matrix(), b.matrix());
    Console console;
    a.reset();  // frees the shared matrix
    // The comparison is with the whole list of lines, so a second message for the same matrix
    // would fail here too.
    EXPECT_EQ(console.lines(), Lines{"kvd_matrix_wrapper: freeing referenced matrix gone"});
    EXPECT_EQ(b.matrix(), nullptr);
    EXPECT_EQ(b->name, S(""));
    EXPECT_EQ(kvd_object_findregistered(S("gone")), nullptr);

    // Without a matrix the forwarders answer their defaults.
    EXPECT_EQ(call(b.get(), "add", {L(1)}).method, 0);
    // The default answers differ by message: the operator above gives 0 without a matrix, while
    // "clear" gives -1.
    EXPECT_EQ(call(b.get(), "clear").method, -1);
    // Count and pointer start empty, so a non-null pointer after the failed call can only be a
    // block that the getter supplied, which must then be released.
    long n = 0;
    zav_atom *v = nullptr;
    EXPECT_NE(object_attr_getvalueof(b.get(), S("dim"), &n, &v), 0);
    if (v) sysmem_freeptr(v);
}

// After a renamed wrapper took the matrix to another name, a wrapper still holding it under the
// old name still hears when it is freed.
TEST_F(WrapperTest, RenamingCarriesTheMatrixAndKeepsEveryHolderInformed) {
    Wrapper a({Y("old_name")}), b({Y("old_name")});
    kvd_matrix *m = a.matrix();
    // Only a is renamed. The matrix keeps its address and moves to the new name in the registry,
    // while b goes on holding it with its own name field unchanged.
    ASSERT_EQ(object_attr_setsym(a.get(), S("name"), S("new_name")), 0);
    EXPECT_EQ(a->name, S("new_name"));
    EXPECT_EQ(a.matrix(), m);
    EXPECT_EQ(kvd_object_findregistered(S("new_name")), m);
    EXPECT_EQ(b.matrix(), m);
    Console console;
    a.reset();
    // The message carries the name that b still uses, old_name, and not new_name, under which the
    // matrix was registered when it was freed.
    EXPECT_EQ(console.lines(), Lines{"kvd_matrix_wrapper: freeing referenced matrix old_name"});
    EXPECT_EQ(b.matrix(), nullptr);
}

TEST_F(WrapperTest, RenamingOntoATakenNameSharesThatMatrix) {
    Console quiet;
    Wrapper a({Y("taken_a")}), b({Y("taken_b"), L(2), Y("float64"), L(3)});
    // Setting a name that already belongs to a matrix does not rename anything: a lets go of its
    // own matrix and joins the one b holds. What happens to the matrix left behind depends on
    // whether another wrapper holds it, which the two halves of this test separate.
    ASSERT_EQ(object_attr_setsym(a.get(), S("name"), S("taken_b")), 0);
    EXPECT_EQ(a.matrix(), b.matrix());
    // a was the only holder of its first matrix: it is gone, name and all.
    EXPECT_EQ(kvd_object_findregistered(S("taken_a")), nullptr);

    // A matrix that another wrapper still holds stays with it.
    Wrapper c({Y("kept")}), d({Y("kept")});
    // The pointer is taken before c moves away, so the later checks can show that d still holds
    // the very same object and that it is still registered as "kept".
    kvd_matrix *kept = c.matrix();
    ASSERT_EQ(object_attr_setsym(c.get(), S("name"), S("taken_b")), 0);
    EXPECT_EQ(c.matrix(), b.matrix());
    EXPECT_EQ(d.matrix(), kept);
    EXPECT_EQ(kvd_object_findregistered(S("kept")), kept);

    // No name gives a fresh one.
    zav_symbol *before = d->name;
    // The atom is a number and not a symbol, so it counts as no name. The setter still succeeds
    // and d gets a generated, non-empty name.
    zav_atom none = L(3);
    ASSERT_EQ(object_attr_setvalueof(d.get(), S("name"), 1, &none), 0);
    EXPECT_NE(d->name, before);
    EXPECT_STRNE(d->name->s_name, "");
}

TEST_F(WrapperTest, MatrixAttributesAreMirroredForTheUser) {
    Wrapper w({Y("mirror"), L(2), Y("long"), L(4), L(3)});
    kvd_matrix *m = w.matrix();
    int64_t dims[4] = {0, 0, 0, 0};
    // The array offers room for four values, but the return value is the number filled in, here 2
    // for a 4 by 3 matrix.
    EXPECT_EQ(object_attr_getlong_array(w.get(), S("dim"), 4, dims), 2);
    EXPECT_EQ(dims[0], 4);
    EXPECT_EQ(dims[1], 3);
    zav_atom planes = L(5);
    EXPECT_EQ(object_attr_setvalueof(w.get(), S("planecount"), 1, &planes), 0);
    // The value was set on the wrapper and is read from the matrix itself, so the mirrored
    // attribute has no separate copy that could drift from the matrix.
    EXPECT_EQ(m->info.planecount, 5);
    EXPECT_EQ(object_attr_getsym(w.get(), S("type")), S("long"));

    // The two numbers tell whether the user may read and may set the attribute. The values derived
    // from the shape, dimstride and size, can be read but not set.
    struct Case {
        const char *name;
        long canget, canset;
    } cases[] = {{"type", 1, 1}, {"dim", 1, 1}, {"planecount", 1, 1}, {"dimstride", 1, 0}, {"size", 1, 0}};
    for (const Case &c : cases) {
        EXPECT_NE(object_attr_get(w.get(), S(c.name)), nullptr) << c.name;
        EXPECT_EQ(object_attr_usercanget(w.get(), S(c.name)), c.canget) << c.name;
        EXPECT_EQ(object_attr_usercanset(w.get(), S(c.name)), c.canset) << c.name;
    }
    // An attribute of the matrix that is not mirrored is absent from the wrapper altogether,
    // rather than present and locked.
    EXPECT_EQ(object_attr_get(w.get(), S("flags")), nullptr);

    long n = 0;
    zav_atom *vals = nullptr;
    // The list of choices is an attribute of the attribute "type". The call starts with a null
    // pointer, so the atoms come back in a block that this test has to free at the end.
    ASSERT_EQ(object_attr_attr_getvalueof(w.get(), S("type"), S("enumvals"), &n, &vals), 0);
    std::vector<std::string> choices;
    // An atom that holds no symbol becomes "?", so a wrong entry shows up as a failed comparison
    // instead of a null dereference.
    for (long i = 0; i < n; i++) choices.push_back(atom_getsym(&vals[i]) ? atom_getsym(&vals[i])->s_name : "?");
    EXPECT_EQ(choices, (std::vector<std::string>{"char", "long", "float32", "float64"}));
    sysmem_freeptr(vals);
}

TEST_F(WrapperTest, OwnAttributesCarryTheirLabelsAndFlags) {
    Wrapper w;
    // This array and the next are paired by index, so an attribute added to one needs its label at
    // the same place in the other, and the loop bound of 10 has to follow. Only "name" has a label
    // that is not its own capitalised name.
    const char *const names[] = {"name",      "planemap", "srcdimstart", "srcdimend", "dstdimstart",
                                 "dstdimend", "adapt",    "interp",      "usesrcdim", "usedstdim"};
    const char *const labels[] = {"Title",       "Planemap", "Srcdimstart", "Srcdimend", "Dstdimstart",
                                  "Dstdimend",   "Adapt",    "Interp",      "Usesrcdim", "Usedstdim"};
    for (int i = 0; i < 10; i++) {
        auto *attr = static_cast<kvd_attr_offset *>(object_attr_get(w.get(), S(names[i])));
        ASSERT_NE(attr, nullptr) << names[i];
        // The flags are compared for equality, so an additional flag fails the test just as a
        // missing one does.
        EXPECT_EQ(attr->common.flags, KVD_ATTR_GET_DEFER_LOW | KVD_ATTR_SET_USURP_LOW) << names[i];
        zav_symbol *label = nullptr;
        // Here the caller offers its own storage: one local atom and a count of 1. The label stays
        // null if the call fails or returns no atoms, and the comparison below then fails with the
        // attribute's name.
        long n = 1;
        zav_atom a;
        zav_atom *pa = &a;
        if (object_attr_attr_getvalueof(w.get(), S(names[i]), S("label"), &n, &pa) == 0 && n > 0) label = atom_getsym(pa);
        EXPECT_EQ(label, S(labels[i])) << names[i];
    }
}

TEST_F(WrapperTest, MirroredMethodsReachTheMatrixWithWrappersStandingForTheirMatrices) {
    Wrapper w({Y("methods_a"), L(1), Y("char"), L(3)});
    Wrapper model({Y("methods_b"), L(2), Y("float32"), L(7), L(2)});
    // The typed "setinfo" of the matrix, given another wrapper.
    EXPECT_EQ(call(w.get(), "setinfo", {O(model.get())}).method, 0);
    // The message was given a wrapper, yet the shape taken over is that of the matrix behind it:
    // two planes of float32, 7 by 2, in place of one plane of char with 3 cells.
    EXPECT_TRUE(same_shape(w.matrix(), "float32", 2, {7, 2}));
    // The same message also accepts a shape written out as plane count, type and dimensions.
    EXPECT_EQ(call(w.get(), "setinfo", {L(1), Y("char"), L(4)}).method, 0);
    EXPECT_TRUE(same_shape(w.matrix(), "char", 1, {4}));
    // The matrix's private methods are not offered.
    void *wc = _kvd_matrix_wrapper_class;
    // The lookup runs on the wrapper class itself, so it proves that these names were never added
    // as methods, without sending any of them.
    for (const char *hidden : {"lock", "getinfo", "getdata", "register", "class_kvd_matrix", "frommatrix_trunc"})
        EXPECT_EQ(class_mess(static_cast<zav_class *>(wc), S(hidden)), nullptr) << hidden;
    for (const char *shown : {"clear", "setinfo", "getcell", "importattrs", "exportattrs"})
        EXPECT_NE(class_mess(static_cast<zav_class *>(wc), S(shown)), nullptr) << shown;
}

TEST_F(WrapperTest, EverySixtyFourOperatorMessageIsOffered) {
    const char *const ops[] = {
        "pass",  "mult",  "div",     "add",      "addmod",  "sub",     "submod", "mod",    "min",   "max",
        "avg",   "absdiff", "flippass", "flipdiv", "flipsub", "flipmod", "bitand", "bitor", "bitxor", "bitnot",
        "rshift", "lshift", "and",    "or",      "not",     "gt",      "lt",     "gte",    "lte",   "eq",
        "neq",   "gtp",   "ltp",     "gtep",     "ltep",    "eqp",     "neqp",   "sin",    "cos",   "tan",
        "asin",  "acos",  "atan",    "atan2",    "sinh",    "cosh",    "tanh",   "asinh",  "acosh", "atanh",
        "exp",   "exp2",  "ln",      "log",      "log2",    "log10",   "hypot",  "pow",    "sqrt",  "ceil",
        "floor", "round", "trunc",   "ignore"};
    // A comma lost in the list would make the compiler join two neighbouring strings into one name
    // without an error. The count would drop to 63 and the build would stop here.
    static_assert(sizeof ops / sizeof ops[0] == 64);
    auto *wc = static_cast<zav_class *>(_kvd_matrix_wrapper_class);
    for (const char *op : ops) {
        zav_messlist *e = class_mess(wc, S(op));
        // This must be a fatal assertion, because the entry is dereferenced on the next line.
        ASSERT_NE(e, nullptr) << op;
        EXPECT_EQ(e->m_type[0], A_GIMMEBACK) << op;
    }
}

TEST_F(WrapperTest, OperatorMessagesComputeInTheMatrix) {
    Wrapper w({Y("ops_a"), L(1), Y("char"), L(3)});
    Wrapper other({Y("ops_b"), L(1), Y("char"), L(3)});
    kvd_matrix *m = w.matrix();
    kvd_matrix *o = other.matrix();
    // The first matrix starts as 3, 4, 5 and the second holds 10 in each cell. Adding the constant
    // 2 gives 5, 6, 7, and adding the second wrapper then gives 15, 16, 17, so the second step
    // works on the result of the first.
    for (int i = 0; i < 3; i++) {
        m->data[i] = char(3 + i);
        o->data[i] = 10;
    }
    EXPECT_EQ(call(w.get(), "add", {L(2)}).method, 0);
    // The chars are widened to int, so a failure prints numbers rather than characters.
    EXPECT_EQ(std::vector<int>(m->data, m->data + 3), (std::vector<int>{5, 6, 7}));
    EXPECT_EQ(call(w.get(), "add", {O(other.get())}).method, 0);
    EXPECT_EQ(std::vector<int>(m->data, m->data + 3), (std::vector<int>{15, 16, 17}));
}

TEST_F(WrapperTest, FromMatrixCopiesFromAWrapperOrANamedMatrix) {
    Wrapper src({Y("copy_src"), L(2), Y("char"), L(3), L(2)});
    kvd_matrix *s = src.matrix();
    // Each byte gets a value of its own: plane 0 holds 0 to 5 and plane 1 holds 10 to 15. For
    // example x = 2, y = 1, p = 1 stores 15. A swapped plane, row or cell would therefore show.
    // Rows are addressed through dimstride because they may be padded.
    for (long y = 0; y < 2; y++)
        for (long x = 0; x < 3; x++)
            for (long p = 0; p < 2; p++) s->data[y * s->info.dimstride[1] + x * 2 + p] = char(10 * p + x + 3 * y);

    // Wrappers made without arguments have adapt at 1, so the copy gives them the type, planes and
    // dimensions of the source, as the shape check in the loop confirms.
    Wrapper byobj, byname;
    EXPECT_EQ(call(byobj.get(), "frommatrix", {O(src.get())}).method, 0);
    EXPECT_EQ(call(byname.get(), "frommatrix", {Y("copy_src")}).method, 0);
    for (Wrapper *w : {&byobj, &byname}) {
        kvd_matrix *d = w->matrix();
        ASSERT_TRUE(same_shape(d, "char", 2, {3, 2}));
        // The length is passed explicitly because the first byte is 0 and would otherwise end the
        // string at once. A row holds 3 cells of 2 bytes, so with rows 16 bytes apart the 22 bytes
        // end exactly with the last cell of the second row.
        EXPECT_EQ(std::string(d->data, 22), std::string(s->data, 22));
    }

    // The plane map swaps the planes; the destination range is clamped in the copy only.
    int64_t swap[2] = {1, 0};
    ASSERT_EQ(object_attr_setlong_array(byobj.get(), S("planemap"), 2, swap), 0);
    ASSERT_EQ(object_attr_setlong(byobj.get(), S("usedstdim"), 1), 0);
    // An end of 100 lies far outside the 3 by 2 matrix. The copy must stay within the matrix,
    // while the checks at the end show that the attribute keeps the 100 the user set.
    int64_t end[2] = {100, 100};
    ASSERT_EQ(object_attr_setlong_array(byobj.get(), S("dstdimend"), 2, end), 0);
    EXPECT_EQ(call(byobj.get(), "frommatrix", {O(src.get())}).method, 0);
    kvd_matrix *d = byobj.matrix();
    // With the planes swapped the first cell holds 10 and then 0, where the source has 0 and then
    // 10.
    EXPECT_EQ(d->data[0], s->data[1]);
    EXPECT_EQ(d->data[1], s->data[0]);
    EXPECT_EQ(byobj->info.dstdimend[0], 100);
    EXPECT_EQ(byobj->info.dstdimend[1], 100);
}

TEST_F(WrapperTest, FromMatrixIgnoresWhatIsNoMatrix) {
    zav_atomarray *other = atomarray_new(0, nullptr);
    ASSERT_EQ(kvd_object_register(other, S("copy_not_a_matrix")), other);
    Wrapper w({Y("copy_target"), L(1), Y("long"), L(2)});
    kvd_matrix *m = w.matrix();
    // The 7 is a marker: if any of the calls below resized, cleared or copied into the matrix, it
    // would be lost.
    m->data[0] = 7;
    // In order: no argument, a number, a name nobody registered, a name that belongs to another
    // kind of object, and that object passed directly. The message answers 0 for these too, so
    // only the unchanged matrix shows that nothing was copied.
    const std::vector<std::vector<zav_atom>> cases = {
        {}, {L(3)}, {Y("copy_nobody")}, {Y("copy_not_a_matrix")}, {O(other)}};
    for (const auto &args : cases) {
        EXPECT_EQ(call(w.get(), "frommatrix", args).method, 0);
        EXPECT_TRUE(same_shape(m, "long", 1, {2}));
        EXPECT_EQ(m->data[0], 7);
    }
    // The object has to live until the loop is over, because two of the cases refer to it.
    object_free(other);
}

}  // namespace
