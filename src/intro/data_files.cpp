#include <sys/stat.h>
#ifdef _WIN32
#define WIN32_LEAN_AND_MEAN
#include <windows.h>
#else
#include <unistd.h>
#endif

#include <climits>

#include "intro/data_files.h"

namespace {

// Whether the path names a folder.
bool is_folder(const std::string& path)
{
    struct stat info;
    return stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

#ifdef _WIN32
// Windows takes either slash between folders; its own paths use backslashes.
const char* const folder_separators = "\\/";

// The path of the running executable, or "" when it cannot be told.
std::string executable_path()
{
    char path[MAX_PATH];
    const DWORD length = GetModuleFileNameA(nullptr, path, sizeof path);
    // 0 is a failure; a full buffer means the path was cut short.
    if (length == 0 || length == sizeof path)
        return "";
    return std::string(path, length);
}
#else
const char* const folder_separators = "/";

// The path of the running executable, or "" when it cannot be told.
std::string executable_path()
{
    char path[PATH_MAX];
    const ssize_t length = readlink("/proc/self/exe", path, sizeof path - 1);
    if (length <= 0)
        return "";
    return std::string(path, static_cast<size_t>(length));
}
#endif

// The folder of the running executable with a trailing separator, or "" when
// it cannot be told.
std::string executable_folder()
{
    const std::string executable = executable_path();
    return executable.substr(0, executable.find_last_of(folder_separators) + 1);
}

} // namespace

std::string data_path(const char* file)
{
    if (is_folder("data"))
        return file;
    const std::string beside = executable_folder();
    if (!beside.empty() && is_folder(beside + "data"))
        return beside + file;
    return file;
}
