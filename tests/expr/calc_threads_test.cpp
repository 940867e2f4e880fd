// Setting "expr", "precision" and "cache" on one thread while another calculates: the setters
// wait for a calculation and a calculation for a setter, so every output is the result of one of
// the expressions and nothing is freed under a calculation.
#include <algorithm>
#include <atomic>
#include <thread>

#include "calc_support.h"

using namespace etest;

namespace {

TEST(CalcThreads, SettingWhileCalculatingGivesOneOfTheResults) {
    initialize();
    Parallel parallel(true);
    kvd_matrix *in = new_matrix("float32", 4, {64, 48});
    kvdsupport::Freer f1{in};
    for (long p = 0; p < 4; p++) fill_plane(in, p, [p](long i) { return double((i + p) % 97); });
    const char *texts[] = {"in[0]*2 + 1", "norm[0]*4 - in[0]", "in[0] + in[0].p[3]"};
    std::vector<std::vector<uint8_t>> results;
    for (const char *t : texts)
        for (const char *precision : {"float32", "float64"}) {
            kvd_matrix *out = new_matrix("float32", 4, {64, 48});
            kvdsupport::Freer f{out};
            Expr e;
            zav_atom type = Y(precision);
            object_attr_setvalueof(e.get(), gensym("precision"), 1, &type);
            e.set(std::string(t));
            calculate(e, in, out);
            results.push_back(cell_bytes(out));
        }

    Expr e;
    e.set(std::string(texts[0]));
    std::atomic<bool> done{false};
    std::thread setter([&] {
        for (long i = 0; !done.load(); i++) {
            e.set(std::string(texts[i % 3]));
            object_attr_setlong(e.get(), gensym("cache"), i % 2);
            zav_atom type = Y(i % 4 < 2 ? "float32" : "float64");
            object_attr_setvalueof(e.get(), gensym("precision"), 1, &type);
        }
    });
    kvd_matrix *out = new_matrix("float32", 4, {64, 48});
    kvdsupport::Freer f2{out};
    for (int call = 0; call < 300; call++) {
        ASSERT_EQ(calculate(e, in, out), KVD_ERR_NONE);
        const auto got = cell_bytes(out);
        ASSERT_NE(std::find(results.begin(), results.end(), got), results.end()) << call;
    }
    done = true;
    setter.join();
}

}  // namespace
