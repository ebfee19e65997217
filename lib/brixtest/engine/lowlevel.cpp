// Register (page) and mailbox access through the device's low-level
// command, and the checksum of the register snapshot. The command words are
// the device's wire format.
#include "engine_internal.h"

using namespace brix;

namespace {

constexpr uint16_t kPageWrite = 0x80;  // added to a page command's low byte

uint16_t Low(uint32_t w) { return static_cast<uint16_t>(w & 0xFFFFu); }
uint16_t High(uint32_t w) { return static_cast<uint16_t>(w >> 16); }

// A page read of n words of register `code`.
QxtlStatusType PageRead(BrixTestContext *ctx, uint8_t code, uint16_t n) {
    // The low byte holds the count less one: one word of 0xB2 gives 0xB200, 32 words of 0x60 give
    // 0x601F. n must lie between 1 and 128, since a larger count would run into the kPageWrite bit
    // and 0 would set every bit of the word.
    const uint16_t word = static_cast<uint16_t>((code << 8) | (n - 1));
    return QxLowLevelCmd16Wrapper(ctx, QX_LOWLEV_PAGE_RD, &word, 1, n);
}

// A page write of register `code` with the given data words.
template <std::size_t N>
QxtlStatusType PageWrite(BrixTestContext *ctx, uint8_t code, const uint16_t (&data)[N]) {
    uint16_t words[N + 1];
    // N comes from the array's own size, so the count in the command cannot disagree with the data
    // sent. Six words for register 0x24 give 0x2485: 0x2400, the write bit 0x80 and 6 - 1.
    words[0] = static_cast<uint16_t>((code << 8) | kPageWrite | (N - 1));
    for (std::size_t i = 0; i < N; ++i) words[i + 1] = data[i];
    return QxLowLevelCmd16Wrapper(ctx, QX_LOWLEV_PAGE_WR, words, N + 1, 0);
}

// The (code << 8) | channel word of a mailbox message, from the line's
// channel ID.
QxtlStatusType MailboxWord(BrixTestContext *ctx, uint8_t code, uint16_t *word) {
    QxLineInfo info{};
    info.pLineCtx = ctx->pLineCtx;
    const QxtlStatusType s = QxGetLineInfoWrapper(ctx, &info);
    // On failure *word is left unwritten, so both callers return before they send anything. On
    // success the low three bits of the channel ID go in: code 0x29 on channel 2 gives 0x2902.
    if (s != QXTL_STATUS_RUNNING) return s;
    *word = static_cast<uint16_t>((code << 8) | (info.channelId & 0x7u));
    return QXTL_STATUS_RUNNING;
}

QxtlStatusType MailboxRead(BrixTestContext *ctx, uint8_t code, uint16_t readLength) {
    // The 0 only holds the place that MailboxWord fills. The handle is copied here as it stands
    // before QxLowLevelCmd16Wrapper changes it for the command.
    uint16_t words[3] = {1, 0, ctx->handle};
    const QxtlStatusType s = MailboxWord(ctx, code, &words[1]);
    if (s != QXTL_STATUS_RUNNING) return s;
    return QxLowLevelCmd16Wrapper(ctx, QX_LOWLEV_MBOX_RD, words, 3, readLength);
}

// A mailbox write: the length word, the code word, then the data words.
template <std::size_t N>
QxtlStatusType MailboxWrite(BrixTestContext *ctx, uint16_t length, uint8_t code,
                            const uint16_t (&data)[N]) {
    uint16_t words[N + 2];
    // The length is the caller's number and is not derived from N; the count handed to the device
    // call is N + 2, for the two leading words and the data.
    words[0] = length;
    const QxtlStatusType s = MailboxWord(ctx, code, &words[1]);
    if (s != QXTL_STATUS_RUNNING) return s;
    for (std::size_t i = 0; i < N; ++i) words[i + 2] = data[i];
    return QxLowLevelCmd16Wrapper(ctx, QX_LOWLEV_MBOX_WR, words, N + 2, 0);
}

// True when at least one of the bits 0, 3, 5 and 6 is set, not only when all four are: 0x08 is
// enough, 0x96 is not.
bool HasBits0x69(const BrixTestContext *ctx) {
    return (TerminationConfig(ctx->termType) & 0x69u) != 0;
}

}  // namespace

