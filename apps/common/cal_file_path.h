// Where a line-test program's calibration record comes from: no file, the
// extension's default file, or a file named by its path; and the path of
// that file.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include "cmdkit.h"

namespace clicommon {

enum class CalSourceKind : uint8_t {
    kNone,         // no calibration file
    kDefaultFile,  // the extension's default file
    kPath,         // the file the path names
};

// The path the source names, or null (source none). The default file is
// formatted from the extension (defaultFormat with one "%03d") into the
// buffer, which the source then names as its path; without an extension
// (0xFFFF) the message "Invalid attempt to use default cal file - no
// extension." goes to an error tag (reportToTags) or to standard error,
// and 65535 names the file still.
const char *CalFilePath(CalSourceKind *kind, const char **path, uint16_t extension,
                        const char *defaultFormat, char (&buffer)[256], CliXHandle *out,
                        bool reportToTags);

}  // namespace clicommon
