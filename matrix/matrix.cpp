// The matrix class: storage (owned, handle, referenced), the rebuild that recomputes strides and
// reallocates whenever the shape changes, shape changes from records, and data access.
#include "kvd_matrix.h"

#include <stddef.h>
#include <stdint.h>
#include <string.h>

#include "kvd_attr.h"
#include "kvd_error.h"
#include "kvd_matrix_copy.h"
#include "kvd_memory.h"
#include "kvd_object.h"
#include "kvd_startup.h"
#include "kvd_symbols.h"
#include "matrix_internal.h"
#include "matrix_pin.h"
#include "runtime/kit_class.h"
#include "runtime/kit_elem.h"

using namespace kvd_matrix_detail;
namespace kit = kvd::kit;

void *_kvd_matrix_class = nullptr;

namespace {

// Largest size a matrix may cover, padding included.
constexpr uint64_t kSizeLimit = 0x7ffffffe;
constexpr long kAlign = 16;

void notify(kvd_matrix *x, zav_symbol *message) { kvd_object_notify(x, message, nullptr); }

// Bytes of one element of the type; 0 for a type outside the element table.
long element_size(zav_symbol *type) {
    const kit::ElemRow *r = kit::elem_row(type);
    return r ? r->size : 0;
}

char *align16(char *p) {
    return reinterpret_cast<char *>((reinterpret_cast<uintptr_t>(p) + (kAlign - 1)) & ~uintptr_t(kAlign - 1));
}

// A matrix object with its guard and no storage yet.
kvd_matrix *alloc_matrix() {
    auto *x = static_cast<kvd_matrix *>(kit::object_alloc(&_kvd_matrix_class));
    if (!x) return nullptr;
    x->guard = guard_new();
    if (!x->guard) {
        kvd_object_free(x);
        return nullptr;
    }
    return x;
}

// The storage the matrix owns goes (freed, or kept for the pins that hold it).
void release_owned(kvd_matrix *x) {
    discard(x, x->block, x->blocksize, x->handle);
    x->handle = nullptr;
    x->block = nullptr;
    x->blocksize = 0;
    x->data = nullptr;
}

// Forgets foreign memory (and a shared handle) without freeing it.
void drop_reference(kvd_matrix *x) {
    x->data = nullptr;
    x->block = nullptr;
    x->blocksize = 0;
    x->handle = nullptr;
    x->info.size = 0;
}

kvd_err fail_storage(kvd_matrix *x, bool post) {
    if (post) kvd_object_error(x, "kvd_matrix: could not allocate matrix");
    x->info.size = 0;
    x->data = nullptr;
    return KVD_ERR_OUT_OF_MEMORY;
}

// Past the dimension count every record has extent 1 and stride 0: walkers that take a matrix of
// fewer dimensions as repeating along the others rely on it, also for records handed in whole.
void reset_unused_dims(kvd_matrix_info &in) {
    for (long i = in.dimcount; i < KVD_MATRIX_MAXDIMCOUNT; i++) {
        in.dim[i] = 1;
        in.dimstride[i] = 0;
    }
}

bool same_shape(const kvd_matrix_info *a, const kvd_matrix_info *b, long n) {
    if (a->type != b->type || a->planecount != b->planecount || a->dimcount != n) return false;
    for (long i = 0; i < n; i++)
        if (a->dim[i] != b->dim[i]) return false;
    return true;
}

kvd_err clear_locked(kvd_matrix *x) {
    const bool handled = x->info.flags & KVD_MATRIX_DATA_HANDLE;
    const long was = handled ? lock_state(x, 1) : 0;
    kvd_err e = KVD_ERR_NONE;
    if (!x->data)
        e = KVD_ERR_GENERIC;
    else if (x->info.size > 0)
        memset(x->data, 0, size_t(x->info.size));
    if (handled) lock_state(x, was);
    return e;
}

// Zeroes the bytes that pad the rows, and only those.
void zero_padding(kvd_matrix *x) {
    const kvd_matrix_info &in = x->info;
    if (!x->data || in.size <= 0 || in.dimcount < 1) return;
    const long row = in.dim[0] * in.planecount * element_size(in.type);
    const long stride = in.dimcount == 1 ? in.size : in.dimstride[1];
    if (stride <= row) return;
    for (long off = 0; off + stride <= in.size; off += stride) memset(x->data + off + row, 0, size_t(stride - row));
}

// The rebuild, with the lock held; the caller sends the notifications around it. Without zero
// the new cells are left as the allocator gave them.
kvd_err rebuild_locked(kvd_matrix *x, bool zero = true) {
    kvd_matrix_info &in = x->info;
    x->data = nullptr;

    long esize = element_size(in.type);
    if (!esize) {
        kvd_object_post(x, "kvd_matrix: warning: attempting to allocate matrix with unknown type");
        in.type = _kvd_sym_char;
        esize = 1;
    }
    in.dimcount = clamp_dimcount(in.dimcount);
    clamp_planecount(x);
    if (in.flags & KVD_MATRIX_DATA_REFERENCE) {
        reset_unused_dims(in);
        return KVD_ERR_NONE;
    }

    for (long i = 0; i < KVD_MATRIX_MAXDIMCOUNT; i++)
        if (in.dim[i] < 1) in.dim[i] = 1;
    uint64_t running = uint64_t(in.planecount) * uint64_t(esize);
    bool tight = in.flags & KVD_MATRIX_DATA_PACK_TIGHT;
    bool toobig = false;
    for (long i = 0; i < in.dimcount && !toobig; i++) {
        in.dimstride[i] = long(running);
        uint64_t d = uint64_t(in.dim[i]);
        if (d > kSizeLimit) {
            toobig = true;
            break;
        }
        running *= d;  // both factors are below 2^31: no overflow
        if (i == 0 && !tight) running = (running + (kAlign - 1)) & ~uint64_t(kAlign - 1);
        toobig = running > kSizeLimit;  // the padded size counts
    }
    reset_unused_dims(in);
    if (toobig) {
        release_owned(x);
        return fail_storage(x, true);
    }

    if (in.flags & KVD_MATRIX_DATA_HANDLE) {
        if (x->block) {
            discard(x, x->block, x->blocksize, nullptr);
            x->block = nullptr;
            x->blocksize = 0;
        }
        if (x->handle && pinned(x)) {
            // A handle that a pin holds must not move under it: a new one takes its place, locked
            // as the old one was.
            const long was = kvd_handle_lock(x->handle, 1);
            discard(x, nullptr, 0, x->handle);
            x->handle = kvd_handle_new(long(running));
            if (!x->handle) return fail_storage(x, false);
            if (was) kvd_handle_lock(x->handle, 1);
        } else if (!x->handle) {
            x->handle = kvd_handle_new(long(running));
            if (!x->handle) return fail_storage(x, false);
        } else if (kvd_handle_size_set(x->handle, long(running)) != KVD_ERR_NONE) {
            return fail_storage(x, false);
        }
    } else {
        release_owned(x);
        long request = long(running) + kAlign;
        x->block = static_cast<char *>(kvd_getbytes(request));
        if (!x->block) return fail_storage(x, true);
        x->blocksize = request;
        x->data = align16(x->block);
    }
    in.size = long(running);
    // Zeroed before "modified", so a client that refills the matrix then keeps what it wrote.
    if (zero) clear_locked(x);
    return KVD_ERR_NONE;
}

// A change of the record followed by a rebuild, when it changes anything. change(record) edits
// the record and answers whether it changed it; it is tried on a copy first, so that "rebuilding"
// and "modified" (sent outside the lock, since clients call back) surround only a real rebuild.
template <class F> kvd_err reshape(kvd_matrix *x, F &&change) {
    kvd_matrix_info probe;
    {
        Exclusive hold(x);
        probe = x->info;
    }
    if (!change(probe)) return KVD_ERR_NONE;
    notify(x, _kvd_sym_rebuilding);
    kvd_err e;
    {
        Exclusive hold(x);
        change(x->info);
        e = rebuild_locked(x);
    }
    notify(x, _kvd_sym_modified);
    return e;
}

kvd_err clear_message(kvd_matrix *x, zav_symbol *, long, zav_atom *) { return kvd_matrix_clear(x); }

constexpr size_t info_offset(size_t field) { return offsetof(kvd_matrix, info) + field; }

}  // namespace

