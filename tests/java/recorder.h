// A library class that records what it is sent, for tests of what the natives send: the class
// "kvd_java_recorder" in "korvid".
//   any of kRecorded: records the message and answers nothing;
//   "matrix_calc"(inputs, outputs): records the list sizes, then the matrices as object atoms;
//   "echo": records and answers its atoms as an atom array;
//   "last": answers the last recorded message as an atom array of its name and atoms;
//   "empty": answers an empty atom array;
//   attribute "values": any atoms.
#ifndef KVD_TEST_JAVA_RECORDER_H
#define KVD_TEST_JAVA_RECORDER_H

#include <zav.h>

#include <vector>

namespace javatest {

// Registers the class once.
void recorder_register();

struct Recorded {
    zav_symbol *msg = nullptr;
    std::vector<zav_atom> atoms;
};
Recorded recorder_last();
void recorder_clear();

}  // namespace javatest

#endif
