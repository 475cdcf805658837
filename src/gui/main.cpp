/*
 * Hands argc and argv to gui::RunProgram and returns its exit code.
 */
#include "gui/program.h"

int main(int argc, char** argv) {
    return gui::RunProgram(argc, argv);
}