extern "C" {

// RUNNING means only that the device took the command; its completion arrives later as an event.
// Since each call overwrites the one expected-event slot, a state machine sends its next command
// only after the previous answer. pWords needs at least one word, because the first is mixed into
// the handle.
QxtlStatusType QxLowLevelCmd16Wrapper(BrixTestContext *pCtx, uint32_t cmdType,
                                      const uint16_t *pWords, uint16_t count, uint16_t readLength) {
    const bool read = cmdType == QX_LOWLEV_PAGE_RD || cmdType == QX_LOWLEV_MBOX_RD;
    // The expected event is set before the command goes out, so that the completion already finds
    // it in place. Reads wait for the receive event, writes for the transmit event.
    pCtx->pHeap->expectedEvents[0].category = QX_EVCAT_RESPONSE;
    pCtx->pHeap->expectedEvents[0].eventId =
        read ? QX_LINE_EVID_LLCMD_RX_CMP : QX_LINE_EVID_LLCMD_TX_CMP;
    // Each command carries its own handle, so that a late answer to an
    // earlier read is not taken for this one.
    pCtx->handle = static_cast<uint16_t>(pCtx->handle ^ pWords[0]);
    const QxStatusType status =
        QxLowLevelCmd16(pCtx->pLineCtx, cmdType, pWords, count, readLength, pCtx->handle);
    return status == QX_STATUS_SUCCESS ? QxtlStatusType{QXTL_STATUS_RUNNING}
                                       : DeviceFailure(pCtx, status);
}

QxtlStatusType ReadHBatAdjWrapper(BrixTestContext *pCtx) { return PageRead(pCtx, 0xB2, 1); }
QxtlStatusType ReadRingFRQRWrapper(BrixTestContext *pCtx) { return PageRead(pCtx, 0x22, 2); }
QxtlStatusType ReadRingConfigWrapper(BrixTestContext *pCtx) { return PageRead(pCtx, 0x24, 6); }

// Each 32-bit value is sent low half first: 0x12345678 goes out as 0x5678, then 0x1234. The other
// writers that take 32-bit values split them the same way.
QxtlStatusType WriteRingConfigWrapper(BrixTestContext *pCtx, uint32_t w0, uint32_t w1,
                                      uint32_t w2) {
    const uint16_t data[] = {Low(w0), High(w0), Low(w1), High(w1), Low(w2), High(w2)};
    return PageWrite(pCtx, 0x24, data);
}

QxtlStatusType ReadDriveStWrapper(BrixTestContext *pCtx) { return PageRead(pCtx, 0x5A, 1); }
QxtlStatusType ReadIntrTestWrapper(BrixTestContext *pCtx) { return PageRead(pCtx, 0x3E, 6); }

QxtlStatusType WriteIntrTestWrapper(BrixTestContext *pCtx, uint32_t w0, uint32_t w1) {
    const uint16_t data[] = {Low(w0), High(w0), Low(w1), High(w1)};
    return PageWrite(pCtx, 0x3E, data);
}

// Writes just the first two words of register 0x3E, with command word 0x3E81, where
// WriteIntrTestWrapper writes four with 0x3E83.
QxtlStatusType WriteIntrTbaTbbWrapper(BrixTestContext *pCtx, uint32_t w0) {
    const uint16_t data[] = {Low(w0), High(w0)};
    return PageWrite(pCtx, 0x3E, data);
}

QxtlStatusType WriteIntrBselFxsWrapper(BrixTestContext *pCtx) {
    const uint16_t data[] = {0x3000};
    return PageWrite(pCtx, 0x43, data);
}

QxtlStatusType ReadLoopSupDshWrapper(BrixTestContext *pCtx) { return PageRead(pCtx, 0x36, 1); }

QxtlStatusType WriteLoopSupDshWrapper(BrixTestContext *pCtx, uint16_t value) {
    const uint16_t data[] = {value};
    return PageWrite(pCtx, 0x36, data);
}

QxtlStatusType ReadDCFeedWrapper(BrixTestContext *pCtx) { return PageRead(pCtx, 0x4A, 2); }

QxtlStatusType WriteDCFeedWrapper(BrixTestContext *pCtx, uint32_t w0) {
    const uint16_t data[] = {Low(w0), High(w0)};
    return PageWrite(pCtx, 0x4A, data);
}

QxtlStatusType ReadChMask1Wrapper(BrixTestContext *pCtx) { return PageRead(pCtx, 0x4C, 1); }

QxtlStatusType WriteChMask1Wrapper(BrixTestContext *pCtx, uint16_t value) {
    const uint16_t data[] = {value};
    return PageWrite(pCtx, 0x4C, data);
}

// Both reads start at the same register and differ only in length; WriteCalCoeffsWrapper covers
// the same four words as the short one.
QxtlStatusType ReadAllCalCoeffsWrapper(BrixTestContext *pCtx) { return PageRead(pCtx, 0x60, 32); }
QxtlStatusType ReadCalCoeffsWrapper(BrixTestContext *pCtx) { return PageRead(pCtx, 0x60, 4); }

QxtlStatusType WriteCalCoeffsWrapper(BrixTestContext *pCtx, uint32_t w0, uint32_t w1) {
    const uint16_t data[] = {Low(w0), High(w0), Low(w1), High(w1)};
    return PageWrite(pCtx, 0x60, data);
}

// Seven words are the answer's three leading words and the four override words that ReadBatt
// copies into the snapshot.
QxtlStatusType ReadBattOverrideWrapper(BrixTestContext *pCtx) { return MailboxRead(pCtx, 0x29, 7); }

// Only the low half of w0 decides the flag: 0x00010000 clears it although its high half is set.
// The flag keeps its new value even if the command then fails.
QxtlStatusType WriteBattOverrideWrapper(BrixTestContext *pCtx, uint32_t w0, uint32_t w1) {
    // Recorded before the command goes out: a zero first word turns the
    // override off.
    if (Low(w0) != 0)
        pCtx->pHeap->restoreFlags |= RESTORE_BATT_OVERRIDE;
    else
        pCtx->pHeap->restoreFlags &= ~static_cast<uint32_t>(RESTORE_BATT_OVERRIDE);
    const uint16_t data[] = {Low(w0), High(w0), Low(w1), High(w1)};
    return MailboxWrite(pCtx, 6, 0x28, data);
}

// Nine words: three leading ones, then the six DC parameters that ReadBatt stores from snapshot
// word 4 on.
QxtlStatusType ReadDCParamsWrapper(BrixTestContext *pCtx) { return MailboxRead(pCtx, 0x2D, 9); }

QxtlStatusType WriteDCParamsWrapper(BrixTestContext *pCtx, uint32_t w0, uint32_t w1, uint32_t w2) {
    const uint16_t data[] = {Low(w0), High(w0), Low(w1), High(w1), Low(w2), High(w2)};
    return MailboxWrite(pCtx, 6, 0x2C, data);
}

QxtlStatusType ReadACParamsWrapper(BrixTestContext *pCtx) { return MailboxRead(pCtx, 0x2B, 42); }

// pBlock must hold 80 bytes. Each pair is joined high byte first, whatever the host's byte order:
// 0x12, 0x34 becomes 0x1234.
QxtlStatusType WriteACParamsWrapper(BrixTestContext *pCtx, const uint8_t *pBlock) {
    uint16_t data[40];
    for (std::size_t i = 0; i < 40; ++i)
        data[i] = static_cast<uint16_t>((pBlock[2 * i] << 8) | pBlock[2 * i + 1]);
    return MailboxWrite(pCtx, 41, 0x2A, data);
}

// Thirteen words, so that the answer holds the metering profile's words
// (bytes 21 to 25) that the metering self test puts back; the loop and
// battery conditions test reads byte 21 of the same answer.
QxtlStatusType ReadMeteringParamsWrapper(BrixTestContext *pCtx) {
    return MailboxRead(pCtx, 0x37, 13);
}

QxtlStatusType QxGeneratePulseDigitWrapper(BrixTestContext *pCtx, uint8_t digit, uint16_t makeTime,
                                           uint16_t breakTime) {
    // Checked before anything is sent: digit 0 would make digit - 1 negative below, and its
    // shifted sign bits would overrun the whole word.
    if (digit < 1 || digit > 10) return QXTL_STATUS_ERROR_UNKNOWN;
    const bool bits69 = HasBits0x69(pCtx);
    // Both times keep 13 bits, so values up to 8191 pass unchanged and 8192 becomes 0; a break
    // time of 60 gives 0x403C. The sixth word depends on the digit: 1 takes the fixed 0x4001, 2
    // gives 0x1020 and 10 gives 0x1120.
    const uint16_t data[] = {
        0x0105,
        static_cast<uint16_t>(bits69 ? 0x04A0 : 0x04A1),
        static_cast<uint16_t>((breakTime & 0x1FFF) | 0x4000),
        static_cast<uint16_t>(bits69 ? 0x04B0 : 0x04B1),
        static_cast<uint16_t>((makeTime & 0x1FFF) | 0x4000),
        static_cast<uint16_t>(digit == 1 ? 0x4001 : (0x1000 | ((digit - 1) << 5))),
        0x0900,
    };
    return MailboxWrite(pCtx, 7, 0x30, data);
}

// A running sum rather than a polynomial CRC. The nonzero start makes twelve zero words sum to
// 0x00FFFFFF, so a zeroed snapshot with a zero sum does not count as valid. Twelve words reach at
// most 0x010BFFF3, so the reset at bit 27 matters only for much longer inputs.
uint32_t SavedPelkCalcCRC(const uint16_t *pWords, int32_t count) {
    uint32_t sum = 0x00FFFFFFu;
    for (int32_t i = 0; i < count; ++i) {
        sum += pWords[i];
        if (sum & 0x08000000u) sum = 0;
    }
    return sum;
}

// The 12 must equal the word count ReadBatt sums when it stores regSnapshotSum; otherwise the
// snapshot would fail this check and StartReadBatt would read the registers again.
bool SavedPelkCRCValid(const BrixTestContext *pCtx) {
    return SavedPelkCalcCRC(pCtx->pHeap->regSnapshot, 12) == pCtx->pHeap->regSnapshotSum;
}

}  // extern "C"
