/*
 * Settles a calibration source to one path: a default-file source is formatted into the caller's
 * buffer and rewritten as a path source, so a later call returns that path without formatting
 * again.
 */
#include "cal_file_path.h"

#include <stdio.h>

#include "clicommon.h"

namespace clicommon {

const char *CalFilePath(CalSourceKind *kind, const char **path, uint16_t extension,
                        const char *defaultFormat, char (&buffer)[256], CliXHandle *out,
                        bool reportToTags) {
    switch (*kind) {
        case CalSourceKind::kNone:
            return nullptr;
        case CalSourceKind::kPath:
            return *path;
        case CalSourceKind::kDefaultFile:
            break;
    }
    if (extension == 0xFFFF) {
        static const char kNoExtension[] =
            "Invalid attempt to use default cal file - no extension.";
        if (reportToTags)
            CliAddError(out, "%s", kNoExtension);
        else
            fprintf(stderr, "%s\n", kNoExtension);
    }
    // The source points into the buffer from here on, so the buffer must outlive it. Extension 7
    // becomes 007 under "%03d".
    snprintf(buffer, sizeof buffer, defaultFormat, static_cast<int>(extension));
    *path = buffer;
    *kind = CalSourceKind::kPath;
    return buffer;
}

}  // namespace clicommon
