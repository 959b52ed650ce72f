// Where the show's data files are found: the working directory's data/ or the one beside the program.
#include <sys/stat.h>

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
