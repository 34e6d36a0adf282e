// The console model as its own display (tests).
#include "support/model_display.h"

#include "platform/screen/console_model.h"
#include "platform/screen/terminal.h"

namespace {
bool always() {
    return true;
}
const ConsoleDisplay MODEL_DISPLAY = {always, always};
} // namespace

void use_model_display() {
    console_set_display(&MODEL_DISPLAY);
}

void use_terminal_display() {
    console_set_display(terminal_display());
}