namespace kvd_matrix_detail {

void clamp_planecount(kvd_matrix *x) {
    if (x->info.planecount > KVD_MATRIX_MAXPLANECOUNT) {
        kvd_object_post(x, "kvd_matrix: warning: attempting to allocate matrix with more than 32 planes");
        x->info.planecount = KVD_MATRIX_MAXPLANECOUNT;
    } else if (x->info.planecount < 1) {
        kvd_object_post(x, "kvd_matrix: warning: attempting to allocate matrix with less than 1 plane");
        x->info.planecount = 1;
    }
}

kvd_err setinfo_shape(kvd_matrix *x, const kvd_matrix_info *info, bool force) {
    if (!info) {
        notify(x, _kvd_sym_rebuilding);
        kvd_err e;
        {
            Exclusive hold(x);
            if (x->info.flags & KVD_MATRIX_DATA_REFERENCE) drop_reference(x);
            kvd_matrix_info_default(&x->info);
            e = rebuild_locked(x);
        }
        notify(x, _kvd_sym_modified);
        return e;
    }
    const kvd_matrix_info want = *info;
    const long n = clamp_dimcount(want.dimcount);
    return reshape(x, [&](kvd_matrix_info &in) {
        if (!force && same_shape(&in, &want, n)) return false;
        in.type = want.type;
        in.planecount = want.planecount;
        in.dimcount = n;
        for (long i = 0; i < n; i++) in.dim[i] = want.dim[i] < 1 ? 1 : want.dim[i];
        return true;
    });
}

long lock_state(kvd_matrix *x, long state) {
    if (!(x->info.flags & KVD_MATRIX_DATA_HANDLE) || !x->handle) return 0;
    long was = kvd_handle_lock(x->handle, state);
    x->data = state ? *x->handle : nullptr;
    return was;
}

}  // namespace kvd_matrix_detail

