#pragma once

#include <string>

#include "common/show_facts.h"

// Where a data file is read from: as named, from the working directory, when
// that holds data/; otherwise from beside the program's own executable when
// data/ is there (a release unpacked elsewhere and started from another
// folder); otherwise as named, so that the error names the file looked for.
std::string data_path(const char* file);
