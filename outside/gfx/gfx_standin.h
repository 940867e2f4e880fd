/* Control of the stand-in graphics engine (libkvd_gfx_standin): which names its lookups answer,
 * the log of what reached it, and the value each of its functions answers. */
#ifndef KVD_GFX_STANDIN_H
#define KVD_GFX_STANDIN_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define GFX_STANDIN_EXPORT __attribute__((visibility("default")))

enum { GFX_STANDIN_START = 1, GFX_STANDIN_LOOKUP = 2, GFX_STANDIN_CALL = 3 };

typedef struct gfx_standin_entry {
    int kind;          /* GFX_STANDIN_START, _LOOKUP or _CALL */
    int engine;        /* 2 or 3 for starts and lookups (the status symbols used), 0 for calls */
    const char *name;  /* the name looked up or called; "" for starts */
    void *arg;         /* a start's argument */
    long nwords;
    uintptr_t words[6];
    long ndoubles;
    double doubles[9];
} gfx_standin_entry;

/* Every name is answered after loading; a name switched off makes both lookups answer null. */
GFX_STANDIN_EXPORT void gfx_standin_answer(const char *name, int on);
GFX_STANDIN_EXPORT void gfx_standin_answer_all(int on);

GFX_STANDIN_EXPORT long gfx_standin_count(void);
/* 1 and the entry copied out, or 0 past the end. */
GFX_STANDIN_EXPORT int gfx_standin_get(long index, gfx_standin_entry *out);
GFX_STANDIN_EXPORT void gfx_standin_clear(void);

/* What the engine function of that name answers for those arguments: never 0. */
GFX_STANDIN_EXPORT void *gfx_standin_result(const char *name, long nwords, const uintptr_t *words,
                                            long ndoubles, const double *doubles);

#ifdef __cplusplus
}
#endif

#endif