// ---- life cycle ----

kvd_matrix *kvd_matrix_new(kvd_matrix_info *info) {
    kvd_matrix *x = alloc_matrix();
    if (!x) return nullptr;
    if (info) {
        x->info = *info;
        if (x->info.flags & KVD_MATRIX_DATA_FLAGS_USE)
            x->info.flags &= ~long(KVD_MATRIX_DATA_FLAGS_USE);
        else
            x->info.flags &= ~long(KVD_MATRIX_DATA_FLAGS_USE | KVD_MATRIX_DATA_REFERENCE | KVD_MATRIX_DATA_HANDLE);
        x->info.dimcount = clamp_dimcount(x->info.dimcount);
    } else {
        kvd_matrix_info_default(&x->info);
    }
    if (kvd_matrix_rebuild(x) != KVD_ERR_NONE) {
        kvd_object_free(x);
        return nullptr;
    }
    return x;
}

kvd_err kvd_matrix_free(kvd_matrix *x) {
    if (!x) return KVD_ERR_NONE;
    {
        // Referenced memory, and a handle shared with the matrix it was copied from, stay with
        // their owner; owned storage that a calculation still holds goes when it lets go.
        Exclusive hold(x);
        if (x->info.flags & KVD_MATRIX_DATA_REFERENCE)
            drop_reference(x);
        else
            release_owned(x);
    }
    guard_orphan(x);
    return KVD_ERR_NONE;
}

kvd_err kvd_matrix_rebuild(kvd_matrix *x) {
    if (!x) return KVD_ERR_INVALID_PTR;
    notify(x, _kvd_sym_rebuilding);
    kvd_err e;
    {
        Exclusive hold(x);
        e = rebuild_locked(x);
    }
    notify(x, _kvd_sym_modified);
    return e;
}

kvd_err kvd_matrix_dosetinfo(kvd_matrix *x, kvd_matrix_info *info) {
    if (!x) return KVD_ERR_INVALID_PTR;
    return setinfo_shape(x, info, false);
}

kvd_err kvd_matrix_setinfo(kvd_matrix *x, kvd_matrix_info *info) {
    if (!x) return KVD_ERR_INVALID_PTR;
    kvd_err e = setinfo_shape(x, info, false);
    notify(x, _kvd_sym_setinfo);
    return e;
}

