// What the named-matrix wrapper's "exportimage" answers, through the function it calls.
#include "image_support.h"

namespace {

using matrixtest::Freer;

// Calls the export function with a matrix and atoms, and checks the pair it answers: a file name
// and a count. The pair arrives as an atom array object in rv, which answer() unpacks into plain
// values and then frees. Each rv must therefore pass through answer() once, before the next call
// fills it again.
class ExportImageResult : public imagetest::ImageTest {
  protected:
    // The two atoms of the answer; the array is freed.
    std::pair<std::string, long> answer(const zav_atom &rv) {
        EXPECT_EQ(rv.a_type, A_OBJ);
        auto *arr = static_cast<zav_atomarray *>(rv.a_w.w_obj);
        long n = 0;
        zav_atom *atoms = nullptr;
        EXPECT_EQ(atomarray_getatoms(arr, &n, &atoms), 0);
        // A pair that matches none of the expected answers, so an array of the wrong length fails
        // the comparison.
        std::pair<std::string, long> out{"", -9};
        if (n == 2) out = {imagetest::sym_text(atoms[0]), long(atom_getlong(&atoms[1]))};
        // The caller owns the array. The name is already copied into out, so nothing read from the
        // atoms is needed after this.
        object_free(arr);
        return out;
    }
};

TEST_F(ExportImageResult, WrittenFileAndOne) {
    kvd_matrix *m = imagetest::argb(4, 4);
    Freer f{m};
    zav_atom args[] = {imagetest::Y(path("wrapped")), matrixtest::Y("jpeg")};
    zav_atom rv = {};
    EXPECT_EQ(kvd_matrix_exportimage_result(m, 2, args, &rv), 0);
    // The answer has the file name without its folder, with the extension .jpg added for the type
    // "jpeg".
    EXPECT_EQ(answer(rv), (std::pair<std::string, long>{"wrapped.jpg", 1}));
    EXPECT_EQ(imagetest::sym_text(args[0]), path("wrapped"));  // the caller's atoms are not touched
    EXPECT_EQ(imagetest::kind_of(path("wrapped.jpg")), imagetest::Kind::Jpeg);
}

TEST_F(ExportImageResult, NoneAndZeroWhenNothingIsWritten) {
    kvd_matrix *row = matrixtest::new_matrix("char", 4, {4});
    Freer f{row};
    zav_atom name = imagetest::Y(path("x"));
    zav_atom rv = {};
    EXPECT_EQ(kvd_matrix_exportimage_result(nullptr, 1, &name, &rv), 0);
    EXPECT_EQ(answer(rv), (std::pair<std::string, long>{"<none>", 0}));
    // A matrix of one dimension gives no image. The call still returns 0, as it does for the null
    // matrix above, so the failure shows only in the pair.
    EXPECT_EQ(kvd_matrix_exportimage_result(row, 1, &name, &rv), 0);
    EXPECT_EQ(answer(rv), (std::pair<std::string, long>{"<none>", 0}));
}

TEST_F(ExportImageResult, NoArgumentsAskWithTheDialog) {
    kvd_matrix *m = imagetest::argb(4, 4);
    Freer f{m};
    zav_atom rv = {};
    EXPECT_EQ(kvd_matrix_exportimage_result(m, 0, nullptr, &rv), 0);  // cancelled
    EXPECT_EQ(answer(rv), (std::pair<std::string, long>{"<none>", 0}));
    // Sets the reply for the next dialog, so it has to come before the call that opens it. The
    // picked name has no extension and the answer gets .png.
    zav_dialog_script_next(0, path("picked").c_str(), 0, 0);
    EXPECT_EQ(kvd_matrix_exportimage_result(m, 0, nullptr, &rv), 0);
    EXPECT_EQ(answer(rv), (std::pair<std::string, long>{"picked.png", 1}));
}

}  // namespace
