// The folder the running executable lies in, on Linux (/proc/self/exe).
#include <unistd.h>

#include <climits>

#include "platform/executable_folder.h"

std::string executable_folder()
{
    char path[PATH_MAX];
    // The kernel's link to the executable, with every symbolic link resolved.
    const ssize_t length = readlink("/proc/self/exe", path, sizeof path - 1);
    if (length <= 0)
        return "";
    const std::string executable(path, static_cast<size_t>(length));
    return executable.substr(0, executable.find_last_of('/') + 1);
}
