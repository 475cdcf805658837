#pragma once

// Which of the main window's commands are enabled, from the state flags. The window applies
// the result to its controls by name, so commands that do not exist yet in a window simply
// find no control.

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace app {

struct TCommandInputs {
    std::uint16_t State = 0;             // flags::
    bool StartListHasSelection = false;  // text is selected in the start-URL list
    bool NodeFocused = false;            // the site tree has a current node
};

// Every command's control names with their enabled state, in the order they are decided;
// a name may appear twice, and then its last entry holds.
std::vector<std::pair<std::string, bool>> CommandStates(const TCommandInputs& in);

}  // namespace app
