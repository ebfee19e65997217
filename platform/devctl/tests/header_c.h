#ifndef DEVCTL_TESTS_HEADER_C_H
#define DEVCTL_TESTS_HEADER_C_H
#include <stdint.h>
#ifdef __cplusplus
extern "C" {
#endif
/* Sizes and offsets of the device API's records as a C compiler sees them;
   returns the number of entries written. */
unsigned devctl_c_layout(uint32_t *out);
#ifdef __cplusplus
}
#endif
#endif
