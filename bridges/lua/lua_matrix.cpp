// Matrix rows as Lua tables, and the matrix of a Lua value.
//
// A row is the dim[0] cells that start dimstride[1] × row bytes into the data, each cell at its
// own place (dimstride[0] apart), its planes one after the other. Rows are read and written inside
// the locked-matrix guard; everything that can raise (sizing the table, converting the Lua values)
// happens before the guard is taken, and the matrix is held meanwhile, since a collection can free
// a matrix (a collected wrapper frees its own).
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstring>

#include "bridges/lua/lua_internal.h"
#include "kvd_matrix.h"
#include "kvd_object.h"
#include "kvd_symbols.h"
#include "matrix/kit_locked.h"
#include "runtime/kit_elem.h"

namespace kvd::lua {

namespace {

namespace kit = kvd::kit;

// Rows up to this many bytes are converted on the C stack; longer ones in memory Lua owns.
constexpr size_t kStackRow = 16384;

// The values of one row element from a Lua number, without undefined behaviour: char keeps the
// low 8 bits of the truncation (non-finite values store 0), long saturates at 32 bits (NaN stores
// 0), float32 goes to ±inf beyond its range, float64 stays as it is.
template <class T> T from_number(double d);
template <> uint8_t from_number<uint8_t>(double d) {
    if (!std::isfinite(d)) return 0;
    double r = std::fmod(std::trunc(d), 256.0);
    return uint8_t(r < 0 ? r + 256.0 : r);
}
template <> int32_t from_number<int32_t>(double d) {
    if (std::isnan(d)) return 0;
    if (d >= 2147483647.0) return INT32_MAX;
    if (d <= -2147483648.0) return INT32_MIN;
    return int32_t(d);
}
template <> float from_number<float>(double d) {
    if (d > FLT_MAX) return HUGE_VALF;
    if (d < -FLT_MAX) return -HUGE_VALF;
    return float(d);
}
template <> double from_number<double>(double d) { return d; }

// Elements of a row of the record, 0 when the row does not exist (rows below 0, from dim[1] on,
// any but 0 of a one-dimensional matrix, any of a matrix without dimensions).
long row_elements(const kvd_matrix_info &in, long row) {
    if (in.dimcount < 1 || row < 0) return 0;
    if (in.dimcount == 1 ? row != 0 : row >= in.dim[1]) return 0;
    return in.dim[0] * in.planecount;
}

char *row_at(char *data, const kvd_matrix_info &in, long row) {
    return data + row * (in.dimcount > 1 ? in.dimstride[1] : 0);
}

// Calls f(k, address) for the first n elements of the row, cell after cell, each cell at its own
// place and its planes one after the other (no division per element).
template <class T, class F> void each_element(char *data, const kvd_matrix_info &in, long row, long n, F f) {
    char *cell = row_at(data, in, row);
    long planes = in.planecount;
    for (long k = 0; k < n; cell += in.dimstride[0])
        for (long p = 0; p < planes && k < n; p++, k++) f(k, cell + p * long(sizeof(T)));
}

// Cells whose planes fill them exactly: the row is one run of elements.
template <class T> bool packed(const kvd_matrix_info &in) {
    return in.dimstride[0] == in.planecount * long(sizeof(T));
}

struct RowArgs {
    void *m;  // held for the step
    long row;
    long n;  // elements the table was sized for
};

void release_row(void *data) { object_release(static_cast<RowArgs *>(data)->m); }

// Fills the table on top, sized beforehand, so that nothing allocates while the lock is held.
template <class T> void fill_table(lua_State *L, const kvd_matrix_info &in, char *data, long row, long n) {
    each_element<T>(data, in, row, n, [&](long k, const char *at) {
        T v;
        std::memcpy(&v, at, sizeof v);
        lua_pushnumber(L, lua_Number(v));
        lua_rawseti(L, -2, int(k + 1));
    });
}

int push_row_step(lua_State *L, void *data) {
    auto *a = static_cast<RowArgs *>(data);
    lua_createtable(L, int(a->n), 0);
    kit::LockedMatrix g(a->m);
    const kvd_matrix_info &in = g.info();
    // Read again under the lock: a change meanwhile gives fewer elements, never more.
    long n = row_elements(in, a->row);
    if (n > a->n) n = a->n;
    if (!g.data()) return 1;
    kit::with_numeric(kit::elem_of(in.type), [&](auto tag) {
        using T = typename decltype(tag)::type;
        if constexpr (!std::is_void_v<T>) fill_table<T>(L, in, g.data(), a->row, n);
    });
    return 1;
}

struct WriteArgs {
    void *m;  // held for the step
    long row;
    long n;
    kit::Elem kind;
};

void release_write(void *data) { object_release(static_cast<WriteArgs *>(data)->m); }

// Converts every element first, so a bad one leaves the row as it was.
template <class T> void convert_row(lua_State *L, int table, long n, T *out) {
    for (long i = 0; i < n; i++) {
        lua_rawgeti(L, table, int(i + 1));
        // Numeric strings count, as they do for Lua's arithmetic ("0" included).
        if (lua_type(L, -1) != LUA_TNUMBER && !lua_isnumber(L, -1)) luaL_error(L, "matrix row element %d is not a number", int(i + 1));
        out[i] = from_number<T>(lua_tonumber(L, -1));
        lua_pop(L, 1);
    }
}

template <class T> void write_row(lua_State *L, WriteArgs *a, char *stack) {
    size_t bytes = size_t(a->n) * sizeof(T);
    T *buf = reinterpret_cast<T *>(bytes <= kStackRow ? stack : lua_newuserdata(L, bytes));
    convert_row<T>(L, 1, a->n, buf);
    kit::LockedMatrix g(a->m);
    const kvd_matrix_info &in = g.info();
    if (!g.data() || kit::elem_of(in.type) != a->kind) return;
    long n = row_elements(in, a->row);
    if (n > a->n) n = a->n;
    if (packed<T>(in)) {
        std::memcpy(row_at(g.data(), in, a->row), buf, size_t(n) * sizeof(T));
        return;
    }
    each_element<T>(g.data(), in, a->row, n, [&](long k, char *at) { std::memcpy(at, &buf[k], sizeof(T)); });
}

int set_row_step(lua_State *L, void *data) {
    auto *a = static_cast<WriteArgs *>(data);
    alignas(16) char stack[kStackRow];
    kit::with_numeric(a->kind, [&](auto tag) {
        using T = typename decltype(tag)::type;
        if constexpr (!std::is_void_v<T>) write_row<T>(L, a, stack);
    });
    return 0;
}

kvd_matrix_info info_of(void *m) {
    kvd_matrix_info in;
    std::memset(&in, 0, sizeof in);
    kvd_object_method(m, _kvd_sym_getinfo, &in);
    return in;
}

// The wrapper's matrix, or the "invalid matrix object" error.
void *wrapper_matrix(lua_State *L) {
    void *w = kvd_lua_checkto(L, 1);
    void *m = kvd_object_method(w, _kvd_sym_getmatrix);
    if (!m) luaL_error(L, "invalid matrix object");
    return m;
}

// The row a key selects: the number truncated toward zero, when it is a row of the matrix; else
// the range error with the key as Lua writes it (also for keys beyond 32 bits and NaN).
long row_of_key(lua_State *L, void *m, int key) {
    double d = lua_tonumber(L, key);
    if (d > -2147483649.0 && d < 2147483648.0) {
        long row = long(std::trunc(d));
        if (row_elements(info_of(m), row) > 0) return row;
    }
    lua_pushvalue(L, key);
    luaL_error(L, "matrix row %s out of range", lua_tostring(L, -1));
    return -1;
}

}  // namespace

}  // namespace kvd::lua

