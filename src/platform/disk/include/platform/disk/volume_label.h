// Volume labels for the images a run makes: a text that may number the medium of a series, checked
// once at start-up, then formatted for each image as it is made.
#pragma once

#include <string>

// Whether TEXT is a label for every medium numbered up to LARGEST: one conversion %d or %0Nd
// (N from 1 to 9) at most and %% for a percent sign; once formatted and upper-cased, 1 to 11
// characters, each one an 8.3 name may hold or a space, the first no space. False with a
// one-line reason when it is not.
bool volume_label_check(const std::string& text, int largest, std::string* error);
// The label of medium NUMBER: TEXT formatted and upper-cased ("" when TEXT is "").
std::string volume_label_of(const std::string& text, int number);
