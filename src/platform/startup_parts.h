// What the start-up's files share: the text of --help (usage_text.cpp) and the handing on of the
// old command line (old_command_line.cpp), both used by platform_main (startup.cpp).
#pragma once

#include <vector>

// The whole text that --help shows.
const char* startup_usage();

// The old command line (old_command_line.cpp): an argument that reads as today's short option,
// the first '/' said once, and the conversion into the run's code page.
bool reads_as_short_option(const char* arg);
void say_slash_in(const std::vector<char*>& args);
void convert_old_command_line(std::vector<char*>* args);
