#pragma once

// Where the show's data files are found: the working directory's data/ or the one beside the program.
#include <string>

#include "common/show_facts.h"

// Where a data file is read from: as named, from the working directory, when
// its data/ holds the show's two files; otherwise from beside the program's
// own executable when the data/ there holds them (a release unpacked
// elsewhere and started from another folder, maybe one with a data/ of
// something else); otherwise as named, so that an error names the file
// looked for.
std::string data_path(const char* file);
