// A first look at the library: start it, make objects by class name, send them messages by
// method name and print what they answer.
#include <cstdio>

#include "kvd_base.h"
#include "kvd_charset.h"
#include "kvd_error.h"
#include "kvd_linklist.h"
#include "kvd_object.h"
#include "kvd_startup.h"

int main() {
    initialize();  // also happens on first use; shown here for clarity

    // A list object, made by class name and addressed by method name.
    void *list = kvd_object_new(gensym("kvd_linklist"));
    for (int i = 0; i < 3; i++)
        kvd_linklist_append((kvd_linklist *)list, kvd_object_new(gensym("kvd_linklist")));
    long size = (long)(intptr_t)kvd_object_method(list, gensym("getsize"));
    std::printf("kvd_linklist holds %ld lists\n", size);
    kvd_object_free(list);  // frees its entries too

    // Registration by name: a second object under a taken name gets the first one back.
    void *a = kvd_object_new(gensym("kvd_linklist"));
    void *b = kvd_object_new(gensym("kvd_linklist"));
    void *held = kvd_object_register(a, gensym("shared"));
    void *again = kvd_object_register(b, gensym("shared"));
    std::printf("registered \"shared\": first=%s second gets first=%s\n", held == a ? "yes" : "no",
                again == a ? "yes" : "no");
    kvd_object_free(b);
    kvd_object_free(a);

    // Text between MacRoman and UTF-8.
    kvd_charset_converter *cv = kvd_charset_converter_new(gensym("macroman"), gensym("utf-8"));
    const char mac[] = {'G', 'r', (char)0x9F, (char)0xA7, 'e'};
    char *out = nullptr;
    long outlen = 0;
    if (cv)
        std::printf("kvd_charset_converter answers class_korvid: %ld\n",
                    (long)(intptr_t)kvd_object_method(cv, gensym("class_korvid")));
    if (cv && kvd_charset_converter_convert(cv, mac, sizeof mac, &out, &outlen) == 0) {
        std::printf("macroman -> utf-8: %.*s (%ld bytes)\n", (int)outlen, out, outlen);
        sysmem_freeptr(out);
    }
    if (cv) kvd_charset_converter_free(cv);

    // Error codes are four characters; each has its console text.
    std::printf("'MSTP' reads \"%s\"\n", kvd_error_text(KVD_ERR_MISMATCH_TYPE));
    kvd_shutdown();
    return 0;
}