using namespace kvd::lua;

extern "C" {

int kvd_lua_matrix_push_row(lua_State *L, void *m, long row) {
    kvd_matrix_info in = info_of(m);
    long n = row_elements(in, row);
    if (n <= 0) luaL_error(L, "matrix row %d out of range", int(row));
    if (!kvd::kit::is_numeric(kvd::kit::elem_of(in.type))) n = 0;
    RowArgs a{m, row, n};
    object_retain(m);
    guarded(L, push_row_step, &a, release_row, 0, 1);
    return 1;
}

void kvd_lua_matrix_set_row(lua_State *L, void *m, long row) {
    if (!lua_istable(L, -1)) luaL_error(L, "matrix row must be a table");
    kvd_matrix_info in = info_of(m);
    long n = row_elements(in, row);
    if (n <= 0) luaL_error(L, "matrix row %d out of range", int(row));
    long len = long(lua_objlen(L, -1));
    WriteArgs a{m, row, len < n ? len : n, kvd::kit::elem_of(in.type)};
    if (!kvd::kit::is_numeric(a.kind) || a.n == 0) return;
    lua_pushvalue(L, -1);
    object_retain(m);
    guarded(L, set_row_step, &a, release_write, 1, 0);
}

int kvd_lua_matrix_index(lua_State *L) {
    if (!lua_isnumber(L, 2)) return kvd_lua_index(L);
    void *m = wrapper_matrix(L);
    return kvd_lua_matrix_push_row(L, m, row_of_key(L, m, 2));
}

int kvd_lua_matrix_newindex(lua_State *L) {
    if (!lua_isnumber(L, 2)) return kvd_lua_newindex(L);
    void *m = wrapper_matrix(L);
    long row = row_of_key(L, m, 2);
    if (!lua_istable(L, 3)) luaL_error(L, "matrix row must be a table");
    lua_settop(L, 3);
    kvd_lua_matrix_set_row(L, m, row);
    return 0;
}

void *kvd_lua_tomatrix(lua_State *L, int index) {
    void *o = nullptr;
    switch (lua_type(L, index)) {
    case LUA_TSTRING:
        o = kvd_object_findregistered(name_at(L, index));
        break;
    case LUA_TUSERDATA:
        if (kvd_lua_userdata *u = block_at(L, index)) o = load_object(u);
        break;
    default:
        luaL_error(L, "invalid matrix type: must be a string or korvid object");
    }
    zav_symbol *cname = o ? kvd_object_classname(o) : nullptr;
    if (cname == _kvd_sym_kvd_matrix_wrapper) o = kvd_object_method(o, _kvd_sym_getmatrix);
    else if (cname != _kvd_sym_kvd_matrix) o = nullptr;
    if (!o) luaL_error(L, "invalid matrix object");
    return o;
}

}  // extern "C"
