// The outputs' paths at start-up: a frames folder made by this run, and one path named for both outputs.
#include "capture/output_paths.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "capture/partial_file.h"

// Removes the directory if this run made it and it is empty (rmdir refuses
// one that holds anything).
MadeFolder::~MadeFolder()
{
    if (made)
        rmdir(path.c_str());
}

// Refuses a video that would be put in place onto the frames folder itself.
void refuse_one_path_for_both(const VideoEncoder& encoder, int frames_folder, const CaptureOptions& options)
{
    struct stat frames, video;
    if (fstat(frames_folder, &frames) == 0 &&
        fstatat(encoder.folder, name_of(options.video).c_str(), &video, AT_SYMLINK_NOFOLLOW) == 0 &&
        video.st_dev == frames.st_dev && video.st_ino == frames.st_ino)
        throw BadArgument("--video " + options.video + " and --frames " + options.frames +
                          " name the same path");
}
