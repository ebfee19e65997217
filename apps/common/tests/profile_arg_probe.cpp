// GetProfileArg on its command line, for the test that runs it in a private
// root: profile_arg_probe FILE TYPE WORD..., TYPE a profile type's number or
// "any". Prints the result.
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "clicommon.h"

int main(int argc, char *argv[]) {
    if (argc < 4) return 2;
    const uint32_t type = strcmp(argv[2], "any") == 0
                              ? 0xFFFFFFFFu
                              : static_cast<uint32_t>(strtoul(argv[2], nullptr, 0));
    uint8_t buffer[256];
    uint8_t *profile = buffer;
    int index = 3;
    const int32_t result =
        GetProfileArg(argc, argv, &index, "AcProfTest", type, &profile, sizeof buffer, argv[1]);
    printf("result %d\n", static_cast<int>(result));
    return 0;
}