kvd_err kvd_matrix_setinfo_ex(kvd_matrix *x, kvd_matrix_info *info) {
    if (!x) return KVD_ERR_INVALID_PTR;
    if (info && (info->flags & KVD_MATRIX_DATA_REFERENCE)) {
        {
            Exclusive hold(x);
            // The old block must not be read with the new record's size.
            if (!(x->info.flags & KVD_MATRIX_DATA_REFERENCE))
                release_owned(x);
            else if (!(info->flags & KVD_MATRIX_DATA_HANDLE))
                x->handle = nullptr;
            x->info = *info;
            x->info.dimcount = clamp_dimcount(x->info.dimcount);
            reset_unused_dims(x->info);
            clamp_planecount(x);
            x->blocksize = x->info.size;
        }
        notify(x, _kvd_sym_modified);
        return KVD_ERR_NONE;
    }
    bool force = false;
    {
        Exclusive hold(x);
        const long oldflags = x->info.flags;
        if (oldflags & KVD_MATRIX_DATA_REFERENCE) {
            drop_reference(x);
            force = true;
        } else if (info) {
            long changed = (oldflags ^ info->flags);
            if (changed & KVD_MATRIX_DATA_HANDLE) release_owned(x);
            force = changed & (KVD_MATRIX_DATA_HANDLE | KVD_MATRIX_DATA_PACK_TIGHT);
        }
        if (info) x->info.flags = info->flags;
    }
    kvd_err e = setinfo_shape(x, info, force);
    notify(x, _kvd_sym_setinfo);
    return e;
}

kvd_matrix *kvd_matrix_newcopy(kvd_matrix *x) {
    if (!x) return nullptr;
    kvd_matrix *y = alloc_matrix();
    if (!y) return nullptr;
    {
        Exclusive hold(x);
        bool handled = x->handle && (x->info.flags & KVD_MATRIX_DATA_HANDLE);
        char *saved = x->data;
        long state = 0;
        if (handled) {
            state = kvd_handle_lock(x->handle, 1);
            x->data = *x->handle;
        }
        y->info = x->info;
        y->info.dimcount = clamp_dimcount(y->info.dimcount);
        if ((y->info.flags & KVD_MATRIX_DATA_REFERENCE) && handled) y->handle = x->handle;
        if (handled) {
            kvd_handle_lock(x->handle, state);
            x->data = saved;
        }
    }
    if (kvd_matrix_rebuild(y) != KVD_ERR_NONE) {
        kvd_object_free(y);
        return nullptr;
    }
    return y;
}

// ---- data access ----

void *kvd_matrix_getindex(kvd_matrix *x, long index) { return index == 0 ? x : nullptr; }

kvd_err kvd_matrix_getinfo(kvd_matrix *x, kvd_matrix_info *info) {
    if (!x || !info) return KVD_ERR_INVALID_PTR;
    Exclusive hold(x);
    *info = x->info;
    return KVD_ERR_NONE;
}

kvd_err kvd_matrix_getdata(kvd_matrix *x, char **data) {
    if (!x || !data) return KVD_ERR_INVALID_PTR;
    Exclusive hold(x);
    *data = x->data;
    return KVD_ERR_NONE;
}

// Only a matrix with referenced data takes foreign memory: an owned block would otherwise leak and
// the foreign one be freed as if it were the matrix's own.
kvd_err kvd_matrix_data(kvd_matrix *x, void *data) {
    if (!x) return KVD_ERR_INVALID_PTR;
    Exclusive hold(x);
    if (!(x->info.flags & KVD_MATRIX_DATA_REFERENCE)) return KVD_ERR_GENERIC;
    x->data = static_cast<char *>(data);
    x->block = static_cast<char *>(data);
    return KVD_ERR_NONE;
}

kvd_err kvd_matrix_data16(kvd_matrix *x, void *block, long blocksize) {
    if (!x) return KVD_ERR_INVALID_PTR;
    Exclusive hold(x);
    if (!(x->info.flags & KVD_MATRIX_DATA_REFERENCE)) return KVD_ERR_GENERIC;
    x->block = static_cast<char *>(block);
    x->blocksize = blocksize;
    x->data = block ? align16(x->block) : nullptr;
    return KVD_ERR_NONE;
}

