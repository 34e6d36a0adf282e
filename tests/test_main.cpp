// The main of every unit test: the model itself stands as the display, and the driver is told
// there is no terminal, so that no test draws on, or changes the modes of, the terminal that runs
// the tests. Tests of the driver attach their own pipe or pseudo-terminal.
#include <gtest/gtest.h>

#include "platform/screen/terminal.h"
#include "support/model_display.h"

int main(int argc, char** argv) {
    terminal_attach(-1, TerminalGeometry{SCREEN_HEIGHT, SCREEN_WIDTH, true});
    use_model_display();
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
