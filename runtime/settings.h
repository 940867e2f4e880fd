// Messages of the global settings object ("kvd", "korvid") that other families own. A family
// whose settings live with its own code adds the messages for them in its start-up function,
// which runs after the settings object's (startup.cpp), so the runtime never calls into it.
#ifndef KVD_RUNTIME_SETTINGS_H
#define KVD_RUNTIME_SETTINGS_H

#include <cstddef>

#include "runtime/kit_class.h"

namespace kvd::settings {

struct Message {
    kit::Method method;
    bool undocumented = false;  // accepted, but left out of the reference
};

// Adds the messages to the settings object's class in order; 'EROR' before the settings object
// exists, else the first failure's code.
kvd_err add_messages(const Message *rows, size_t n);
template <size_t N> kvd_err add_messages(const Message (&rows)[N]) { return add_messages(rows, N); }

}  // namespace kvd::settings

#endif