kvd_err kvd_matrix_freedata(kvd_matrix *x) {
    if (!x) return KVD_ERR_INVALID_PTR;
    Exclusive hold(x);
    if (x->block && x->blocksize && !(x->info.flags & KVD_MATRIX_DATA_REFERENCE))
        discard(x, x->block, x->blocksize, nullptr);
    x->data = nullptr;
    x->info.size = 0;
    x->block = nullptr;
    x->blocksize = 0;
    return KVD_ERR_NONE;
}

long kvd_matrix_lock(kvd_matrix *x, long state) {
    if (!x) return 0;
    Exclusive hold(x);
    return lock_state(x, state);
}

long kvd_matrix_is_valid(kvd_matrix *) { return 1; }

kvd_err kvd_matrix_clear(kvd_matrix *x) {
    if (!x) return KVD_ERR_INVALID_PTR;
    Exclusive hold(x);
    return clear_locked(x);
}

// ---- reading into a matrix ----

kvd_matrix *kvd_matrix_detail::stage(kvd_matrix *target, const kvd_matrix_info &shape) {
    long flags = 0;
    if (target) {
        Exclusive hold(target);
        flags = target->info.flags & (KVD_MATRIX_DATA_HANDLE | KVD_MATRIX_DATA_PACK_TIGHT);
    }
    kvd_matrix *x = alloc_matrix();
    if (!x) return nullptr;
    x->info = shape;
    x->info.flags = flags;
    x->info.dimcount = clamp_dimcount(x->info.dimcount);
    // No client knows the new matrix yet, and the reader writes every cell: only the padding
    // is zeroed, which saves a pass over the whole block.
    kvd_err e;
    {
        Exclusive hold(x);
        e = rebuild_locked(x, false);
        if (e == KVD_ERR_NONE) {
            const long was = lock_state(x, 1);
            zero_padding(x);
            lock_state(x, was);
        }
    }
    if (e != KVD_ERR_NONE) {
        kvd_object_free(x);
        return nullptr;
    }
    return x;
}

kvd_err kvd_matrix_detail::take_over(kvd_matrix *x, kvd_matrix *staged) {
    if (!x || !staged) return KVD_ERR_INVALID_PTR;
    kvd_matrix_info want;
    kvd_matrix_getinfo(staged, &want);
    bool referenced, same;
    {
        Exclusive hold(x);
        referenced = x->info.flags & KVD_MATRIX_DATA_REFERENCE;
        same = same_shape(&x->info, &want, want.dimcount);
    }
    kvd_err e = KVD_ERR_NONE;
    if (referenced) {
        // Someone else's memory keeps its shape: only cells of the same shape can go into it.
        e = same ? kvd_matrix_frommatrix(x, staged, nullptr) : kvd_err(KVD_ERR_GENERIC);
    } else {
        if (!same) notify(x, _kvd_sym_rebuilding);
        {
            Exclusive hold(x), hold_staged(staged);
            constexpr long kKind = KVD_MATRIX_DATA_REFERENCE | KVD_MATRIX_DATA_HANDLE | KVD_MATRIX_DATA_PACK_TIGHT;
            if ((x->info.flags ^ staged->info.flags) & kKind) {
                // The matrix changed its kind of storage meanwhile: this storage does not fit it.
                e = KVD_ERR_GENERIC;
            } else {
                // The handle lock state is the matrix's: the new handle gets the old one's.
                const long was = lock_state(x, 1);
                lock_state(x, 0);
                release_owned(x);
                const long flags = x->info.flags;
                x->info = staged->info;
                x->info.flags = flags;
                x->data = staged->data;
                x->block = staged->block;
                x->blocksize = staged->blocksize;
                x->handle = staged->handle;
                lock_state(x, was);
                staged->data = staged->block = nullptr;
                staged->blocksize = 0;
                staged->handle = nullptr;
            }
        }
        if (!same) notify(x, _kvd_sym_modified);
    }
    if (e == KVD_ERR_NONE) notify(x, _kvd_sym_setinfo);
    kvd_object_free(staged);
    return e;
}

// ---- the class ----

