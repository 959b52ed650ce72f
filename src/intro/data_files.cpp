// Where the show's data files are found: the working directory's data/ or the one beside the program.
#include <fcntl.h>
#include <sys/stat.h>
#ifndef _WIN32
#include <unistd.h>
#endif

#include "intro/data_files.h"
#include "platform/executable_folder.h"

namespace {

// Whether the path names a file that is there (any kind but a folder).
bool is_file(const std::string& path)
{
    struct stat info;
    return stat(path.c_str(), &info) == 0 && !S_ISDIR(info.st_mode);
}

// Whether the folder (empty or ending in a separator) holds both of the
// show's data files: a data/ of something else does not count.
bool holds_show_data(const std::string& folder)
{
    return is_file(folder + picture_file) && is_file(folder + music_file);
}

} // namespace

std::string data_path(const char* file)
{
    if (holds_show_data(""))
        return file;
    const std::string beside = executable_folder();
    if (!beside.empty() && holds_show_data(beside))
        return beside + file;
    return file;
}

std::string not_a_data_file(const std::string& path)
{
    struct stat info;
#ifndef _WIN32
    // Opened without waiting, which a FIFO without a writer would do, and
    // looked at as opened, not by name.
    const int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return "";
    const bool known = fstat(fd, &info) == 0;
    close(fd);
#else
    const bool known = stat(path.c_str(), &info) == 0;
#endif
    if (!known || S_ISREG(info.st_mode))
        return "";
#ifndef _WIN32
    if (S_ISFIFO(info.st_mode))
        return "a FIFO, not a regular file";
    if (S_ISBLK(info.st_mode))
        return "a device, not a regular file";
#endif
    if (S_ISDIR(info.st_mode))
        return "a directory, not a regular file";
    if (S_ISCHR(info.st_mode))
        return "a device, not a regular file";
    return "not a regular file";
}
