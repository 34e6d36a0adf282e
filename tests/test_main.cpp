// The main of every unit test: the model itself stands as the display, and the driver is told
// there is no terminal, so that no test draws on, or changes the modes of, the terminal that runs
// the tests. Tests of the driver attach their own pipe or pseudo-terminal.
#include <gtest/gtest.h>

#include "platform/console.h"
#include "platform/terminal.h"

int main(int argc, char** argv) {
    terminal_attach(-1, TerminalGeometry{SCREEN_HEIGHT, SCREEN_WIDTH, true});
    console_model_as_display(true);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
