// Lookups in the name tables and the column listing of their rows.

#include "namtab.h"

#include <cstdarg>
#include <cstddef>
#include <cstdio>
#include <cstring>

#include <strings.h>

namespace {

constexpr int kListingWidth = 79;

// Letter case is ignored as in the "C" locale, which the programs keep.
bool SameText(const char *a, const char *b) { return strcasecmp(a, b) == 0; }

// True when the row text is at least as long as the name and ends with it,
// letter case ignored. The empty name ends every text.
bool LutTextEndsWith(const char *rowText, const char *name) {
    const size_t textLen = strlen(rowText);
    const size_t nameLen = strlen(name);
    return textLen >= nameLen && SameText(rowText + textLen - nameLen, name);
}

const LutRow *Rows(const LutRow table[]) {
    static const LutRow kEmpty[] = {{nullptr, 0}};
    return table ? table : kEmpty;
}

// Lists, in table order, the rows whose LutTextEndsWith(text, name) equals
// wantMatch: cells of the longest text of the whole table plus four, as many
// as fit in 79 columns (at least one), a line end after each full line.
void LutPrintRows(FILE *stream, const LutRow table[], const char *name, bool wantMatch) {
    size_t longest = 0;
    for (const LutRow *row = table; row->text; ++row) {
        longest = strlen(row->text) > longest ? strlen(row->text) : longest;
    }
    const size_t cell = longest + 4;
    size_t columns = kListingWidth / cell;
    columns = columns ? columns : 1;
    size_t listed = 0;
    for (const LutRow *row = table; row->text; ++row) {
        if (LutTextEndsWith(row->text, name) != wantMatch) {
            continue;
        }
        fprintf(stream, "  %s", row->text);
        ++listed;
        if (listed % columns == 0) {
            fputc('\n', stream);
        } else {
            fprintf(stream, "%*s", static_cast<int>(longest + 2 - strlen(row->text)), "");
        }
    }
    if (listed % columns != 0) {
        fputc('\n', stream);
    }
}

}  // namespace

extern "C" {

uint8_t LutGetText(const LutRow table[], const char **textOut, int32_t value,
                   const char *defaultText) {
    for (const LutRow *row = Rows(table); row->text; ++row) {
        if (row->value == value) {
            if (textOut) {
                *textOut = row->text;
            }
            return 1;
        }
    }
    if (textOut) {
        *textOut = defaultText;
    }
    return 0;
}

uint8_t LutGetVal(const LutRow table[], const char *name, int32_t *valueOut,
                  const char *itemDescription) {
    const LutRow *rows = Rows(table);
    if (name) {
        for (const LutRow *row = rows; row->text; ++row) {
            if (SameText(row->text, name)) {
                if (valueOut) {
                    *valueOut = row->value;
                }
                return 1;
            }
        }
        if (!itemDescription) {
            return 0;  // a tail is accepted only where the caller names the item
        }
        const LutRow *found = nullptr;
        size_t matching = 0;
        size_t total = 0;
        for (const LutRow *row = rows; row->text; ++row) {
            ++total;
            if (LutTextEndsWith(row->text, name)) {
                found = row;
                ++matching;
            }
        }
        if (matching == 1) {
            if (valueOut) {
                *valueOut = found->value;
            }
            return 1;
        }
        if (matching > 1) {
            fprintf(stderr, "Ambiguous %s: %s of the following end in '%s': \n", itemDescription,
                    matching == 2 ? "Both" : "All", name);
            LutPrintRows(stderr, rows, name, true);
            if (matching < total) {
                fprintf(stderr, "Other possibilities for %s are the following: \n",
                        itemDescription);
                LutPrintRows(stderr, rows, name, false);
            }
            return 0;
        }
    }
    if (itemDescription) {
        fprintf(stderr, "Invalid %s '%s': Must be one of the following: \n", itemDescription,
                name ? name : "");
        LutPrintRows(stderr, rows, "", true);
        fputc('\n', stderr);
    }
    return 0;
}

uint8_t LutMap(const LutRow fromTable[], const LutRow toTable[], const char *name,
               const char **textOut, const char *itemDescription) {
    int32_t value;
    if (!LutGetVal(fromTable, name, &value, itemDescription)) {
        return 0;
    }
    const char *text = nullptr;
    if (LutGetText(toTable, &text, value, nullptr)) {
        if (textOut) {
            *textOut = text;
        }
        return 1;
    }
    if (textOut) {
        *textOut = itemDescription;
    }
    return 0;
}

uint8_t LutGetCanonicalText(const LutRow table[], const char *name, const char **textOut) {
    if (textOut) {
        *textOut = "(error)";
    }
    if (!name) {
        return 0;
    }
    for (const LutRow *row = Rows(table); row->text; ++row) {
        if (LutTextEndsWith(row->text, name)) {
            if (textOut) {
                *textOut = row->text;
            }
            return 1;
        }
    }
    return 0;
}

void LutConcat(LutRow destination[], unsigned count, ...) {
    if (!destination) {
        return;
    }
    va_list ap;
    va_start(ap, count);
    LutRow *out = destination;
    for (unsigned i = 0; i < count; ++i) {
        const LutRow *table = va_arg(ap, const LutRow *);
        for (const LutRow *row = Rows(table); row->text; ++row) {
            *out++ = *row;
        }
    }
    va_end(ap);
    out->text = nullptr;  // the closing row's value is left as it was
}

}  // extern "C"
