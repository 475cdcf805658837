#pragma once

namespace gui {

// The window program: checks for a display, runs the main window until it closes.
int RunProgram(int argc, char** argv);

}  // namespace gui
