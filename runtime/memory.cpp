// Library memory, handles, the allocation registry and the global critical region.
#include "kvd_memory.h"
#include "kvd_error.h"

#include <mutex>

// Wraps the host's memory, handle, critical region and file calls, and can keep a registry that
// checks allocations against frees. While `_kvd_memreg` is nonzero, the allocators record each
// pointer with its size and a pool number, and the matching free functions look the record up,
// post any disagreement to the console and drop it. Pool 0 is `kvd_getbytes`/`kvd_freebytes`, pool
// 1 is `kvd_newptr`/`kvd_disposeptr`. The registry only reports: the memory is handed out or
// released whatever it finds.
long _kvd_memreg = 0;
zav_hashtab *_kvd_memreg_hash = nullptr;

namespace {

constexpr long kRegistrySlots = 997;

// Worker threads allocate too, so the registry's table is guarded.
std::mutex &registry_mutex() {
    // Built on the first call, so an allocation made during static initialization elsewhere still
    // finds a constructed mutex.
    static std::mutex m;
    return m;
}

long memreg_level() { return __atomic_load_n(&_kvd_memreg, __ATOMIC_RELAXED); }

// Caller holds the registry lock.
zav_hashtab *registry() {
    if (!_kvd_memreg_hash) {
        _kvd_memreg_hash = hashtab_new(kRegistrySlots);
        // Values are plain entries, never objects for the table to free.
        if (_kvd_memreg_hash) hashtab_flags(_kvd_memreg_hash, ZAV_OBEX_NOT_OWNED);
    }
    return _kvd_memreg_hash;
}

// Answers null for a missing table as well as a missing key, so callers need no separate check
// before looking up.
kvd_memreg_entry *find_entry(zav_hashtab *h, void *p) {
    void *v = nullptr;
    if (!h || hashtab_lookupptr(h, p, &v) != ZAV_ERR_NONE) return nullptr;
    return static_cast<kvd_memreg_entry *>(v);
}

}  // namespace

void kvd_memory_register(void *p, long size, long pool) {
    std::lock_guard<std::mutex> g(registry_mutex());
    zav_hashtab *h = registry();
    if (!p) {
        kvd_cpost("kvd_memory_register ptr=%lx size=%ld pool=%ld (NULL)", (unsigned long)p, size,
                  pool);
        return;
    }
    // An address can still be listed if its block was freed while the level was 0; the new record
    // then replaces the stale one, and only level 2 or higher mentions it.
    if (kvd_memreg_entry *old = find_entry(h, p)) {
        if (memreg_level() >= 2) {
            kvd_cpost("kvd_memory_register ptr=%lx size=%ld pool=%ld (REDUNDANT MEMORY)",
                      (unsigned long)p, size, pool);
            kvd_cpost("could be memory leak of harmless mismatch of kvd_getbytes(), with zav "
                      "freebytes()");
        }
        hashtab_chuckptr(h, p);
        sysmem_freeptr(old);
    }
    if (!h) return;
    // Taken straight from the host: `kvd_getbytes` would come back here and lock the mutex this
    // thread already holds.
    kvd_memreg_entry *e = static_cast<kvd_memreg_entry *>(sysmem_newptr(sizeof(kvd_memreg_entry)));
    if (!e) return;
    e->ptr = p;
    e->size = size;
    e->pool = pool;
    if (hashtab_storeptr(h, p, e, ZAV_OBEX_NOT_OWNED) != ZAV_ERR_NONE) sysmem_freeptr(e);
}

