/*
 * The FPGA's sample memory, shared by the status-event capture (channels 6
 * and 7) and the PCM highway capture (channels 0 to 5).
 *
 * For each of eight channels the FPGA keeps a ring of 512 32-bit words, one
 * per PCM frame, and counts the frames in register 0x80. Writing that
 * register selects the channel the sample window (0x1000 + 4 x position)
 * shows and its direction. A user catches up from the counter reading of
 * its last step (old) to the one now: n = (now - old) mod 65536 frames have
 * passed; n of 512 or more means the ring was written over (each user has
 * its own rule for that); otherwise the words of those frames are at
 * FpgaWindowOffset(old, 0 .. n - 1), in frame order. The offsets run on past
 * the ring's last word (0x17FC) without wrapping, up to 0x1FF8: the FPGA
 * answers 0x1800 to 0x1FFC as positions 0 to 511 again. Every access is one
 * call into the telecom driver.
 */
#ifndef KMOD_FPGA_SAMPLE_H
#define KMOD_FPGA_SAMPLE_H

#include "kmod_types.h"
#include "telecom_kfuncs.h"

#define FPGA_FRAME_COUNTER 0x80u
#define FPGA_SAMPLE_WINDOW 0x1000u
#define FPGA_RING_WORDS 512u
#define FPGA_FRAME_MASK 0xFFFFu

/* Select values: bits 28 to 30 the channel, bit 31 output, bit 27 (with
   bit 31) output enabled. */
#define FPGA_SELECT_CAPTURE(ch) ((u32)(ch) * 0x10000000u)
#define FPGA_SELECT_OUTPUT_ON(ch) ((u32)(ch) * 0x10000000u + 0x88000000u)
#define FPGA_SELECT_OUTPUT_OFF(ch) ((u32)(ch) * 0x10000000u + 0x80000000u)

static inline u32 FpgaReadCounter(void)
{
    return TelecomFpgaRead(FPGA_FRAME_COUNTER);
}

static inline void FpgaSelect(u32 value)
{
    TelecomFpgaWrite(FPGA_FRAME_COUNTER, value);
}

/* Frames that passed between two counter readings. */
static inline u32 FpgaFramesBetween(u32 oldCounter, u32 newCounter)
{
    return (newCounter - oldCounter) & FPGA_FRAME_MASK;
}

/* The window offset of the word of the i-th frame after the one oldCounter
   read (i below 512). */
static inline u32 FpgaWindowOffset(u32 oldCounter, u32 i)
{
    return FPGA_SAMPLE_WINDOW + 4u * ((oldCounter & (FPGA_RING_WORDS - 1u)) + i);
}

/* Reads the selected channel's words of n frames (n below 512) after the
   one oldCounter read into dest[0], dest[stride], dest[2 x stride], ... */
static inline void FpgaReadFrames(u32 oldCounter, u32 n, u32 *dest, u32 stride)
{
    u32 i;

    for (i = 0; i < n; i++)
        dest[i * stride] = TelecomFpgaRead(FpgaWindowOffset(oldCounter, i));
}

#endif /* KMOD_FPGA_SAMPLE_H */
