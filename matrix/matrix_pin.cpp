// Pins on a matrix's storage and the storage they keep alive. Locking rule: a guard's lock is
// held only for a snapshot or a change of the record and storage, never while client code
// (notifications, messages to other objects) runs; storage is freed with the lock held, through
// the allocator, which takes no matrix lock.
#include "matrix_pin.h"

#include <new>

#include "kvd_memory.h"
#include "kvd_mop.h"
#include "kvd_object.h"
#include "kvd_symbols.h"
#include "matrix_internal.h"

struct Retired {
    Retired *next;
    uint64_t generation;
    long pins;
    char *block;
    long blocksize;
    zav_handle handle;
};

namespace kvd_matrix_detail {

namespace {

void free_storage(char *block, long blocksize, zav_handle handle) {
    if (block) kvd_freebytes(block, blocksize);
    if (handle) kvd_handle_free(handle);
}

}  // namespace

long message_lock(void *object, long state) {
    return long(intptr_t(kvd_object_method(object, _kvd_sym_lock, state)));
}

void message_info(void *object, kvd_matrix_info *info) { kvd_object_method(object, _kvd_sym_getinfo, info); }

char *message_data(void *object) {
    char *data = nullptr;
    kvd_object_method(object, _kvd_sym_getdata, &data);
    return data;
}

kvd_matrix *as_matrix(void *object) {
    // An entry may stand for an entry: a short chain is followed, a loop is not.
    for (int hops = 0; object && hops < 4; hops++) {
        zav_class *c = object_class(object);
        if (!c) return nullptr;
        if (c == _kvd_matrix_class) return static_cast<kvd_matrix *>(object);
        if (!_kvd_mop_io_class || c != _kvd_mop_io_class) return nullptr;
        object = static_cast<kvd_mop_io *>(object)->matrix;
    }
    return nullptr;
}

Exclusive::Exclusive(kvd_matrix *x) {
    if (x && x->guard) held_ = std::unique_lock<std::mutex>(x->guard->lock);
}

bool pinned(const kvd_matrix *x) { return x->guard && x->guard->pins > 0; }

void discard(kvd_matrix *x, char *block, long blocksize, zav_handle handle) {
    if (!block && !handle) return;
    kvd_matrix_guard *g = x->guard;
    if (!g || g->pins == 0) {
        free_storage(block, blocksize, handle);
        return;
    }
    auto *r = new (std::nothrow) Retired{g->retired, g->generation, g->pins, block, blocksize, handle};
    // Without a record the storage cannot be freed safely later: it is kept for good.
    if (r) g->retired = r;
    g->generation++;
    g->pins = 0;
}

kvd_matrix_guard *guard_new() { return new (std::nothrow) kvd_matrix_guard; }

void guard_orphan(kvd_matrix *x) {
    kvd_matrix_guard *g = x->guard;
    x->guard = nullptr;
    if (!g) return;
    bool last;
    {
        std::lock_guard<std::mutex> hold(g->lock);
        g->orphaned = true;
        last = g->pins == 0 && !g->retired;
    }
    if (last) delete g;
}

void acquire(Pin &p, void *object) {
    p = Pin();
    p.object = object;
    if (!object) {
        kvd_matrix_info_default(&p.info);
        return;
    }
    if (kvd_matrix *x = as_matrix(object); x && x->guard) {
        kvd_matrix_guard *g = x->guard;
        std::lock_guard<std::mutex> hold(g->lock);
        p.lockstate = lock_state(x, 1);
        p.info = x->info;
        p.data = x->data;
        p.generation = g->generation;
        g->pins++;
        p.matrix = x;
        p.guard = g;
        return;
    }
    p.lockstate = message_lock(object, 1);
    kvd_matrix_info_default(&p.info);  // for an object that answers only part of the record
    message_info(object, &p.info);
    p.data = message_data(object);
}

void release(Pin &p) {
    if (!p.object) return;
    if (!p.matrix) {
        message_lock(p.object, p.lockstate);
        p = Pin();
        return;
    }
    kvd_matrix_guard *g = p.guard;
    Retired *done = nullptr;
    bool last = false;
    {
        // The matrix may have been freed meanwhile: then only its guard is left to touch.
        std::lock_guard<std::mutex> hold(g->lock);
        if (!g->orphaned) lock_state(p.matrix, p.lockstate);
        if (p.generation == g->generation) {
            g->pins--;
        } else {
            for (Retired **at = &g->retired; *at; at = &(*at)->next) {
                if ((*at)->generation != p.generation) continue;
                if (--(*at)->pins == 0) {
                    done = *at;
                    *at = done->next;
                }
                break;
            }
        }
        last = g->orphaned && g->pins == 0 && !g->retired;
    }
    if (done) {
        free_storage(done->block, done->blocksize, done->handle);
        delete done;
    }
    if (last) delete g;
    p = Pin();
}

}  // namespace kvd_matrix_detail
