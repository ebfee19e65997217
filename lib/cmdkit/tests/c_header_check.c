/* The public header compiles as C. */
#include "cmdkit.h"

int cmdkit_c_header_check(void);

int cmdkit_c_header_check(void) {
    static const CliCmdRow table[] = {{"cmd", "hx", "extn", 0}, {0, 0, 0, 0}};
    CliXHandle h = {0, 0, 0};
    CliOptRec rec = {0, 0, 0};
    return (int)sizeof h + (int)sizeof rec + (table[0].name != 0);
}
