// Every message to a wrapped box goes through a forwarder: a long message through the box
// (typedmess on the box, the forwarder, the inner method) against typedmess on the inner object,
// and an attribute set through the box's message against object_attr_setvalueof on the inner
// object.
#include <benchmark/benchmark.h>

#include <cstddef>
#include <cstdint>

#include "kvd_attr.h"
#include "kvd_object.h"
#include "kvd_startup.h"
#include "kvd_zav.h"
#include "kvd_zav_wrap.h"

namespace {

// Measures what the forwarding layer adds, as two pairs of benchmarks that differ in whether the
// inner object or its box is addressed. All four share one Setup, which registers both classes,
// creates one object of each and attaches the inner object to the box. Symbols and the argument
// atom are prepared there too, so the timed loops contain only the dispatch.
struct Inner {
    kvd_object_header ob;
    int64_t value;
    int64_t sum;
};

void *inner_add(Inner *x, long v) {
    x->sum += v;
    return nullptr;
}

// obex is the slot the wrapping layer uses; its position is passed as offsetof(Box, obex) at class
// setup, so the field can move but must stay in the struct.
struct Box {
    zav_object ob;
    zav_kvd_obex *obex;
};

void *box_free(Box *x) {
    zav_kvd_obex_free(x);
    return nullptr;
}

// Going through void (*)() avoids the compiler's warning about casts between unlike function
// types. The signature given at registration, such as A_LONG, has to match the real function.
template <class F> zav_method M(F f) { return reinterpret_cast<zav_method>(reinterpret_cast<void (*)()>(f)); }

struct Setup {
    Box *box;
    Inner *inner;
    zav_symbol *add = gensym("add"), *value = gensym("value");
    zav_atom a;
    Setup() {
        initialize();
        void *k = kvd_class_new("bench_fwd_inner", nullptr, nullptr, long(sizeof(Inner)), A_CANT, 0);
        kvd_class_addmethod(k, M(inner_add), "add", A_LONG, 0);
        kvd_class_addattr(k, kvd_attr_offset_new("value", gensym("long"), 0, nullptr, nullptr, offsetof(Inner, value)));
        kvd_class_register(k);
        zav_class *c = class_new("bench_fwd_box", nullptr, M(box_free), sizeof(Box), nullptr, A_CANT, 0);
        zav_kvd_class_obex_setup(c, offsetof(Box, obex));
        // The inner class is passed in after its method and attribute are added and it is
        // registered.
        zav_kvd_class_wrap_standard(c, k, 0);
        inner = static_cast<Inner *>(kvd_object_alloc(k));
        box = static_cast<Box *>(zav_kvd_object_alloc(c, gensym("bench_fwd_inner")));
        // From here on, messages to the box have this inner object as their destination.
        zav_kvd_obex_kvdob_set(box, inner);
        atom_setlong(&a, 3);
    }
};

// The first benchmark to run builds the Setup before its loop starts; later ones reuse it, so the
// class names are registered once.
Setup &setup() {
    static Setup s;
    return s;
}

// Each pass adds 3 to the inner sum, so the handler does almost nothing and dispatch dominates the
// time.
void BM_LongMessageToInner(benchmark::State &state) {
    Setup &s = setup();
    for (auto _ : state) benchmark::DoNotOptimize(typedmess(s.inner, s.add, 1, &s.a));
}

void BM_LongMessageThroughBox(benchmark::State &state) {
    Setup &s = setup();
    for (auto _ : state) benchmark::DoNotOptimize(typedmess(s.box, s.add, 1, &s.a));
}

void BM_AttrSetOnInner(benchmark::State &state) {
    Setup &s = setup();
    for (auto _ : state) benchmark::DoNotOptimize(object_attr_setvalueof(s.inner, s.value, 1, &s.a));
}

// The attribute's name serves as the message selector here, with the same atom that
// BM_AttrSetOnInner passes directly.
void BM_AttrSetThroughBox(benchmark::State &state) {
    Setup &s = setup();
    for (auto _ : state) benchmark::DoNotOptimize(typedmess(s.box, s.value, 1, &s.a));
}

}  // namespace

BENCHMARK(BM_LongMessageToInner);
BENCHMARK(BM_LongMessageThroughBox);
BENCHMARK(BM_AttrSetOnInner);
BENCHMARK(BM_AttrSetThroughBox);

BENCHMARK_MAIN();
