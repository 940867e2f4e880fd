/*
 * Provides a library class whose objects do no work of their own but store what they receive, so
 * that tests can compare it with what Java sent. Each recording method replaces one process-wide
 * record, which recorder_last() copies out, so the record is that of the latest message to any
 * recorder object. Some methods also answer with an atom array, which tests the way back to Java,
 * and the "values" attribute keeps its own list. recorder_register() must run before an object can
 * be made.
 */
#include "java/recorder.h"

#include <mutex>

#include "kvd_attr.h"
#include "kvd_object.h"

namespace javatest {

namespace {

struct RecorderObject {
    zav_object ob;
};

// Guards g_last and g_values, since messages may arrive on other threads. It is not recursive, so
// code that holds it must not call record() or recorder_last().
std::mutex g_lock;
Recorded g_last;
std::vector<zav_atom> g_values;
void *g_class = nullptr;

// These names share one handler; the symbol passed along with the message tells them apart in the
// record.
const char *const kRecorded[] = {"bang", "int", "float", "list", "foo", "getcell", "setcell", "setcell3d", "setall"};

void record(zav_symbol *s, long argc, zav_atom *argv) {
    std::lock_guard g(g_lock);
    g_last.msg = s;
    // A count of 0 or less gives an empty list, and the atoms of the message before are always
    // dropped.
    g_last.atoms.assign(argv, argv + (argc > 0 ? argc : 0));
}

void answer(zav_atom *rv, const std::vector<zav_atom> &atoms) {
    if (rv) atom_setobj(rv, atomarray_new(long(atoms.size()), atoms.data()));
}

void *rec_new(zav_symbol *, long, zav_atom *) { return kvd_object_alloc(g_class); }
void rec_free(RecorderObject *) {}

kvd_err rec_record(RecorderObject *, zav_symbol *s, long argc, zav_atom *argv, zav_atom *) {
    record(s, argc, argv);
    return 0;
}
// Records the two list sizes, then each input and output as an object atom.
kvd_err rec_matrix_calc(RecorderObject *, void *in, void *out) {
    std::vector<zav_atom> atoms(2);
    // With one input and two outputs the record is 1, 2, the input, then both outputs, so a test
    // can tell where the outputs begin.
    atom_setlong(&atoms[0], linklist_getsize(static_cast<zav_linklist *>(in)));
    atom_setlong(&atoms[1], linklist_getsize(static_cast<zav_linklist *>(out)));
    for (void *list : {in, out})
        for (long i = 0; i < linklist_getsize(static_cast<zav_linklist *>(list)); i++) {
            zav_atom a;
            atom_setobj(&a, linklist_getindex(static_cast<zav_linklist *>(list), i));
            atoms.push_back(a);
        }
    record(gensym("matrix_calc"), long(atoms.size()), atoms.data());
    return 0;
}
kvd_err rec_echo(RecorderObject *, zav_symbol *s, long argc, zav_atom *argv, zav_atom *rv) {
    record(s, argc, argv);
    answer(rv, std::vector<zav_atom>(argv, argv + (argc > 0 ? argc : 0)));
    return 0;
}
kvd_err rec_last(RecorderObject *, zav_symbol *, long, zav_atom *, zav_atom *rv) {
    Recorded r = recorder_last();
    std::vector<zav_atom> out(1);
    // Before anything was recorded the symbol is null, so the empty symbol takes its place and the
    // answer still has one atom.
    atom_setsym(&out[0], r.msg ? r.msg : gensym(""));
    out.insert(out.end(), r.atoms.begin(), r.atoms.end());
    answer(rv, out);
    return 0;
}
kvd_err rec_empty(RecorderObject *, zav_symbol *, long, zav_atom *, zav_atom *rv) {
    // This answers with an array of length zero, which is different from giving no answer.
    answer(rv, {});
    return 0;
}

kvd_err values_get(void *, void *, long *argc, zav_atom **argv) {
    std::lock_guard g(g_lock);
    char alloc = 0;
    long n = long(g_values.size());
    // At least one atom is requested even for an empty list; the real count is stored afterwards,
    // so the caller then sees 0 atoms.
    if (atom_alloc_array(n > 0 ? n : 1, argc, argv, &alloc) != ZAV_ERR_NONE) return -1;
    for (long i = 0; i < n; i++) (*argv)[i] = g_values[size_t(i)];
    *argc = n;
    return 0;
}
kvd_err values_set(void *, void *, long argc, zav_atom *argv) {
    std::lock_guard g(g_lock);
    g_values.assign(argv, argv + (argc > 0 ? argc : 0));
    return 0;
}

}  // namespace

void recorder_register() {
    // Later calls return at once, so the class is registered only once per process.
    if (g_class) return;
    void *c = kvd_class_new("kvd_java_recorder", KVD_METHOD(rec_new), KVD_METHOD(rec_free),
                            long(sizeof(RecorderObject)), A_GIMME, 0);
    for (const char *m : kRecorded) kvd_class_addmethod(c, KVD_METHOD(rec_record), m, A_GIMMEBACK, 0);
    kvd_class_addmethod(c, KVD_METHOD(rec_echo), "echo", A_GIMMEBACK, 0);
    // A_CANT marks a method that takes typed pointers, here the two lists, instead of atoms.
    kvd_class_addmethod(c, KVD_METHOD(rec_matrix_calc), "matrix_calc", A_CANT, 0);
    kvd_class_addmethod(c, KVD_METHOD(rec_last), "last", A_GIMMEBACK, 0);
    kvd_class_addmethod(c, KVD_METHOD(rec_empty), "empty", A_GIMMEBACK, 0);
    kvd_class_addattr(c, kvd_attribute_new("values", gensym("atom"), 0, values_get, values_set));
    kvd_class_register(c);
    g_class = c;
}

Recorded recorder_last() {
    std::lock_guard g(g_lock);
    // The copy is made while the lock is still held, so the caller's record cannot change under
    // it.
    return g_last;
}

void recorder_clear() {
    std::lock_guard g(g_lock);
    // Only the last message is forgotten; the "values" list stays.
    g_last = {};
}

}  // namespace javatest
