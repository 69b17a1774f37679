/* The resync step of the packet loops over damage. On its own so that the
 * tests build it beside their checks of where it stops. */
#include <string.h>

#include "ts_internal.h"

/* How far a packet loop skips from `p`, the packet's worth of bytes that
 * `rd` shows at a position that starts no packet: to the next sync byte in
 * view, so that damage costs a skip per sync byte instead of one per byte.
 * A loop counts each byte skipped toward two bounds, its resync bytes
 * (`count` against `bound`) and its bytes read (`consumed` against `limit`);
 * the step stops at the byte at which either is checked, and where the
 * reader's next refill starts, so that it reads and decides what a byte at
 * a time does. With ts_resync off it is that byte at a time. */
uint32_t ts_resync_step(const TsDemuxContext* ctx, const FioHandle* rd, const uint8_t* p, uint64_t count,
                        uint64_t bound, uint64_t consumed, uint64_t limit) {
  if (!(ctx->fastPaths & TS_FAST_RESYNC)) return 1;
  const uint32_t ps = (uint32_t)ctx->packetSize;
  const uint32_t view = ps - (uint32_t)ctx->prefixLen; /* from the sync byte's place to the view's end */
  const uint8_t* sync = p + ctx->prefixLen;
  const uint8_t* next = (const uint8_t*)memchr(sync + 1, 0x47, view - 1);
  uint64_t step = next ? (uint64_t)(next - sync) : view;
  /* The peek showed a whole packet: the reader holds at least that much. */
  const uint32_t refill = rd->valid - ps + 1;
  if (step > refill) step = refill;
  const uint64_t room = ts_bound_room(count, bound), left = ts_bound_room(consumed, limit);
  if (step > room) step = room;
  if (step > left) step = left;
  return step ? (uint32_t)step : 1;
}
