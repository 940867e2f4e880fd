#ifndef ZAV_JAVA_H
#define ZAV_JAVA_H
/* The host's Java VM. The box class "zavj" (name space "box") is made with one dotted Java class
 * name. The first instance starts the process's only VM: it loads the VM library with dlopen, binds
 * the VM pointer (a JavaVM *) to the symbol "_#ZAV_JAVA_VM#_" as soon as the VM runs, and installs
 * a quit task that destroys it. Every instance then loads its class and makes one object of it with
 * the class's constructor without arguments; a failure posts an error and yields null.
 *
 * The settings below are read when a "zavj" box starts the VM; once it runs they change nothing.
 * Each takes a copy of the text; null restores the default. */

#include "zav.h"

#ifdef __cplusplus
extern "C" {
#endif

/* The VM library; by default the JDK's libjvm found at build time. */
ZAV_EXPORT void zav_java_set_vm_library(const char *path);
/* Folders of native libraries (java.library.path); by default the build's library folder. */
ZAV_EXPORT void zav_java_set_library_path(const char *folders);
/* The class path after the host's own jar (colon-separated); empty by default. */
ZAV_EXPORT void zav_java_set_classpath(const char *paths);
/* VM options separated by blanks, e.g. "-Xcheck:jni"; none by default. */
ZAV_EXPORT void zav_java_set_options(const char *options);

/* The running VM (a JavaVM *), or null before it starts and after the quit task destroyed it. */
ZAV_EXPORT void *zav_java_vm(void);

#ifdef __cplusplus
}
#endif

#endif
