/* Context accessors over EsTestContext (the library's own are defined by the
 * container code over its real context). */
#include <stddef.h>

#include "es_test_context.h"

int32_t g_esTestLastError;
int32_t g_esTestErrorLine;
/* Flags that tsd_es_pending_flags hands out when no context is given, so every contextless call
   shares this one array. */
static int32_t g_processPending[TSD_PENDING_COUNT];

const uint8_t* tsd_es_payload(void* context, int32_t* length) {
  EsTestContext* ctx = (EsTestContext*)context;
  /* A null context, a null payload or a length of zero or less all read as no payload, with the
     length reported as 0. */
  if (ctx == NULL || ctx->payload == NULL || ctx->length <= 0) {
    if (length) *length = 0;
    return NULL;
  }
  if (length) *length = ctx->length;
  return ctx->payload;
}

void tsd_es_set_error(void* context, int32_t code, int32_t line) {
  EsTestContext* ctx = (EsTestContext*)context;
  if (ctx) {
    ctx->lastError = code;
    ctx->errorLine = line;
  } else {
    g_esTestLastError = code;
    g_esTestErrorLine = line;
  }
}

void tsd_es_note_loose_rate(void* context) {
  /* This only ever sets the flag to 1; a context starts at 0 only if the caller zero-initialises
     it. */
  if (context) ((EsTestContext*)context)->looseRate = 1;
}

int32_t* tsd_es_pending_flags(void* context) {
  EsTestContext* ctx = (EsTestContext*)context;
  return ctx ? ctx->pending : g_processPending;
}
