#pragma once

// The folder the running executable lies in, one file a platform.
#include <string>

// The folder of the running executable with a trailing separator, or "" when
// it cannot be told. Each platform has its own file (chosen by CMake).
std::string executable_folder();
