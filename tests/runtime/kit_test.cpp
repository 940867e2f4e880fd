// The kit's element-type table and locked-matrix guard.
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "kvd_startup.h"
#include "matrix/kit_locked.h"
#include "runtime/kit_class.h"
#include "runtime/kit_elem.h"
#include "support/matrices.h"

namespace {

using kvd::kit::Elem;

// Looks up each row by symbol and by tag and expects the same row pointer, not merely equal
// contents. Sizes are per cell: a "long" cell takes 4 bytes, whatever the size of a C++ long.
TEST(KitElem, EveryRowIsFoundByItsSymbolAndItsTag) {
    initialize();
    struct Case {
        const char *type;
        Elem kind;
        long size;
        // A 0 says the type has no tag, and the lookup by tag is then left out.
        uint32_t tag;
    };
    const Case cases[] = {
        {"char", Elem::Char, 1, ZAV_FOURCC('C', 'H', 'A', 'R')},
        {"long", Elem::Long, 4, ZAV_FOURCC('L', 'O', 'N', 'G')},
        {"float32", Elem::Float32, 4, ZAV_FOURCC('F', 'L', '3', '2')},
        {"float64", Elem::Float64, 8, ZAV_FOURCC('F', 'L', '6', '4')},
        {"symbol", Elem::Symbol, 8, 0},
        {"object", Elem::Object, 8, 0},
        {"pointer", Elem::Pointer, 8, 0},
    };
    for (const Case &c : cases) {
        const kvd::kit::ElemRow *r = kvd::kit::elem_row(gensym(c.type));
        ASSERT_NE(r, nullptr) << c.type;
        EXPECT_EQ(r->kind, c.kind) << c.type;
        EXPECT_EQ(r->size, c.size) << c.type;
        EXPECT_EQ(kvd::kit::elem_symbol(c.kind), gensym(c.type));
        if (c.tag) {
            EXPECT_EQ(kvd::kit::elem_row_of_tag(c.tag), r) << c.type;
        }
        // Types that are not numeric have a numeric size of 0, so "symbol" gives 0 here although
        // its cells take 8 bytes.
        EXPECT_EQ(kvd::kit::numeric_size(gensym(c.type)), kvd::kit::is_numeric(c.kind) ? c.size : 0);
    }
    EXPECT_EQ(kvd::kit::elem_of(gensym("float16")), Elem::None);
    EXPECT_EQ(kvd::kit::elem_of(nullptr), Elem::None);
    EXPECT_EQ(kvd::kit::elem_row_of_tag(ZAV_FOURCC('S', 'Y', 'M', 'B')), nullptr);
}

TEST(KitElem, VisitorHandsTheCellType) {
    // The visitor receives a tag object that carries the cell type, or void when nothing matches.
    // The compile-time branch is needed because sizeof(void) is not valid C++. A symbol gives -1
    // through with_numeric but 8 through with_elem.
    auto width = [](auto tag) -> long {
        using T = typename decltype(tag)::type;
        if constexpr (std::is_void_v<T>) return -1;
        else return long(sizeof(T));
    };
    EXPECT_EQ(kvd::kit::with_numeric(Elem::Long, width), 4);
    EXPECT_EQ(kvd::kit::with_numeric(Elem::Float64, width), 8);
    EXPECT_EQ(kvd::kit::with_numeric(Elem::Symbol, width), -1);
    EXPECT_EQ(kvd::kit::with_elem(Elem::Symbol, width), 8);
    EXPECT_EQ(kvd::kit::with_elem(Elem::None, width), -1);
}

TEST(KitElem, NumericTypeNamesAreTheTableTexts) {
    initialize();
    std::string joined;
    // Takes the first kNumericCount rows, so the numeric types must stand at the front of the
    // table, in the order of the constant's text.
    for (size_t i = 0; i < kvd::kit::kNumericCount; i++)
        joined += (i ? " " : "") + std::string((*kvd::kit::kElems[i].sym)->s_name);
    EXPECT_EQ(joined, kvd::kit::kNumericTypeNames);
}

TEST(KitSymbols, EveryRowOfEverySectionHasATextOfItsOwn) {
    initialize();
    struct Row {
        zav_symbol *const *var;
        const char *text;
    };
    // Including the symbol list with this macro defined turns its entries into rows, so a symbol
    // added there is tested without a change here. A row holds the variable's address and is read
    // after initialize().
    const Row rows[] = {
#define KVD_SYM(name, text) {&_kvd_sym_##name, text},
#include "kvd_symbols.def"
#undef KVD_SYM
    };
    std::set<std::string> texts;
    for (const Row &r : rows) {
        EXPECT_EQ(*r.var, gensym(r.text)) << r.text;
        // insert() reports false in second when the text was already in the set.
        EXPECT_TRUE(texts.insert(r.text).second) << "\"" << r.text << "\" stands in two rows";
    }
}

TEST(KitLocked, ReadsRecordAndDataAndRestoresTheLockState) {
    initialize();
    // Handle storage, where the lock state matters.
    kvd_matrix *m = kvdsupport::new_matrix("float32", 3, {5, 4}, KVD_MATRIX_DATA_HANDLE | KVD_MATRIX_DATA_FLAGS_USE);
    // Declared before any guard, so the matrix is freed after the guard has let go, also when an
    // assertion ends the test early.
    kvdsupport::Freer f{m};
    ASSERT_NE(m, nullptr);
    // The lock method answers with the previous state, so this call both unlocks the matrix and
    // saves what it was.
    void *before = kvd_object_method(m, _kvd_sym_lock, 0);
    {
        kvd::kit::LockedMatrix g(m);
        EXPECT_EQ(g.info().type, _kvd_sym_float32);
        EXPECT_EQ(g.info().planecount, 3);
        EXPECT_EQ(g.info().dim[1], 4);
        EXPECT_NE(g.data(), nullptr);
        EXPECT_EQ(kvd_object_method(m, _kvd_sym_lock, 1), (void *)1);  // held while the guard lives
    }
    // An answer of 0 shows that the guard put back the unlocked state when its block ended.
    EXPECT_EQ(kvd_object_method(m, _kvd_sym_lock, before), (void *)0);
    // A guard on a null matrix is allowed and yields null data and a dimension count of 0, unlike
    // record_of(), which answers null with the default record.
    kvd::kit::LockedMatrix empty(nullptr);
    EXPECT_EQ(empty.data(), nullptr);
    EXPECT_EQ(empty.info().dimcount, 0);
}

TEST(KitLocked, HeldStorageOutlivesAResizeUntilReload) {
    initialize();
    kvd_matrix *m = kvdsupport::new_matrix("char", 1, {4, 4});
    kvdsupport::Freer f{m};
    ASSERT_NE(m, nullptr);
    kvd::kit::LockedMatrix g(m);
    char *old = g.data();
    old[0] = 9;
    kvd_matrix_info bigger = kvdsupport::shape("char", 1, {64, 64});
    // Growing from 16 to 4096 cells replaces the matrix's storage while the guard is alive.
    // Pointer and record in the guard must stay a matching pair until reload() fetches both anew.
    ASSERT_EQ(kvd_matrix_setinfo(m, &bigger), 0);
    // The guard still reads the storage it pinned, and that storage is still allocated.
    EXPECT_EQ(g.data(), old);
    EXPECT_EQ(g.info().dim[0], 4);
    EXPECT_EQ(old[0], 9);
    g.reload();
    EXPECT_EQ(g.info().dim[0], 64);
    EXPECT_EQ(g.data(), m->data);
    EXPECT_EQ(g.matrix(), static_cast<void *>(m));
}

TEST(KitLocked, RecordOfReadsTheShapeOnly) {
    initialize();
    kvd_matrix *m = kvdsupport::new_matrix("float64", 2, {3, 5, 7});
    kvdsupport::Freer f{m};
    const kvd_matrix_info in = kvd::kit::record_of(m);
    EXPECT_EQ(in.type, _kvd_sym_float64);
    EXPECT_EQ(in.dimcount, 3);
    EXPECT_EQ(in.dim[2], 7);
    EXPECT_EQ(kvd::kit::record_of(nullptr).planecount, 4);  // the defaults
}

}  // namespace
