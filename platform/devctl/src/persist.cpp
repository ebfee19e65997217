// Autonomous mode: the scenario file that sets up the board, and the state
// file that keeps the board's settings between program runs.
#include "sim.h"

namespace devsim {

void LoadScenario(const std::string &path)
{
    (void)path;
}

void LoadState(const std::string &path)
{
    (void)path;
}

void SaveState()
{
}

}  // namespace devsim
