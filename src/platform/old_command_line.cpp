// The old command line as the start-up hands it on: the arguments converted from UTF-8 into the
// run's code page, and what is said once about an argument that today's habits wrote.
#include <cctype>
#include <deque>
#include <string>
#include <vector>

#include "platform/io/exit_path.h"
#include "platform/names/code_page.h"
#include "platform/startup.h"

#include "startup_parts.h"

namespace {

std::string quoted(const std::string& value) {
    return "'" + value + "'";
}

// The arguments of the old command line in the run's page (kept for the run: the entry holds
// pointers into them), and those that held a character the page does not.
std::deque<std::string> page_arguments;
std::vector<const char*> lossy_arguments;

} // namespace

// "-r", "-batch": how today's tools begin an option, which the old command line reads as a name.
bool reads_as_short_option(const char* arg) {
    return arg[0] == '-' && std::isalpha(static_cast<unsigned char>(arg[1]));
}

// The old system separates directories by '\' alone: a '/' of today's habit in an argument of
// the old command line is said once, with the argument as it was meant, whatever the run's end.
void say_slash_in(const std::vector<char*>& args) {
    for (size_t i = 1; i < args.size(); ++i) {
        std::string arg = args[i];
        if (arg.find('/') == std::string::npos) continue;
        std::string meant = arg;
        for (char& c : meant)
            if (c == '/') c = '\\';
        write_stderr_line(printable_text("rudivezu: " + quoted(arg) +
                                         ": \\ separates the directories, not / (" + quoted(meant) +
                                         ")"));
        return;
    }
}

// The old command line from argument 1 on, UTF-8, converted into the run's page.
void convert_old_command_line(std::vector<char*>* args) {
    const CodePage& page = CodePage::run();
    for (size_t i = 1; i < args->size(); ++i) {
        const std::string utf8 = (*args)[i];
        std::string lost;
        page_arguments.push_back(page.bytes_of(utf8, '\x7f', true, &lost));
        (*args)[i] = &page_arguments.back()[0];
        if (lost.empty()) continue;
        lossy_arguments.push_back((*args)[i]);
        write_stderr_line(printable_text("rudivezu: " + quoted(utf8) + ": " + quoted(lost) +
                                         " is no character of code page " +
                                         std::to_string(page.number())));
    }
}

bool argument_lost_characters(const char* argument) {
    for (const char* lossy : lossy_arguments)
        if (lossy == argument) return true;
    return false;
}
