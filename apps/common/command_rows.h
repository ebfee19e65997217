// The command table of a program whose commands are rows of its own kind
// (a test command's row carries what its frame needs): the cmdkit rows
// built from them, in the list's order and ended by an empty row, and the
// command of a row. The command rows are constant data, set before any
// code runs, so the table can be built from them before main.
#pragma once

#include <stddef.h>

#include "cmdkit.h"

namespace clicommon {

template <typename Command, size_t N>
class CommandRows {
  public:
    explicit CommandRows(const Command *const (&commands)[N]) : commands_(commands) {
        for (size_t i = 0; i < N; ++i)
            rows_[i] = {commands[i]->word, commands[i]->options, commands[i]->synopsis,
                        commands[i]->handler};
    }
    CommandRows(const CommandRows &) = delete;
    CommandRows &operator=(const CommandRows &) = delete;

    constexpr const CliCmdRow *Rows() const { return rows_; }
    // The command of a row of the table (null for any other).
    const Command *CommandOf(const CliCmdRow *row) const {
        if (row < rows_ || row >= rows_ + N) return nullptr;
        return commands_[row - rows_];
    }

  private:
    const Command *const *commands_;
    CliCmdRow rows_[N + 1] = {};
};

}  // namespace clicommon
