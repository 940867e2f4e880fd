// Korvid on a picture: load a PNG into a matrix, run three library operations on it, and write
// the result as a PNG and as a .kdm matrix file.
//
//   korvid_image [input.png [output-folder]]   (defaults: examples/korvid_sample.png and out)
//
// An image matrix is char with 4 planes (alpha, red, green, blue); dimension 0 is the width and
// dimension 1 the height. Every step below is a message sent to a matrix by name.
#include <cstdio>
#include <filesystem>
#include <string>

#include "kvd_bin.h"
#include "kvd_error.h"
#include "kvd_matrix.h"
#include "kvd_matrix_copy.h"
#include "kvd_object.h"
#include "kvd_startup.h"

namespace {

kvd_err send(void *o, const char *message, void *a = nullptr, void *b = nullptr) {
    return (kvd_err)(intptr_t)kvd_object_method(o, gensym(message), a, b);
}

void describe(const char *what, kvd_matrix *m) {
    std::printf("%-44s %ld x %ld, %ld planes of %s\n", what, m->info.dim[0], m->info.dim[1], m->info.planecount,
                m->info.type->s_name);
}

// A .kdm file: its header, the matrix chunk, then the header again with the file's final size.
kvd_err write_kdm(void *matrix, const std::string &path) {
    zav_filehandle fh = nullptr;
    if (path_createsysfile(path.c_str(), 0, KVD_BIN_FILETYPE, &fh) != 0) return KVD_ERR_GENERIC;
    long end = 0;
    kvd_err e = kvd_bin_write_header(fh, 0);
    if (!e) e = kvd_bin_write_matrix(fh, matrix);
    if (!e && (sysfile_getpos(fh, &end) != 0 || sysfile_seteof(fh, end) != 0)) e = KVD_ERR_GENERIC;
    if (!e) e = kvd_bin_write_header(fh, uint32_t(end));
    sysfile_close(fh);
    return e;
}

int fail(const char *step, kvd_err e) {
    const char *text = kvd_error_text(e);
    std::fprintf(stderr, "korvid_image: %s failed (%s)\n", step, text ? text : "error");
    return 1;
}

}  // namespace

int main(int argc, char **argv) {
    const std::string input = argc > 1 ? argv[1] : "examples/korvid_sample.png";
    const std::string folder = argc > 2 ? argv[2] : "out";
    initialize();

    // 1. Load the picture into a matrix made by class name. The file is looked up by full path.
    auto *image = (kvd_matrix *)kvd_object_new(gensym("kvd_matrix"));
    zav_atom file;
    atom_setsym(&file, gensym(std::filesystem::absolute(input).c_str()));
    if (kvd_err e = (kvd_err)(intptr_t)kvd_object_method(image, gensym("importmovie_as_surface"), 1L, &file, nullptr))
        return fail("loading the image", e);
    describe(("loaded " + input + ":").c_str(), image);

    // 2. The element-wise operator: "op + 48" adds 48 to every plane of every cell (char sums stop
    //    at 255, so opaque alpha stays opaque).
    zav_atom add[2];
    atom_setsym(&add[0], gensym("+"));
    atom_setlong(&add[1], 48);
    if (kvd_err e = (kvd_err)(intptr_t)kvd_object_method(image, gensym("op"), 2L, add))
        return fail("op + 48", e);
    describe("op + 48 (brighter):", image);

    // 3. Resample: a matrix of another size takes a copy with bilinear interpolation.
    kvd_matrix_info info;
    send(image, "getinfo", &info);
    info.dim[0] = info.dim[0] * 5 / 2;
    info.dim[1] = info.dim[1] * 5 / 2;
    auto *big = kvd_matrix_new(&info);
    kvd_matrix_frommatrix_info copy = {};
    copy.flags = KVD_FROMMATRIX_INTERP;
    for (long p = 0; p < KVD_MATRIX_MAXPLANECOUNT; p++) copy.planemap[p] = p;
    if (kvd_err e = send(big, "frommatrix", image, &copy)) return fail("frommatrix", e);
    describe("frommatrix, bilinear, 2.5 times the size:", big);

    // 4. Reorder planes: destination plane p takes source plane planemap[p]; red and blue swap.
    auto *swapped = kvd_matrix_new(&info);
    kvd_matrix_frommatrix_info reorder = {};
    const long planemap[4] = {0, 3, 2, 1};
    for (long p = 0; p < 4; p++) reorder.planemap[p] = planemap[p];
    if (kvd_err e = send(swapped, "frommatrix", big, &reorder)) return fail("plane map", e);
    describe("frommatrix, planemap 0 3 2 1 (red <-> blue):", swapped);

    // 5. Write the result as a PNG image and as a binary matrix file.
    std::filesystem::create_directories(folder);
    const std::string png = std::filesystem::absolute(folder + "/korvid_image.png");
    const std::string kdm = std::filesystem::absolute(folder + "/korvid_image.kdm");
    zav_atom args[2];
    atom_setsym(&args[0], gensym(png.c_str()));
    atom_setsym(&args[1], gensym("png"));
    if (kvd_err e = (kvd_err)(intptr_t)kvd_object_method(swapped, gensym("export_image_surface"), 2L, args))
        return fail("writing the PNG", e);
    std::printf("wrote %s (%ju bytes)\n", png.c_str(), (uintmax_t)std::filesystem::file_size(png));
    if (kvd_err e = write_kdm(swapped, kdm)) return fail("writing the .kdm file", e);
    std::printf("wrote %s (%ju bytes)\n", kdm.c_str(), (uintmax_t)std::filesystem::file_size(kdm));

    for (void *m : {(void *)image, (void *)big, (void *)swapped}) kvd_object_free(m);
    kvd_shutdown();
    return 0;
}
