// Files the capture writes, put in place under their names only when complete.
#include <fcntl.h>
#include <linux/capability.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <stdexcept>

#include "capture/partial_file.h"
#include "capture/stop_signals.h"

namespace {

// What a file system object is, in words, for refusing it.
const char* kind_of(mode_t mode)
{
    if (S_ISLNK(mode))
        return "a symbolic link";
    if (S_ISDIR(mode))
        return "a directory";
    if (S_ISFIFO(mode))
        return "a FIFO";
    if (S_ISCHR(mode) || S_ISBLK(mode))
        return "a device";
    if (S_ISSOCK(mode))
        return "a socket";
    return "not a regular file";
}

// Whether we may replace files of others in a sticky folder: CAP_FOWNER in
// our effective capabilities, which root normally has.
bool may_replace_others_files()
{
    __user_cap_header_struct header = {_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct data[_LINUX_CAPABILITY_U32S_3] = {};
    if (syscall(SYS_capget, &header, data) != 0)
        return geteuid() == 0;
    return (data[CAP_TO_INDEX(CAP_FOWNER)].effective & CAP_TO_MASK(CAP_FOWNER)) != 0;
}

// Whether the sticky-folder rule keeps us from replacing a file: in a
// folder with the sticky bit (as /tmp), only the file's owner, the folder's
// owner or a process with CAP_FOWNER may rename over it.
bool sticky_keeps_out(int folder, const struct stat& file)
{
    struct stat info;
    return file.st_uid != geteuid() && fstat(folder, &info) == 0 && (info.st_mode & S_ISVTX) &&
           info.st_uid != geteuid() && !may_replace_others_files();
}

// The permission bits of a new file: 0666 less the umask, read once (the
// umask can only be read by setting it) before any thread of ours starts.
mode_t new_file_mode()
{
    static const mode_t mode = [] {
        const mode_t mask = umask(0);
        umask(mask);
        return 0666 & ~mask;
    }();
    return mode;
}

// A hidden name beside `name` that nobody can guess: ".NAME.<16 hex digits>.partial".
std::string fresh_name(const std::string& name)
{
    unsigned char random[8];
    size_t got = 0;
    while (got < sizeof random) {
        const ssize_t n = getrandom(random + got, sizeof random - got, 0);
        if (n < 0 && errno != EINTR)
            throw std::runtime_error(std::string("cannot make a random name: ") + std::strerror(errno));
        got += n > 0 ? static_cast<size_t>(n) : 0;
    }
    char hex[2 * sizeof random + 1];
    for (size_t i = 0; i < sizeof random; ++i)
        std::snprintf(hex + 2 * i, 3, "%02x", random[i]);
    // Keeps the name within NAME_MAX for any final name that fits itself.
    return "." + name.substr(0, 200) + "." + hex + ".partial";
}

// The path through which our open file can be opened or linked again.
std::string proc_path(int fd)
{
    return "/proc/self/fd/" + std::to_string(fd);
}

// Notes the file's temporary name for the crash clean-up.
void name_temporary(PartialFile& file, const std::string& name)
{
    file.temporary = name;
    file.crash_slot = remove_on_crash(file.folder, name.c_str());
}

// Removes the temporary name, if any, and forgets it.
void remove_temporary(PartialFile& file)
{
    if (file.temporary.empty())
        return;
    unlinkat(file.folder, file.temporary.c_str(), 0);
    forget_on_crash(file.crash_slot);
    file.crash_slot = -1;
    file.temporary.clear();
}

// Creates the file under a fresh hidden name, exclusively: a name that
// exists already, a symlink included, is never opened.
void create_named(PartialFile& file)
{
    for (int attempt = 0; attempt < 100; ++attempt) {
        const std::string name = fresh_name(file.name);
        file.fd = openat(file.folder, name.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (file.fd >= 0) {
            name_temporary(file, name);
            return;
        }
        if (errno != EEXIST)
            break;
    }
    throw std::runtime_error("cannot write beside " + file.shown + ": " + std::strerror(errno));
}

// Gives the unnamed file a fresh hidden name, ready to be renamed into place.
void link_unnamed(PartialFile& file)
{
    for (int attempt = 0; attempt < 100; ++attempt) {
        const std::string name = fresh_name(file.name);
        if (linkat(AT_FDCWD, proc_path(file.fd).c_str(), file.folder, name.c_str(), AT_SYMLINK_FOLLOW) == 0) {
            name_temporary(file, name);
            return;
        }
        if (errno != EEXIST)
            break;
    }
    throw std::runtime_error("cannot put " + file.shown + " in place: " + std::strerror(errno));
}

} // namespace

std::string folder_of(const std::string& path)
{
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? "" : path.substr(0, slash + 1);
}

std::string name_of(const std::string& path)
{
    return path.substr(folder_of(path).size());
}

int open_folder(const std::string& path, const std::string& shown)
{
    const int fd = open(path.empty() ? "." : path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        throw std::runtime_error("cannot write to " + shown + ": " + std::strerror(errno));
    return fd;
}

mode_t check_destination(int folder, const std::string& name, const std::string& shown)
{
    struct stat info;
    if (name.empty() || name == "." || name == "..")
        throw std::runtime_error("cannot write to " + shown + ": it is a directory");
    if (fstatat(folder, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0) {
        if (errno == ENOENT)
            return new_file_mode();
        throw std::runtime_error("cannot write to " + shown + ": " + std::strerror(errno));
    }
    if (!S_ISREG(info.st_mode))
        throw std::runtime_error("will not replace " + shown + ": it exists and is " + kind_of(info.st_mode) +
                                 ", not a regular file");
    if (sticky_keeps_out(folder, info))
        throw std::runtime_error("cannot replace " + shown +
                                 ": it belongs to another user, in a sticky folder where only its owner or "
                                 "the folder's may replace it");
    return info.st_mode & 07777;
}

PartialFile create_partial(int folder, const std::string& name, const std::string& shown)
{
    PartialFile file;
    file.folder = folder;
    file.name = name;
    file.shown = shown;
    file.mode = check_destination(folder, name, shown);
    // The file stays ours alone (0600) until it is complete.
    file.fd = openat(folder, ".", O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
    if (file.fd < 0 && (errno == EOPNOTSUPP || errno == EISDIR))
        create_named(file); // a file system without unnamed files
    else if (file.fd < 0)
        throw std::runtime_error("cannot write beside " + shown + ": " + std::strerror(errno));
    return file;
}

void write_all(PartialFile& file, const unsigned char* bytes, size_t size)
{
    size_t done = 0;
    while (done < size) {
        const ssize_t wrote = write(file.fd, bytes + done, size - done);
        if (wrote < 0 && errno == EINTR)
            continue;
        if (wrote < 0)
            throw std::runtime_error("cannot write " + file.shown + ": " + std::strerror(errno));
        done += static_cast<size_t>(wrote);
    }
}

void put_in_place(PartialFile& file)
{
    try {
        if (fchmod(file.fd, file.mode) != 0)
            throw std::runtime_error("cannot set the permissions of " + file.shown + ": " +
                                     std::strerror(errno));
        if (file.temporary.empty())
            link_unnamed(file);
        // Whatever took the name meanwhile is refused as it was at the start.
        check_destination(file.folder, file.name, file.shown);
        if (renameat(file.folder, file.temporary.c_str(), file.folder, file.name.c_str()) != 0)
            throw std::runtime_error("cannot put " + file.shown + " in place: " + std::strerror(errno));
    } catch (...) {
        discard(file);
        throw;
    }
    forget_on_crash(file.crash_slot);
    file.crash_slot = -1;
    file.temporary.clear();
    close(file.fd);
    file.fd = -1;
}

void discard(PartialFile& file)
{
    remove_temporary(file);
    if (file.fd >= 0)
        close(file.fd);
    file.fd = -1;
}
