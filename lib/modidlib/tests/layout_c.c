/* The public header compiled as C: the offsets and sizes a C caller (and
   the driver) sees. */
#include "layout_rows.h"
#include "modidlib.h"

#define OFFSET_SEEN(record, field, expected) offsetof(record, field),
#define SIZE_SEEN(record, expected) sizeof(record),

const size_t kMidOffsetsSeenFromC[] = {MID_LAYOUT_ROWS(OFFSET_SEEN)};
const size_t kMidSizesSeenFromC[] = {MID_SIZE_ROWS(SIZE_SEEN)};
