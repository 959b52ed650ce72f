#pragma once

// Files the capture writes, put in place under their names only when complete.
#include <sys/types.h>

#include <string>

// A file being written into a folder that appears under its final name only
// once it is complete. While it is written it has no name at all (an O_TMPFILE
// file, so that even a SIGKILL leaves nothing behind) or, on a file system
// without unnamed files, a fresh hidden name that no other run can share. It
// never follows a symlink and never replaces anything but a regular file.
class PartialFile {
  public:
    int folder = -1;       // the folder it goes into (not owned)
    std::string name;      // its final name in the folder
    std::string shown;     // the final path as given, for messages
    int fd = -1;           // open for reading and writing while it is written
    std::string temporary; // its name in the folder while it has one, else empty
    int crash_slot = -1;   // the crash clean-up's note of the temporary name
    mode_t mode = 0;       // the permission bits it gets in place
};

// Opens a folder to write into ("" is the working directory); throws
// std::runtime_error naming `shown` when that cannot be done.
int open_folder(const std::string& path, const std::string& shown);

// The folder part of a path ("" for none) and the name part.
std::string folder_of(const std::string& path);
std::string name_of(const std::string& path);

// Refuses, with a message naming `shown`, a destination that exists and is
// not a regular file, or that we may not replace: another user's file in a
// sticky folder. Returns the permission bits a new file there gets: the
// earlier file's, else those of any new file (0666 less the umask).
mode_t check_destination(int folder, const std::string& name, const std::string& shown);

// Starts a file that will become `name` in `folder`; throws std::runtime_error
// when nothing can be written there.
PartialFile create_partial(int folder, const std::string& name, const std::string& shown);

// Writes all the bytes at the file's current end; throws on failure.
void write_all(PartialFile& file, const unsigned char* bytes, size_t size);

// Puts the complete file in place, atomically replacing an earlier regular
// file; throws (and leaves nothing behind) when it cannot.
void put_in_place(PartialFile& file);

// Gives the file up, leaving nothing of it behind. Never throws.
void discard(PartialFile& file);
