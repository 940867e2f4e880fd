// A scene's transforms updated once per frame on one thread: 10,000 transform nodes as 1,000
// chains of 10, each node with its own position, rotation and scale. An iteration sends "dirty"
// and "update 1" to every chain head, so every node recomputes its world values and matrices
// and hands them down. The baseline, in the same run, is a plain Eigen loop over the same
// values in the same order: each local Matrix4f, times its parent's world matrix, and its
// inverse. Items per second count nodes. BM_HostBoxLookup is the host's share: the one box
// lookup per node and update, on its own.
#include <benchmark/benchmark.h>

#include <cmath>
#include <string>
#include <vector>

#include "kvd_anim.h"
#include "kvd_attr.h"
#include "kvd_object.h"
#include "kvd_startup.h"

#ifdef KVD_HAVE_EIGEN
#include <Eigen/Dense>
#include <Eigen/Geometry>
#endif

namespace {

constexpr int kChains = 1000;
constexpr int kDepth = 10;
constexpr int kNodes = kChains * kDepth;

// The machine is shared: compare the fastest repetitions
// (run with --benchmark_repetitions=N --benchmark_enable_random_interleaving=true).
double fastest(const std::vector<double> &v) {
    double m = v.empty() ? 0.0 : v[0];
    for (double x : v) m = x < m ? x : m;
    return m;
}

#define KVD_BENCH_(fn) BENCHMARK(fn)->Unit(benchmark::kMicrosecond)->ComputeStatistics("min", fastest)

struct Local {
    float position[3], axis_angle[4], scale[3];  // angle in degrees, then the axis
};

// Values that differ from node to node, chain order (head first).
const std::vector<Local> &locals() {
    static const std::vector<Local> v = [] {
        std::vector<Local> out(kNodes);
        for (int i = 0; i < kNodes; i++) {
            const float k = float(i);
            out[size_t(i)] = {{std::sin(k), 0.5f * std::cos(k), 0.1f * k / kNodes},
                              {10.0f + std::fmod(k, 50.0f), std::sin(0.3f * k), std::cos(0.7f * k), 0.5f},
                              {1.0f + 0.01f * std::sin(k), 1.0f, 1.0f - 0.01f * std::cos(k)}};
        }
        return out;
    }();
    return v;
}

// The scene, made once: every node and the chain heads, in chain order.
struct Scene {
    std::vector<void *> nodes, heads;
};

const Scene &scene() {
    static const Scene h = [] {
        initialize();
        Scene out;
        const std::vector<Local> &l = locals();
        zav_symbol *position = gensym("position"), *rotate = gensym("rotate"), *scale = gensym("scale"),
                   *anim = gensym("anim"), *name = gensym("name"), *update = gensym("update");
        for (int c = 0; c < kChains; c++) {
            void *parent = nullptr, *last = nullptr;
            for (int d = 0; d < kDepth; d++) {
                const Local &v = l[size_t(c * kDepth + d)];
                void *x = kvd_object_new(gensym("kvd_anim_node"));
                kvd_attr_setsym(x, name, gensym(("bench_" + std::to_string(c) + "_" + std::to_string(d)).c_str()));
                kvd_attr_setfloat_array(x, position, 3, v.position);
                kvd_attr_setfloat_array(x, rotate, 4, v.axis_angle);
                kvd_attr_setfloat_array(x, scale, 3, v.scale);
                if (parent) kvd_attr_setsym(x, anim, static_cast<kvd_anim_node *>(parent)->name);
                out.nodes.push_back(x);
                if (!parent) out.heads.push_back(x);
                parent = last = x;
            }
            // The tail's first update links the chain from the head down.
            kvd_object_method(last, update, nullptr);
        }
        return out;
    }();
    return h;
}

void BM_AnimNodeUpdate(benchmark::State &state) {
    const std::vector<void *> &h = scene().heads;
    zav_symbol *dirty = gensym("dirty"), *update = gensym("update");
    for (auto _ : state) {
        for (void *x : h) {
            kvd_object_method(x, dirty);
            kvd_object_method(x, update, ZAV_W_(1));
        }
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kNodes);
}
KVD_BENCH_(BM_AnimNodeUpdate);

// The host's part of the update: finding each node's box, which asks the host whether the node
// is a live object, once per node.
void BM_HostBoxLookup(benchmark::State &state) {
    const std::vector<void *> &n = scene().nodes;
    for (auto _ : state) {
        for (void *x : n) benchmark::DoNotOptimize(kvd_object_gettopmost(x));
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kNodes);
}
KVD_BENCH_(BM_HostBoxLookup);

#ifdef KVD_HAVE_EIGEN
void BM_EigenChainLoop(benchmark::State &state) {
    struct Triple {
        Eigen::Vector3f position;
        Eigen::Quaternionf quat;
        Eigen::Vector3f scale;
    };
    std::vector<Triple> t;
    for (const Local &v : locals()) {
        const Eigen::Vector3f axis(v.axis_angle[1], v.axis_angle[2], v.axis_angle[3]);
        t.push_back({Eigen::Vector3f(v.position[0], v.position[1], v.position[2]),
                     Eigen::Quaternionf(Eigen::AngleAxisf(v.axis_angle[0] * 0.017453292f, axis.normalized())),
                     Eigen::Vector3f(v.scale[0], v.scale[1], v.scale[2])});
    }
    std::vector<Eigen::Matrix4f> world(kNodes), inverse(kNodes);
    for (auto _ : state) {
        for (int c = 0; c < kChains; c++) {
            Eigen::Matrix4f parent = Eigen::Matrix4f::Identity();
            for (int d = 0; d < kDepth; d++) {
                const size_t i = size_t(c * kDepth + d);
                Eigen::Matrix4f local = Eigen::Matrix4f::Identity();
                local.block<3, 3>(0, 0) = t[i].quat.toRotationMatrix() * t[i].scale.asDiagonal();
                local.block<3, 1>(0, 3) = t[i].position;
                world[i].noalias() = parent * local;
                inverse[i] = world[i].inverse();
                parent = world[i];
            }
        }
        benchmark::DoNotOptimize(world.data());
        benchmark::DoNotOptimize(inverse.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kNodes);
}
KVD_BENCH_(BM_EigenChainLoop);
#endif

}  // namespace

BENCHMARK_MAIN();
