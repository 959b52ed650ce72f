// The folder the running executable lies in, on Windows.
#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include <vector>

#include "platform/executable_folder.h"

std::string executable_folder()
{
    // Windows paths reach 32767 characters; MAX_PATH is only the usual limit.
    for (DWORD size = MAX_PATH; size <= 32768; size *= 2) {
        std::vector<char> path(size);
        const DWORD length = GetModuleFileNameA(nullptr, path.data(), size);
        if (length == 0)
            return "";
        if (length < size) {
            const std::string executable(path.data(), length);
            // Windows takes either slash between folders; its own paths use backslashes.
            return executable.substr(0, executable.find_last_of("\\/") + 1);
        }
        // A full buffer means the path was cut short: again, with more room.
    }
    return "";
}
