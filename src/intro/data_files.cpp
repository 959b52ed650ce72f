#include <sys/stat.h>
#include <unistd.h>

#include <climits>

#include "intro/data_files.h"

const char* const picture_file = "data/Devil-goat.png";
const char* const music_file = "data/korrun(velmi).ogg";

namespace {

// Whether the path names a folder.
bool is_folder(const std::string& path)
{
    struct stat info;
    return stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

// The folder of the running executable with a trailing slash, or "" when
// it cannot be told.
std::string executable_folder()
{
    char path[PATH_MAX];
    const ssize_t length = readlink("/proc/self/exe", path, sizeof path - 1);
    if (length <= 0)
        return "";
    const std::string executable(path, static_cast<size_t>(length));
    return executable.substr(0, executable.rfind('/') + 1);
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