namespace {

const kit::Method kMethods[] = {
    {"class_kvd_matrix", kit::method(kvd_method_true), {A_CANT}},
    {"getindex", kit::method(kvd_matrix_getindex), {A_CANT}},
    {"register", kit::method(kvd_object_register), {A_CANT}},
    {"newcopy", kit::method(kvd_matrix_newcopy), {A_CANT}},
    {"setinfo", kit::method(kvd_matrix_setinfo), {A_CANT}},
    {"setinfo_ex", kit::method(kvd_matrix_setinfo_ex), {A_CANT}},
    {"getinfo", kit::method(kvd_matrix_getinfo), {A_CANT}},
    {"getdata", kit::method(kvd_matrix_getdata), {A_CANT}},
    {"data", kit::method(kvd_matrix_data), {A_CANT}},
    {"data16", kit::method(kvd_matrix_data16), {A_CANT}},
    {"freedata", kit::method(kvd_matrix_freedata), {A_CANT}},
    {"lock", kit::method(kvd_matrix_lock), {A_CANT}},
    {"is_valid", kit::method(kvd_matrix_is_valid), {A_CANT}},
    {"clear", kit::method(clear_message), {A_DEFER_LOW}},
};

// Typed entries of private methods, for calls by name with atoms.
const kit::Method kTypedWrappers[] = {
    {"new", kit::method(kvd_matrix_new_typed), {A_GIMME}},
    {"setinfo", kit::method(kvd_matrix_setinfo_typed), {A_GIMME}},
    {"getcell", kit::method(kvd_matrix_getcell_typed), {A_GIMMEBACK}},
};

void add_attrs(void *c) {
    const long boxed = KVD_ATTR_GET_DEFER_LOW | KVD_ATTR_SET_USURP_LOW;
    const long shown = KVD_ATTR_GET_DEFER_LOW | KVD_ATTR_USER_NO_SET;
    const size_t count = info_offset(offsetof(kvd_matrix_info, dimcount));
    kit::add_attr(c,
                  kit::offset_attr("type", _kvd_sym_symbol, boxed, info_offset(offsetof(kvd_matrix_info, type)),
                                   nullptr, kit::setter(kvd_matrix_type)),
                  {.label = "Type", .style = "enum", .enumvals = kit::kNumericTypeNames});
    kit::add_attr(c,
                  kit::array_attr("dim", _kvd_sym_long, KVD_MATRIX_MAXDIMCOUNT, boxed, count,
                                  info_offset(offsetof(kvd_matrix_info, dim)), nullptr,
                                  kit::setter(kvd_matrix_dimensions)),
                  {.label = "Dim"});
    kit::add_attr(c,
                  kit::offset_attr("planecount", _kvd_sym_long, boxed,
                                   info_offset(offsetof(kvd_matrix_info, planecount)), nullptr,
                                   kit::setter(kvd_matrix_planecount)),
                  {.label = "Planecount"});
    kit::add_attr(c, kit::array_attr("dimstride", _kvd_sym_long, KVD_MATRIX_MAXDIMCOUNT, shown, count,
                                     info_offset(offsetof(kvd_matrix_info, dimstride))));
    kit::add_attr(c, kit::offset_attr("size", _kvd_sym_long, shown, info_offset(offsetof(kvd_matrix_info, size))));
    kit::add_attr(c, kit::offset_attr("flags", _kvd_sym_long, KVD_ATTR_USER_NO_GET | KVD_ATTR_USER_NO_SET,
                                      info_offset(offsetof(kvd_matrix_info, flags))));
}

}  // namespace

kvd_err kvd_matrix_init(void) {
    if (_kvd_matrix_class) return KVD_ERR_NONE;
    for (int i = 0; i < 256; i++) {
        _c2dtab[i] = double(i) / 255.0;
        _c2ftab[i] = float(_c2dtab[i]);
    }
    void *c = kit::class_new({"kvd_matrix", kit::method(kvd_matrix_new), kit::method(kvd_matrix_free),
                              long(sizeof(kvd_matrix))});
    if (!c) return KVD_ERR_OUT_OF_MEMORY;
    _kvd_matrix_class = c;
    add_attrs(c);
    kit::add_methods(c, kMethods);
    // The families built in their own files, in the class's method order.
    for (std::span<const kit::Method> family : {cell_methods(), copy_methods(), op_methods(), image_methods()})
        kit::add_methods(c, family.data(), family.size());
    kit::add_typed_wrappers(c, kTypedWrappers);
    return kvd_class_register(c);
}
