/* The public header compiles as C. */
#include "tdmlib.h"

int tdmlib_c_header_check(void);

int tdmlib_c_header_check(void) {
    int (*field)(uint32_t, const uint8_t *) = TelecomLibTxSlot;
    uint8_t (*encode)(int16_t) = TelecomLibLinear2Alaw;
    return TDM_PATTERN_BYTES + (field != 0) + (encode != 0);
}
