/* The public header compiles as C. */
#include "setstore.h"

int setstore_c_header_check(void);

int setstore_c_header_check(void) {
    ProfileCallback print = ProfLibDumpHeader;
    uint8_t buffer[PROF_LIB_MAX_PROFILE_BYTES];
    char name[PROF_LIB_NAME_SIZE];
    return (int)sizeof buffer + (int)sizeof name + (print != 0);
}
