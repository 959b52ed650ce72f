// The folder the running executable lies in, on Windows.
#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include "platform/executable_folder.h"

std::string executable_folder()
{
    char path[MAX_PATH];
    const DWORD length = GetModuleFileNameA(nullptr, path, sizeof path);
    // 0 is a failure; a full buffer means the path was cut short.
    if (length == 0 || length == sizeof path)
        return "";
    const std::string executable(path, length);
    // Windows takes either slash between folders; its own paths use backslashes.
    return executable.substr(0, executable.find_last_of("\\/") + 1);
}
