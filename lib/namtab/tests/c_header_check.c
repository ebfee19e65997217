/* The public header compiles as C, tables and all. */
#include "namtab.h"

int namtab_c_header_check(void);

int namtab_c_header_check(void) {
    const char *text = 0;
    return (int)(sizeof QxStatusTypeLut / sizeof QxStatusTypeLut[0]) +
           LutGetText(QxBooleanTypeLut, &text, 1, 0);
}
