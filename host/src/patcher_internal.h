// Internals of the patcher family: boxes' inlets and outlets, cords, delivery.
//
// Locking: every change of the structure (inlets, outlets, cords, patcher boxes) happens under
// the one patch lock. Deliveries take no lock: an outlet publishes its cords as an immutable
// array, and a cord says whether it is still connected. A replaced array, and every cord an
// outlet made, stays allocated until the outlet goes, so a delivery reading them on any thread
// stays valid while the patch is edited. Freeing a box (or deleting an outlet) while another
// thread delivers through it is the caller's fault; on the delivering thread itself it is safe.
#ifndef ZAV_PATCHER_INTERNAL_H
#define ZAV_PATCHER_INTERNAL_H

#include "core.h"

#include <memory>

namespace zav_patch {

struct Cord;
struct Proxy;

struct CordArray {
    long n;
    Cord *cords[1];  // n of them
};

struct Cord {
    zav_outlet *from;
    void *to;       // the receiving box
    Proxy *proxy;   // the inlet it arrives through; null for inlet 0
    zav_symbol *from_label, *to_label;
    std::atomic<bool> alive{true};
    std::atomic<bool> to_freed{false};  // the receiving box was freed (not just disconnected)
};

struct Proxy {
    zav_object ob;
    void *owner;
    long number;
    long *field;
    std::vector<Cord *> *incoming;
};

// Position 0 of the inlets is the box itself; proxies[i] is inlet i + 1.
struct BoxIO {
    std::vector<zav_outlet *> outlets;
    std::vector<Proxy *> proxies;
    std::vector<Cord *> incoming;  // cords into inlet 0
    zav_jbox *jbox = nullptr;      // the patcher box that holds the box, if any
};

std::recursive_mutex &patch_lock();

// The box's parts, made when `create` (caller holds the patch lock). Null for a non-object.
BoxIO *io_of(void *box, bool create);

// How the box is named in console messages: its id in its patcher, else its class name.
zav_symbol *label_of(void *box);

// Delivers a message into one inlet of a box, as a cord does (answers false when nothing took
// it, after posting "doesn't understand").
bool deliver(void *box, Proxy *proxy, zav_symbol *s, long argc, zav_atom *argv);

// The inlet at a position: *proxy null for 0; false when the box has no such inlet. Caller holds
// the patch lock.
bool inlet_at(void *box, long inlet, Proxy **proxy);
long inlet_position(void *box, Proxy *proxy);  // caller holds the patch lock
long outlet_position(zav_outlet *o);           // caller holds the patch lock

// Caller holds the patch lock. cord_find answers the connected cord from o into that inlet.
zav_err cord_add(zav_outlet *o, void *to, Proxy *proxy, zav_symbol *from_label, zav_symbol *to_label);
Cord *cord_find(zav_outlet *o, void *to, Proxy *proxy);
void cord_remove(Cord *c, bool to_freed);
void outlet_release(zav_outlet *o);

// Patcher side of a box that goes: its patcher box leaves the patcher and is freed.
void patcher_box_gone(void *box, zav_jbox *jb);

// Classes of the family, made once with the built-in classes: "proxy", "patcher", "jbox",
// "drag" ("nobox"), "capture" and "print" ("box").
zav_class *proxy_class();
zav_class *make_proxy_class();
void make_patcher_classes();
void make_box_classes();

}  // namespace zav_patch

struct zav_outlet {
    void *owner;
    zav_symbol *name;
    zav_symbol *type;
    std::atomic<zav_patch::CordArray *> cords{nullptr};
    std::vector<zav_patch::CordArray *> retired;        // arrays a later edit replaced
    std::vector<std::unique_ptr<zav_patch::Cord>> made; // every cord made from this outlet
    bool dead = false;  // deleted while the delivering thread still used it
};

#endif
