// The class kit: how every library family makes its classes. A class is a table of method rows
// added in one loop, attributes made and decorated in one call each, and a new function that
// starts the library when its class does not exist yet.
#ifndef KVD_KIT_CLASS_H
#define KVD_KIT_CLASS_H

#include <cstddef>

#include "kvd_attr.h"
#include "kvd_object.h"

namespace kvd::kit {

// The one spelling of "a function of one signature as a function of another": through
// void (*)(void), which says the change is intended. The host calls methods, getters and setters
// through generic types; a class's functions take its own struct.
template <class To, class From> inline To function_cast(From *f) {
    return reinterpret_cast<To>(reinterpret_cast<void (*)(void)>(f));
}

// The one spelling of "a function of any signature as a host method".
template <class F> inline zav_method method(F *f) { return KVD_METHOD(f); }

// The same for attribute getters and setters whose owner is a typed pointer.
template <class F> inline kvd_attr_getter getter(F *f) {
    return reinterpret_cast<kvd_attr_getter>(reinterpret_cast<void (*)()>(f));
}
template <class F> inline kvd_attr_setter setter(F *f) {
    return reinterpret_cast<kvd_attr_setter>(reinterpret_cast<void (*)()>(f));
}

// One row of a method table: the message name, the function and its argument types (at most 6,
// the list ending at the first 0). Write tables as constexpr-initialised arrays:
//   const kit::Method kMethods[] = {
//       {"matrix_calc", kit::method(my_matrix_calc), {A_CANT}},
//       {"setattr", kit::method(my_setattr), {A_GIMME}},
//   };
struct Method {
    const char *name;
    zav_method fn;
    int types[6];
};

// Adds every row to c in order; the first failure's code, the remaining rows still added.
kvd_err add_methods(void *c, const Method *rows, size_t n);
template <size_t N> kvd_err add_methods(void *c, const Method (&rows)[N]) {
    return add_methods(c, rows, N);
}

// Typed entries of private methods (kvd_class_addtypedwrapper): the function the host calls when
// the method is sent by name with atoms. Same rules as add_methods.
kvd_err add_typed_wrappers(void *c, const Method *rows, size_t n);
template <size_t N> kvd_err add_typed_wrappers(void *c, const Method (&rows)[N]) {
    return add_typed_wrappers(c, rows, N);
}

// How an attribute shows in editors; each field left null adds nothing. `enumvals` is a list of
// words separated by spaces.
struct Look {
    const char *label = nullptr;
    const char *style = nullptr;  // "enum", "onoff", "text", ...
    const char *enumvals = nullptr;
    const char *category = nullptr;
};

// Gives attr the host attributes of the look; answers attr (null stays null).
void *decorate(void *attr, const Look &look);
// Decorates attr and adds it to c; 'INVP' for a null class or attribute (a null attribute means
// its maker failed: the caller's code decides whether that is fatal).
kvd_err add_attr(void *c, void *attr, const Look &look = {});

// Attribute makers over the three attribute classes. A null getter or setter takes the class's
// default, which reads or writes the owner's field at `offset`. Fields an attribute reads
// directly are 64-bit for "long".
void *offset_attr(const char *name, zav_symbol *type, long flags, size_t offset,
                  kvd_attr_getter get = nullptr, kvd_attr_setter set = nullptr);
// An array of at most `size` elements at `offset`; countoffset 0 means no count field (the rest
// of the array is cleared on set), else a 64-bit count at countoffset.
void *array_attr(const char *name, zav_symbol *type, long size, long flags, size_t countoffset,
                 size_t offset, kvd_attr_getter get = nullptr, kvd_attr_setter set = nullptr);
// A value kept by the attribute itself (getter and setter may reach the owner instead).
void *value_attr(const char *name, zav_symbol *type, long flags, kvd_attr_getter get = nullptr,
                 kvd_attr_setter set = nullptr);

// Where a getter of its own writes its values: the caller's atoms when it hands some (at most
// its count of them), else a new array of `avail` atoms that the caller frees. Sets *argc to the
// number to write; 'OMEM' with *argc 0 when the array cannot be had, else 0.
kvd_err getter_atoms(long *argc, zav_atom **argv, long avail);

// A library class: kvd_class_new (which starts the library) with the new function's argument
// types, then the method rows. Answers the class, or null when the host made none.
struct ClassDef {
    const char *name;
    zav_method mnew;
    zav_method mfree;
    long size;
    int newtypes[4] = {A_CANT};
};
// (No default arguments here: with them a method table would decay to the pointer form with
// n = 0 and its rows would be dropped.)
void *class_new(const ClassDef &def, const Method *rows, size_t n);
inline void *class_new(const ClassDef &def) { return class_new(def, nullptr, 0); }
template <size_t N> void *class_new(const ClassDef &def, const Method (&rows)[N]) {
    return class_new(def, rows, N);
}

// The constructor rule: a class's exported new function calls this first. It starts the library
// when *cls is still null, then answers a zeroed object of *cls with its header filled in, or
// null when the class cannot be had.
void *object_alloc(void *const *cls);

// A library object that a call makes for itself, freed (kvd_object_free) on every return. Declare it
// before any guard that holds the object, so that the guard lets go first.
template <class T = void> class Owned {
  public:
    explicit Owned(T *o = nullptr) : o_(o) {}
    ~Owned() {
        if (o_) kvd_object_free(o_);
    }
    Owned(const Owned &) = delete;
    Owned &operator=(const Owned &) = delete;
    T *get() const { return o_; }
    void reset(T *o) {
        if (o_) kvd_object_free(o_);
        o_ = o;
    }

  private:
    T *o_;
};

}  // namespace kvd::kit

#endif
