// The folder the running executable lies in, on Linux (/proc/self/exe).
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "platform/executable_folder.h"

namespace {

// The kernel's link to the executable, every symbolic link resolved, or ""
// when it cannot be read: the kernel gives no path of PATH_MAX bytes or more
// there.
std::string linked_path()
{
    for (size_t size = 256; size <= PATH_MAX; size *= 2) {
        std::vector<char> path(size);
        const ssize_t length = readlink("/proc/self/exe", path.data(), size);
        if (length <= 0)
            return "";
        if (static_cast<size_t>(length) < size)
            return std::string(path.data(), static_cast<size_t>(length));
    }
    return "";
}

// The executable's path as the list of our mappings gives it, which has no
// limit on its length, or "": the mapping of the file that /proc/self/exe
// is (the same device and inode).
std::string mapped_path()
{
    struct stat executable;
    if (stat("/proc/self/exe", &executable) != 0)
        return "";
    std::ifstream maps("/proc/self/maps");
    for (std::string line; std::getline(maps, line);) {
        unsigned major = 0, minor = 0;
        unsigned long long inode = 0;
        int path_at = 0;
        if (std::sscanf(line.c_str(), "%*s %*s %*s %x:%x %llu %n", &major, &minor, &inode, &path_at) != 3 ||
            inode != executable.st_ino || makedev(major, minor) != executable.st_dev)
            continue;
        const size_t start = line.find('/', static_cast<size_t>(path_at));
        return start == std::string::npos ? "" : line.substr(start);
    }
    return "";
}

// A folder whose path is too long for the system's calls (PATH_MAX), under a
// name of its own that is short: the folder opened one component at a time
// and kept open, named through /proc by our process number, so that a child
// of ours finds it too. "" when it cannot be opened.
std::string short_name_of(const std::string& folder)
{
    int at = open("/", O_PATH | O_DIRECTORY | O_CLOEXEC);
    for (size_t start = 1; at >= 0 && start < folder.size();) {
        size_t end = folder.find('/', start);
        if (end == std::string::npos)
            end = folder.size();
        if (end > start) {
            const int next =
                openat(at, folder.substr(start, end - start).c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
            close(at);
            at = next;
        }
        start = end + 1;
    }
    if (at < 0)
        return "";
    return "/proc/" + std::to_string(getpid()) + "/fd/" + std::to_string(at) + "/";
}

} // namespace

std::string executable_folder()
{
    static const std::string folder = [] {
        std::string executable = linked_path();
        if (executable.empty())
            executable = mapped_path();
        if (executable.empty())
            return std::string();
        const std::string found = executable.substr(0, executable.find_last_of('/') + 1);
        // Room for data/ and the longest name in it.
        const size_t room = 64;
        return found.size() + room < PATH_MAX ? found : short_name_of(found);
    }();
    return folder;
}
