#ifndef KVR_FAST_PATHS_H
#define KVR_FAST_PATHS_H
/* The switch over a library's fast paths. A fast path repeats what a general
 * one does, only quicker; the tests read each input both ways and compare
 * every frame, so that the two cannot drift apart unseen. A library asks this
 * once at open and keeps the answer in its context: a file's reading never
 * changes its way halfway, and two files open at once may read differently.
 *
 * HOLVIK_GENERAL_PATHS unset, empty or "0": every fast path is on (the
 * board's way). "all" or "1": every fast path is off. Otherwise a list of
 * names separated by commas (for example "ts_run,ts_resync"): those are off. */
#include <stdlib.h>
#include <string.h>

#define KVR_GENERAL_PATHS_ENV "HOLVIK_GENERAL_PATHS"

/* Whether the fast path `name` is on for a file opened now. */
static inline int kvr_fast_path_on(const char* name) {
  const char* list = getenv(KVR_GENERAL_PATHS_ENV);
  if (!list || !*list || strcmp(list, "0") == 0) return 1;
  if (strcmp(list, "all") == 0 || strcmp(list, "1") == 0) return 0;
  const size_t n = strlen(name);
  for (const char* p = list; *p;) {
    const char* comma = strchr(p, ',');
    const size_t len = comma ? (size_t)(comma - p) : strlen(p);
    if (len == n && memcmp(p, name, n) == 0) return 0;
    if (!comma) break;
    p = comma + 1;
  }
  return 1;
}

#endif
