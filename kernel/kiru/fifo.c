/*
 * The byte ring of the status-event capture (see byte_fifo.h).
 */
#include <linux/kernel.h>
#include <linux/slab.h>
#include <linux/string.h>

#include "byte_fifo.h"

/* Builds a byte ring and moves blocks through it. Push copies in at the write index and pop copies
   out at the read index, each in up to two pieces around the storage's end. Both check the length
   against the fill level, which is derived from the two indexes alone. */
ByteFifo *fifo_alloc(u32 size, gfp_t flags)
{
    ByteFifo *fifo;
    u8 *buffer;

    if (size == 0)
        return NULL; /* the index arithmetic is modulo the size */
    buffer = kmalloc(size, flags);
    if (!buffer)
        return NULL;
    fifo = kmalloc(sizeof *fifo, flags);
    if (!fifo) {
        kfree(buffer);
        return NULL;
    }
    fifo->buffer = buffer;
    fifo->size = size;
    fifo->in = 0;
    fifo->out = 0;
    return fifo;
}

void fifo_free(ByteFifo *fifo)
{
    kfree(fifo->buffer);
    kfree(fifo);
}

u32 __fifo_usage(const ByteFifo *fifo)
{
    /* Adding size first keeps the difference from going below zero after in has wrapped: size 16,
       in 2, out 10 gives 24 - 16 = 8. */
    return (fifo->size + fifo->in - fifo->out) % fifo->size;
}

u32 __fifo_balance(const ByteFifo *fifo)
{
    return fifo->size - 1 - __fifo_usage(fifo);
}

u32 __fifo_push(ByteFifo *fifo, const u8 *source, u32 length)
{
    u32 first;

    if (length == 0 || length > __fifo_balance(fifo))
        return 0;
    first = min(length, fifo->size - fifo->in);
    memcpy(fifo->buffer + fifo->in, source, first);
    /* With size 16 and in 12, 8 bytes split into 4 and 4; without a wrap this copies 0 bytes. */
    memcpy(fifo->buffer, source + first, length - first);
    fifo->in = (fifo->in + length) % fifo->size;
    return length;
}

u32 __fifo_pop(ByteFifo *fifo, u8 *destination, u32 length, int consume)
{
    u32 first;

    if (length == 0 || length > __fifo_usage(fifo))
        return 0;
    first = min(length, fifo->size - fifo->out);
    memcpy(destination, fifo->buffer + fifo->out, first);
    memcpy(destination + first, fifo->buffer, length - first);
    /* Without consume, the same bytes can be popped again. */
    if (consume)
        fifo->out = (fifo->out + length) % fifo->size;
    return length;
}

u32 __fifo_purge(ByteFifo *fifo, u32 length)
{
    if (length == 0 || length > __fifo_usage(fifo))
        return 0;
    fifo->out = (fifo->out + length) % fifo->size;
    /* Now empty: restarting at 0 lets the next push go in unsplit. */
    if (fifo->out == fifo->in) {
        fifo->in = 0;
        fifo->out = 0;
    }
    return length;
}

void __fifo_reset(ByteFifo *fifo)
{
    fifo->in = 0;
    fifo->out = 0;
}
