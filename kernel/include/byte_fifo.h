/*
 * A fixed-size ring of bytes with modulo read and write indexes, one per
 * opener of the status-event capture for its queue of 8-byte events.
 *
 * One byte of the storage always stays free, so a full ring never reads as
 * empty: a ring of size bytes holds at most size - 1. A push or a pop moves
 * the whole length asked for or nothing. The ring takes no lock: callers
 * disable local interrupts around every call (one processor).
 */
#ifndef KMOD_BYTE_FIFO_H
#define KMOD_BYTE_FIFO_H

#include "kmod_types.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef struct ByteFifo {
    u8 *buffer; /* the storage, owned by the record */
    u32 size;   /* its length in bytes */
    u32 in;     /* write index, 0 to size - 1 */
    u32 out;    /* read index, 0 to size - 1 */
} ByteFifo;

/* Storage and record, both allocated with the given flags (GFP_DMA takes
   the record from the DMA pool too); NULL when either allocation fails or
   size is 0. */
ByteFifo *fifo_alloc(u32 size, gfp_t flags);
void fifo_free(ByteFifo *fifo);

u32 __fifo_usage(const ByteFifo *fifo);   /* bytes used */
u32 __fifo_balance(const ByteFifo *fifo); /* bytes free */
/* Each gives length, or 0 (and changes nothing) for a length of 0 or one
   that does not fit or is not there. */
u32 __fifo_push(ByteFifo *fifo, const u8 *source, u32 length);
u32 __fifo_pop(ByteFifo *fifo, u8 *destination, u32 length, int consume);
u32 __fifo_purge(ByteFifo *fifo, u32 length);
void __fifo_reset(ByteFifo *fifo);

#ifdef __cplusplus
}
#endif

#endif /* KMOD_BYTE_FIFO_H */