void kvd_memory_unregister(void *p, long size, long pool) {
    std::lock_guard<std::mutex> g(registry_mutex());
    zav_hashtab *h = registry();
    if (!p) {
        kvd_cpost("kvd_memory_unregister ptr=%lx size=%ld pool=%ld (NULL)", (unsigned long)p, size,
                  pool);
        return;
    }
    kvd_memreg_entry *e = find_entry(h, p);
    if (!e) {
        kvd_cpost("kvd_memory_unregister ptr=%lx size=%ld pool=%ld (NO REGISTERED ENTRY)",
                  (unsigned long)p, size, pool);
        return;
    }
    // The entry goes even when the checks below complain, so one bad free is reported once and the
    // address can be registered again.
    hashtab_chuckptr(h, p);
    if (e->pool != pool)
        kvd_cpost("kvd_memory_unregister ptr=%lx size=%ld pool=%ld (MISMATCHED POOL)",
                  (unsigned long)p, size, pool);
    // Sizes are compared for pool 0 only, because `kvd_disposeptr` has no size and passes 0. A
    // `kvd_getbytes(64)` block given to `kvd_freebytes(p, 32)` posts a size mismatch; given to
    // `kvd_disposeptr`, it posts only a pool mismatch.
    if (pool == 0 && e->size != size)
        kvd_cpost("kvd_memory_unregister ptr=%lx size=%ld pool=%ld (MISMATCHED SIZE)",
                  (unsigned long)p, size, pool);
    sysmem_freeptr(e);
}

void *kvd_getbytes(long size) {
    void *p = sysmem_newptr(size);
    if (memreg_level()) kvd_memory_register(p, size, 0);
    return p;
}

void kvd_freebytes(void *p, long size) {
    // Unregistering comes before the free: once released, the address could be handed to another
    // thread, whose new entry this call would then remove.
    if (memreg_level()) kvd_memory_unregister(p, size, 0);
    if (p) sysmem_freeptr(p);
}

void *kvd_newptr(long size) {
    void *p = sysmem_newptr(size);
    if (memreg_level()) kvd_memory_register(p, size, 1);
    return p;
}

void kvd_disposeptr(void *p) {
    if (memreg_level()) kvd_memory_unregister(p, 0, 1);
    if (p) sysmem_freeptr(p);
}

void kvd_copy_bytes(void *dst, const void *src, long bytes) { sysmem_copyptr(src, dst, bytes); }

long kvd_freemem(void) { return 0; }

zav_handle kvd_handle_new(long size) { return sysmem_newhandle(size); }
void kvd_handle_free(zav_handle h) {
    if (h) sysmem_freehandle(h);
}
long kvd_handle_size_get(zav_handle h) { return sysmem_handlesize(h); }
kvd_err kvd_handle_size_set(zav_handle h, long size) {
    return kvd_err_from_zav_err(sysmem_resizehandle(h, size));
}
long kvd_handle_lock(zav_handle h, long lock) { return (int32_t)sysmem_lockhandle(h, lock); }

void kvd_global_critical_enter(void) { critical_enter(nullptr); }
void kvd_global_critical_exit(void) { critical_exit(nullptr); }

// The file calls return the host's status unchanged, unlike `kvd_handle_size_set`, which maps it
// to a `kvd_err`.
zav_err kvd_file_fsread(zav_filehandle fh, long *count, void *buf) {
    return sysfile_read(fh, count, buf);
}
zav_err kvd_file_fswrite(zav_filehandle fh, long *count, const void *buf) {
    return sysfile_write(fh, count, buf);
}
zav_err kvd_file_geteof(zav_filehandle fh, long *length) { return sysfile_geteof(fh, length); }
zav_err kvd_file_seteof(zav_filehandle fh, long length) {
    // A negative length is taken as 0, so -5 empties the file.
    return sysfile_seteof(fh, length < 0 ? 0 : length);
}
zav_err kvd_file_getfpos(zav_filehandle fh, long *position) { return sysfile_getpos(fh, position); }
zav_err kvd_file_setfpos(zav_filehandle fh, long mode, long offset) {
    return sysfile_setpos(fh, mode, offset);
}
zav_err kvd_file_fsclose(zav_filehandle fh) { return sysfile_close(fh); }
