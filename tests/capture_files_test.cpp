// intro-capture's command line and files: bad arguments, destinations that
// are refused, full and unwritable file systems, names that reach ffmpeg, the
// music rule, and failures that leave no broken file or new folder behind.
#include "capture_support.h"

namespace {

// --- failures -----------------------------------------------------------------------------------------

// The real program refuses a wrong command line (the cases are in
// capture_options_test, in-process): a message on stderr that says what is
// wrong, nothing on stdout, exit status 2, no show started and nothing
// written. --help writes the usage, and says so when it cannot (a full
// disk): a line and status 1.
TEST(Capture, BadArgumentsAreRefusedWithStatus2)
{
    SKIP_WITHOUT_CAPTURE();
    const BadArguments cases[] = {
        {{"--frobnicate"}, "intro-capture: unknown argument \"--frobnicate\" (see intro-capture --help)\n"},
        {{"--video", "", "--frames", "x"},
         "intro-capture: --video needs a value, not an empty one (see intro-capture --help)\n"},
    };
    for (const BadArguments& bad : cases)
        expect_refused(bad);
    ScratchDir scratch;
    Child help({capture_binary(), "--help"}, scratch.path);
    EXPECT_EQ(help.wait(), 0);
    EXPECT_NE(help.out().find("--video FILE"), std::string::npos);
    EXPECT_NE(help.out().find("--fps N"), std::string::npos);
    EXPECT_EQ(help.err(), "");
    const int full = open("/dev/full", O_WRONLY | O_CLOEXEC);
    ASSERT_GE(full, 0);
    Child help_to_full({capture_binary(), "--help"}, scratch.path, {}, SOURCE_DIR, -1, full);
    close(full);
    EXPECT_EQ(help_to_full.wait(), 1);
    EXPECT_EQ(help_to_full.err(), "intro-capture: cannot write the help text: No space left on device\n");
}

struct NotRegular {
    const char* what;
    const char* option;                                     // --video or --frames
    const char* destination;                                // the name given, in the output directory
    std::function<void(const std::string& out)> make;       // puts things there beforehand
    int status;                                             // the exit status
    const char* says;                                       // part of the message, for a refusal
    std::function<void(const std::string& out)> afterwards; // checks what is there after
};

// A destination that exists and is not a regular file, a symlink, a FIFO or a
// device, is refused before anything is rendered, and stays as it was; a
// symlink where a partial file used to be made is not followed; a regular
// file is replaced and keeps its permissions.
TEST(Capture, OnlyRegularFilesAreReplacedAndNothingIsFollowed)
{
    SKIP_WITHOUT_CAPTURE();
    const std::string victim_text = "a file somebody else cares about";
    auto victim_untouched = [&](const std::string& out) {
        EXPECT_EQ(read_file(out + "/victim.txt"), victim_text);
    };
    const bool root = geteuid() == 0;
    std::vector<NotRegular> cases = {
        {"a symlink at the destination", "--video", "show.mp4",
         [](const std::string& out) { EXPECT_EQ(symlink("victim.txt", (out + "/show.mp4").c_str()), 0); }, 1,
         "is a symbolic link",
         [&](const std::string& out) {
             victim_untouched(out);
             EXPECT_EQ(symlink_target(out + "/show.mp4"), "victim.txt");
         }},
        {"a symlink where the partial video used to be", "--video", "show.mp4",
         [](const std::string& out) {
             EXPECT_EQ(symlink("victim.txt", (out + "/.show.partial.mp4").c_str()), 0);
         },
         0, nullptr,
         [&](const std::string& out) {
             victim_untouched(out);
             EXPECT_EQ(file_type(out + "/show.mp4"), "file");
             EXPECT_EQ(symlink_target(out + "/.show.partial.mp4"), "victim.txt");
         }},
        {"a FIFO at the destination", "--video", "show.mp4",
         [](const std::string& out) { EXPECT_EQ(mkfifo((out + "/show.mp4").c_str(), 0644), 0); }, 1,
         "is a FIFO", [](const std::string& out) { EXPECT_EQ(file_type(out + "/show.mp4"), "FIFO"); }},
        {"a regular file of mode 0600", "--video", "show.mp4",
         [](const std::string& out) {
             write_file(out + "/show.mp4", "an earlier video");
             chmod((out + "/show.mp4").c_str(), 0600);
         },
         0, nullptr,
         [](const std::string& out) {
             struct stat info;
             ASSERT_EQ(stat((out + "/show.mp4").c_str(), &info), 0);
             EXPECT_EQ(info.st_mode & 07777, 0600u);
             EXPECT_GT(info.st_size, 1000);
         }},
        {"a symlink under a frame's name", "--frames", "frames",
         [](const std::string& out) {
             mkdir((out + "/frames").c_str(), 0755);
             EXPECT_EQ(symlink("../victim.txt", (out + "/frames/frame_00003.png").c_str()), 0);
         },
         1, "frame_00003.png: it exists and is a symbolic link",
         [&](const std::string& out) {
             victim_untouched(out);
             EXPECT_EQ(list_dir(out + "/frames"), (std::vector<std::string>{"frame_00003.png"}));
         }},
        {"a FIFO under a frame's name", "--frames", "frames",
         [](const std::string& out) {
             mkdir((out + "/frames").c_str(), 0755);
             EXPECT_EQ(mkfifo((out + "/frames/frame_00005.png").c_str(), 0644), 0);
         },
         1, "frame_00005.png: it exists and is a FIFO",
         [](const std::string& out) { EXPECT_EQ(file_type(out + "/frames/frame_00005.png"), "FIFO"); }},
    };
    if (root) // a device of our own, the null device's numbers, where replacing it would harm nothing
        cases.push_back({"a device at the destination", "--video", "show.mp4",
                         [](const std::string& out) {
                             EXPECT_EQ(mknod((out + "/show.mp4").c_str(), S_IFCHR | 0666, makedev(1, 3)), 0);
                         },
                         1, "is a device",
                         [](const std::string& out) { EXPECT_EQ(file_type(out + "/show.mp4"), "device"); }});
    else
        std::printf("not root: the device case is left out\n");
    for (const NotRegular& c : cases) {
        SCOPED_TRACE(c.what);
        ScratchDir scratch;
        const std::string out = scratch.path + "/out";
        mkdir(out.c_str(), 0755);
        write_file(out + "/victim.txt", victim_text);
        c.make(out);
        Child run({capture_binary(), c.option, out + "/" + c.destination, "--to", "0.2"}, scratch.path);
        EXPECT_EQ(run.wait(std::chrono::seconds(120)), c.status) << run.err();
        if (c.says) {
            EXPECT_NE(run.err().find(c.says), std::string::npos) << run.err();
            EXPECT_TRUE(every_line_names_the_capture(run.err())) << run.err();
            EXPECT_EQ(run.out(), "") << "refused after the show was started";
        }
        c.afterwards(out);
    }
}

// Two captures to one destination at once: each writes a file of its own and
// puts it in place whole, so the destination ends up as one of the two
// videos, complete, and nothing else is left.
TEST(Capture, ConcurrentCapturesToOneDestinationLeaveOneWholeVideo)
{
    SKIP_WITHOUT_CAPTURE();
    ScratchDir first_logs, second_logs, out;
    const std::string video = out.path + "/show.mp4";
    Child first({capture_binary(), "--video", video, "--to", "3"}, first_logs.path);
    ASSERT_TRUE(wait_until([&] { return encoder_output(encoder_of(first.pid)) > 0; })) << first.err();
    Child second({capture_binary(), "--video", video, "--to", "1", "--seed", "2"}, second_logs.path);
    EXPECT_EQ(second.wait(), 0) << second.err();
    EXPECT_EQ(first.wait(), 0) << first.err();
    EXPECT_EQ(list_dir(out.path), (std::vector<std::string>{"show.mp4"}));
    const std::string frames = video_frames(video, out);
    EXPECT_TRUE(frames == "76" || frames == "26") << "frames: \"" << frames << "\"";
    EXPECT_EQ(probe(video, "-select_streams a:0 -show_entries stream=codec_name", out)["codec_name"], "aac");
}

// A file system of a given size at a directory while the object lives
// (root only; `mounted` says whether it worked).
class SmallFileSystem {
  public:
    std::string path;
    bool mounted = false;
    SmallFileSystem(const std::string& at, const std::string& options) : path(at)
    {
        mkdir(path.c_str(), 0755);
        mounted = geteuid() == 0 && mount("tmpfs", path.c_str(), "tmpfs", 0, options.c_str()) == 0;
    }
    ~SmallFileSystem()
    {
        if (mounted)
            umount2(path.c_str(), MNT_DETACH);
    }
};

struct FullCase {
    const char* what;
    std::vector<std::string> arguments; // "@" stands for the small file system
};

// A file system that fills up: the capture stops with status 1 and says why,
// every frame under a frame's name is whole, and an earlier video is left as
// it was with nothing beside it.
TEST(Capture, FullFileSystemLeavesNothingBroken)
{
    SKIP_WITHOUT_CAPTURE();
    if (geteuid() != 0)
        GTEST_SKIP() << "needs root to mount a small tmpfs";
    // Frames from 12 s on are about 1 MB each as PNG; the video grows by
    // about 1 MB a second there.
    const FullCase cases[] = {
        {"frames", {"--frames", "@", "--from", "12", "--to", "12.2"}},
        {"video", {"--video", "@/show.mp4", "--from", "12", "--to", "14"}},
    };
    for (const FullCase& c : cases) {
        SCOPED_TRACE(c.what);
        ScratchDir scratch;
        SmallFileSystem small(scratch.path + "/small", "size=2500k");
        ASSERT_TRUE(small.mounted) << "cannot mount a tmpfs: " << std::strerror(errno);
        const bool video = c.arguments[0] == "--video";
        if (video)
            write_file(small.path + "/show.mp4", "an earlier video");
        std::vector<std::string> command = {capture_binary()};
        for (const std::string& argument : c.arguments)
            command.push_back(argument[0] == '@' ? small.path + argument.substr(1) : argument);
        Child run(command, scratch.path);
        EXPECT_EQ(run.wait(), 1) << run.err();
        EXPECT_NE(run.err().find("No space left on device"), std::string::npos) << run.err();
        const std::vector<std::string> left = list_dir(small.path);
        if (video) {
            EXPECT_EQ(left, (std::vector<std::string>{"show.mp4"}));
            EXPECT_EQ(read_file(small.path + "/show.mp4"), "an earlier video");
            continue;
        }
        EXPECT_GE(left.size(), 1u);
        EXPECT_LT(left.size(), 6u) << "the file system did not fill up";
        for (const std::string& name : left) {
            EXPECT_EQ(name.rfind("frame_00", 0), 0u) << name;
            EXPECT_TRUE(whole_png(small.path + "/" + name)) << name;
        }
    }
}

// A folder that cannot be written into is found before anything is rendered,
// even when the first frame to write lies late in the show.
TEST(Capture, UnwritableFoldersAreFoundBeforeRendering)
{
    SKIP_WITHOUT_CAPTURE();
    for (const char* option : {"--frames", "--video"}) {
        SCOPED_TRACE(option);
        ScratchDir scratch;
        // Root writes anywhere a mode allows nothing: a read-only file system then.
        SmallFileSystem read_only(scratch.path + "/locked", "size=64k,mode=0555");
        if (read_only.mounted)
            mount("tmpfs", read_only.path.c_str(), "tmpfs", MS_REMOUNT | MS_RDONLY, nullptr);
        else
            chmod(read_only.path.c_str(), 0555);
        const std::string target = read_only.path + (option == std::string("--video") ? "/show.mp4" : "");
        Child run({capture_binary(), option, target, "--from", "50"}, scratch.path);
        EXPECT_EQ(run.wait(), 1) << run.err();
        EXPECT_NE(run.err().find(read_only.mounted ? "Read-only file system" : "Permission denied"),
                  std::string::npos)
            << run.err();
        EXPECT_EQ(run.err().find("rendering with"), std::string::npos) << "found only after rendering began";
        EXPECT_TRUE(every_line_names_the_capture(run.err())) << run.err();
        EXPECT_EQ(list_dir(read_only.path), std::vector<std::string>{});
    }
}

struct StickyCase {
    const char* what;
    const char* option;   // --video or --frames, into the sticky folder
    const char* existing; // the file there before, in the sticky folder
    bool roots_file;      // it belongs to root, not to the capture's user
    bool users_folder;    // the sticky folder belongs to the capture's user
    int status;
};

// In a sticky folder (as /tmp) only a file's owner, the folder's owner or
// root may replace a file. A capture run as another user that could not put
// its file in place is refused before anything is rendered, the file left as
// it was; where the rule allows the replacement, the capture makes it.
TEST(Capture, StickyFoldersAreJudgedBeforeRendering)
{
    SKIP_WITHOUT_CAPTURE();
    if (geteuid() != 0)
        GTEST_SKIP() << "needs root, to make files of two users and run the capture as the second";
    const uid_t user = 65534; // nobody
    const StickyCase cases[] = {
        {"root's video", "--video", "show.mp4", true, false, 1},
        {"root's frame", "--frames", "frame_00003.png", true, false, 1},
        {"the user's own video", "--video", "show.mp4", false, false, 0},
        {"root's video in the user's folder", "--video", "show.mp4", true, true, 0},
    };
    for (const StickyCase& c : cases) {
        SCOPED_TRACE(c.what);
        ScratchDir scratch;
        chmod(scratch.path.c_str(), 0755);
        const std::string sticky = scratch.path + "/sticky";
        ASSERT_EQ(mkdir(sticky.c_str(), 0755), 0);
        chmod(sticky.c_str(), 01777);
        if (c.users_folder) {
            ASSERT_EQ(chown(sticky.c_str(), user, user), 0);
        }
        const std::string earlier = sticky + "/" + c.existing;
        write_file(earlier, "an earlier file");
        chmod(earlier.c_str(), 0644);
        if (!c.roots_file) {
            ASSERT_EQ(chown(earlier.c_str(), user, user), 0);
        }
        const std::string target = c.option == std::string("--video") ? earlier : sticky;
        Child run({"/usr/bin/setpriv", "--reuid=" + std::to_string(user), "--regid=" + std::to_string(user),
                   "--clear-groups", capture_binary(), c.option, target, "--to", "0.2"},
                  scratch.path);
        EXPECT_EQ(run.wait(), c.status) << run.err();
        if (c.status != 0) {
            EXPECT_NE(run.err().find("cannot replace " + earlier + ": it belongs to another user"),
                      std::string::npos)
                << run.err();
            EXPECT_EQ(run.err().find("rendering with"), std::string::npos)
                << "found only after rendering began";
            EXPECT_EQ(run.out(), "");
            EXPECT_EQ(read_file(earlier), "an earlier file");
            EXPECT_EQ(list_dir(sticky), std::vector<std::string>{c.existing});
        } else {
            struct stat info;
            ASSERT_EQ(stat(earlier.c_str(), &info), 0);
            EXPECT_EQ(info.st_uid, user);
            EXPECT_GT(info.st_size, 1000);
        }
    }
}

// --video and --frames that name one path, however spelt, are a bad command
// line, found before anything is rendered; the folder made for the frames
// goes again.
TEST(Capture, OnePathForVideoAndFramesIsRefused)
{
    SKIP_WITHOUT_CAPTURE();
    const std::pair<const char*, const char*> cases[] = {{"same", "same"}, {"out", "./out/"}};
    const std::string music = read_file(std::string(SOURCE_DIR) + "/" + music_file);
    for (const auto& [video, frames] : cases) {
        SCOPED_TRACE(std::string(video) + " and " + frames);
        ScratchDir logs, work;
        make_work_dir(work.path, &music);
        Child run({capture_binary(), "--video", video, "--frames", frames, "--to", "0.2"}, logs.path, {},
                  work.path);
        EXPECT_EQ(run.wait(), 2) << run.err();
        EXPECT_NE(run.err().find("name the same path (see intro-capture --help)"), std::string::npos)
            << run.err();
        EXPECT_EQ(run.out(), "") << "refused after the show was started";
        EXPECT_EQ(list_dir(work.path), std::vector<std::string>{"data"});
    }
}

// A file-size limit (ulimit -f) stops the capture as a full disk does:
// status 1, a line that says why, every frame under its name whole, and an
// earlier video as it was with nothing beside it.
TEST(Capture, FileSizeLimitIsFailedLikeAFullDisk)
{
    SKIP_WITHOUT_CAPTURE();
    if (!exists("/usr/bin/prlimit"))
        GTEST_SKIP() << "no prlimit (util-linux) to set the limit with";
    // Frames from 12 s on are about 1 MB each as PNG; the video grows by
    // about 1 MB a second there.
    const FullCase cases[] = {
        {"frames", {"--frames", "@", "--from", "12", "--to", "12.2"}},
        {"video", {"--video", "@/show.mp4", "--from", "12", "--to", "14"}},
    };
    for (const FullCase& c : cases) {
        SCOPED_TRACE(c.what);
        ScratchDir scratch, out;
        const bool video = c.arguments[0] == "--video";
        if (video)
            write_file(out.path + "/show.mp4", "an earlier video");
        // Less than a frame's PNG file, and than the video's first seconds.
        std::vector<std::string> command = {"/usr/bin/prlimit", "--fsize=500000", capture_binary()};
        for (const std::string& argument : c.arguments)
            command.push_back(argument[0] == '@' ? out.path + argument.substr(1) : argument);
        Child run(command, scratch.path);
        EXPECT_EQ(run.wait(), 1) << run.err();
        EXPECT_NE(run.err().find("File too large"), std::string::npos) << run.err();
        const std::vector<std::string> left = list_dir(out.path);
        if (video) {
            EXPECT_EQ(left, (std::vector<std::string>{"show.mp4"}));
            EXPECT_EQ(read_file(out.path + "/show.mp4"), "an earlier video");
            continue;
        }
        EXPECT_TRUE(every_line_names_the_capture(run.err())) << run.err();
        for (const std::string& name : left) {
            EXPECT_EQ(name.rfind("frame_00", 0), 0u) << name;
            EXPECT_TRUE(whole_png(out.path + "/" + name)) << name;
        }
    }
}

struct NameCase {
    const char* what;
    const char* folder;      // a folder to make in the working directory first, or null
    const char* destination; // --video, relative to the working directory
    int status;
    const char* container; // for a video made: ffprobe's format name
};

// File names reach ffmpeg as no option and no protocol: a folder named -d, a
// name that looks like ffmpeg's pipe: or file: protocol, all give a file in
// the working directory (and only the start line on standard output), or a
// clear failure when the folder does not exist.
TEST(Capture, NamesAreNeverReadAsOptionsOrProtocols)
{
    SKIP_WITHOUT_CAPTURE();
    const NameCase cases[] = {
        {"a folder named -d", "-d", "-d/x.mp4", 0, "mov,mp4,m4a,3gp,3g2,mj2"},
        {"a folder named pipe:1", "pipe:1", "pipe:1/x.mkv", 0, "matroska,webm"},
        {"a file named pipe:1", nullptr, "pipe:1", 0, "mov,mp4,m4a,3gp,3g2,mj2"},
        {"a file named file:x.mov", nullptr, "file:x.mov", 0, "mov,mp4,m4a,3gp,3g2,mj2"},
        {"pipe:1 as a folder that does not exist", nullptr, "pipe:1/x.mkv", 1, nullptr},
    };
    const std::string music = read_file(std::string(SOURCE_DIR) + "/" + music_file);
    for (const NameCase& c : cases) {
        SCOPED_TRACE(c.what);
        ScratchDir logs, work;
        make_work_dir(work.path, &music);
        if (c.folder)
            mkdir((work.path + "/" + c.folder).c_str(), 0755);
        Child run({capture_binary(), "--video", c.destination, "--to", "0.4"}, logs.path, {}, work.path);
        EXPECT_EQ(run.wait(), c.status) << run.err();
        if (c.status != 0) {
            EXPECT_NE(run.err().find("No such file or directory"), std::string::npos) << run.err();
            EXPECT_EQ(run.out(), "");
            EXPECT_EQ(list_dir(work.path), std::vector<std::string>{"data"});
            continue;
        }
        EXPECT_EQ(run.out(), start_line) << "the video went to standard output";
        const std::string video = work.path + "/" + c.destination;
        EXPECT_EQ(probe(video, "-show_entries format=format_name", logs)["format_name"], c.container);
        EXPECT_EQ(video_frames(video, logs), "11");
        EXPECT_EQ(list_dir(work.path).size(), 2u) << "more than data/ and the video";
    }
}

struct MusicCase {
    const char* what;
    std::function<std::string(const std::string& track)> music; // the file from the real track
    bool present;
    const char* says;                  // the reason the line gives
    const NotAFile* instead = nullptr; // in the music's place, refused at once
};

// A file made by ffmpeg from its own test sources, read back whole; "" when
// ffmpeg could not make it.
std::string made_by_ffmpeg(const std::string& arguments, const std::string& name)
{
    const ScratchDir scratch;
    const std::string file = scratch.path + "/" + name;
    if (std::system(("ffmpeg -v error -nostdin " + arguments + " '" + file + "'").c_str()) != 0)
        return "";
    return read_file(file);
}

// The one rule for the music: a video is made with its music or not at all.
// Missing, not decoding or without sound, it stops the capture with status 1
// and one message that gives the reason, before anything is rendered; frames
// alone do not need it.
TEST(Capture, MusicThatIsMissingOrDoesNotDecodeStopsTheVideoBeforeRendering)
{
    SKIP_WITHOUT_CAPTURE();
    const NotAFile fifo = NotAFile::fifo, directory = NotAFile::directory, device = NotAFile::device;
    const MusicCase cases[] = {
        {"missing", [](const std::string&) { return std::string(); }, false, "cannot read the music"},
        {"not music", [](const std::string&) { return std::string("not music at all"); }, true,
         "does not decode"},
        {"damaged in the middle",
         [](std::string track) {
             for (size_t i = 200000; i < 200400; ++i)
                 track[i] = static_cast<char>(track[i] ^ 0x5a);
             return track;
         },
         true, "does not decode"},
        {"a picture",
         [](const std::string&) { return read_file(std::string(SOURCE_DIR) + "/" + picture_file); }, true,
         "has no audio stream"},
        {"a video without sound",
         [](const std::string&) {
             return made_by_ffmpeg("-f lavfi -i testsrc=size=64x48:rate=5 -t 1 -c:v libtheora", "silent.ogg");
         },
         true, "has no audio stream"},
        {"a FIFO", nullptr, false, not_a_file_words(fifo), &fifo},
        {"a directory", nullptr, false, not_a_file_words(directory), &directory},
        {"a device", nullptr, false, not_a_file_words(device), &device},
    };
    const std::string track = read_file(std::string(SOURCE_DIR) + "/" + music_file);
    ASSERT_GT(track.size(), 200400u);
    for (const MusicCase& c : cases) {
        SCOPED_TRACE(c.what);
        ScratchDir logs, work;
        const std::string music = c.music ? c.music(track) : "";
        if (c.present) {
            ASSERT_FALSE(music.empty()) << "no file to stand for the music";
        }
        make_work_dir(work.path, c.present ? &music : nullptr);
        if (c.instead)
            make_not_a_file(work.path + "/" + music_file, *c.instead);
        write_file(work.path + "/show.mp4", "an earlier video");
        Child run({capture_binary(), "--video", "show.mp4", "--to", "0.2"}, logs.path, {}, work.path);
        EXPECT_EQ(run.wait(std::chrono::seconds(60)), 1) << run.err();
        EXPECT_EQ(line_count(run.err()), 1) << run.err();
        EXPECT_NE(run.err().find("intro-capture: "), std::string::npos) << run.err();
        EXPECT_NE(run.err().find(music_file), std::string::npos) << run.err();
        EXPECT_NE(run.err().find(c.says), std::string::npos) << run.err();
        EXPECT_EQ(run.out(), "") << "the show was started";
        EXPECT_EQ(read_file(work.path + "/show.mp4"), "an earlier video");
        EXPECT_EQ(list_dir(work.path), (std::vector<std::string>{"data", "show.mp4"}));
    }
    ScratchDir logs, work;
    make_work_dir(work.path, nullptr);
    Child frames({capture_binary(), "--frames", "out", "--from", "0.2", "--to", "0.2"}, logs.path, {},
                 work.path);
    EXPECT_EQ(frames.wait(), 0) << frames.err();
    EXPECT_TRUE(every_line_names_the_capture(frames.err())) << frames.err();
    EXPECT_TRUE(whole_png(work.path + "/out/" + frame_file(5)));
}

struct LimitCase {
    const char* limit; // for prlimit
    const char* size;
    const char* supersample;
    int exit_code;
    const char* says;
};

// Under a limit that the renderer, left to itself, cannot live with (it
// hung under a process limit, and aborted, crashed or hung under an
// address-space limit), the capture draws with fewer renderer threads and
// one warning that names the limit, or ends before rendering with a line
// that says what the renderer needs at that size and status 1. The renderer
// is asked for 15 threads, so that the verdict does not depend on this
// machine's cores.
TEST(Capture, LimitsTheRendererCannotLiveWithAreSaidNotCrashedOn)
{
    SKIP_WITHOUT_CAPTURE();
    const LimitCase cases[] = {
        // Six processes: the main thread, the renderer's own besides its
        // drawing threads, the one that writes the frames, one to spare:
        // too few for a drawing thread (at two, the writer's thread may not
        // fit either, which is said: "cannot start the thread that writes
        // frames").
        {"--nproc=6", "1024x768", "1", 0,
         "the process limit (ulimit -u 6) leaves room for 0 of the renderer's"},
        {"--nproc=16", "1024x768", "1", 0, "the process limit (ulimit -u 16) leaves room for "},
        {"--as=262144000", "1024x768", "1", 1,
         "of 250 MiB is below the 352 MiB the renderer needs at 1024x768"},
        {"--as=314572800", "1920x1080", "2", 1,
         "of 300 MiB is below the 474 MiB the renderer needs at 3840x2160"},
        {"--as=524288000", "1024x768", "1", 0,
         "the address-space limit (ulimit -v) of 500 MiB leaves room for 6"},
        {"--as=1363148800", "1024x768", "1", 0, ""},
        {"--as=2147483648", "1920x1080", "2", 0, ""},
    };
    for (const LimitCase& c : cases) {
        SCOPED_TRACE(std::string(c.limit) + " at " + c.size + " x" + c.supersample);
        if (std::string(c.limit).rfind("--as", 0) == 0 && address_sanitized()) {
            std::printf("not tried under AddressSanitizer, which takes terabytes of address space: %s\n",
                        c.limit);
            continue;
        }
        ScratchDir scratch;
        chmod(scratch.path.c_str(), 0777); // for the user the capture may run as
        const std::string frames = scratch.path + "/frames";
        const std::vector<std::string> command =
            under_limits({c.limit}, {capture_binary(), "--frames", frames, "--from", "0.16", "--to", "0.2",
                                     "--size", c.size, "--supersample", c.supersample});
        if (command.empty()) {
            std::printf("not tried: it needs prlimit, and a process limit root, setpriv and a build open "
                        "to other users: %s\n",
                        c.limit);
            continue;
        }
        // A home of its own, where the renderer can keep its shader cache.
        Child run(command, scratch.path, {{"LP_NUM_THREADS", "15"}, {"HOME", scratch.path}});
        EXPECT_EQ(run.wait(std::chrono::seconds(120)), c.exit_code) << run.err();
        const std::string err = run.err();
        EXPECT_TRUE(every_line_names_the_capture(err)) << err;
        EXPECT_NE(err.find(c.says), std::string::npos) << err;
        if (c.exit_code == 0) {
            EXPECT_EQ(list_dir(frames), (std::vector<std::string>{frame_file(4), frame_file(5)}));
            EXPECT_TRUE(whole_png(frames + "/" + frame_file(5)));
        } else {
            EXPECT_FALSE(exists(frames)) << "a folder was left";
            EXPECT_EQ(run.out(), "") << "the show was started";
        }
    }
}

struct BadDestination {
    const char* name;
    std::vector<std::string> arguments; // "@" stands for the scratch directory
    std::map<std::string, std::string> env;
    const char* says;
};

// Every way the output cannot be made ends with one clear message, a status
// that is not 0, the earlier video untouched and no partial file left over.
TEST(Capture, FailuresLeaveNoBrokenFile)
{
    SKIP_WITHOUT_CAPTURE();
    const BadDestination cases[] = {
        {"no ffmpeg on PATH", {"--video", "@/show.mp4"}, {{"PATH", "/nonexistent"}}, "cannot run ffmpeg"},
        {"directory that does not exist", {"--video", "@/missing/show.mp4"}, {}, "No such file or directory"},
        {"a file where the directory should be", {"--video", "@/stdout/show.mp4"}, {}, "Not a directory"},
        {"the destination is a directory", {"--video", "@"}, {}, "is a directory"},
        {"the destination names a directory", {"--video", "@/"}, {}, "is a directory"},
        {"frames under a file", {"--frames", "@/stdout/frames"}, {}, "cannot make the frames directory"},
    };
    for (const BadDestination& bad : cases) {
        ScratchDir scratch;
        write_file(scratch.path + "/show.mp4", "an earlier video");
        std::vector<std::string> arguments;
        for (const std::string& argument : bad.arguments)
            arguments.push_back(argument[0] == '@' ? scratch.path + argument.substr(1) : argument);
        arguments.insert(arguments.end(), {"--to", "0.2"});
        std::string err;
        EXPECT_EQ(capture(arguments, scratch, &err, bad.env), 1) << bad.name;
        EXPECT_NE(err.find(bad.says), std::string::npos) << bad.name << ": " << err;
        EXPECT_EQ(read_file(scratch.path + "/show.mp4"), "an earlier video") << bad.name;
        EXPECT_EQ(list_dir(scratch.path), (std::vector<std::string>{"show.mp4", "stderr", "stdout"}))
            << bad.name;
    }
}

// A start-up check that fails after the frames folder was made (here the
// picture, which is loaded last) takes the folder away again; a folder that
// was there before stays.
TEST(Capture, AFailedStartLeavesNoNewFolder)
{
    SKIP_WITHOUT_CAPTURE();
    const NotAFile fifo = NotAFile::fifo, device = NotAFile::device;
    struct Case {
        bool was_there;
        const NotAFile* instead; // in the picture's place, refused at once; null: none
    };
    for (const Case c :
         {Case{false, nullptr}, Case{true, nullptr}, Case{false, &fifo}, Case{true, &device}}) {
        const bool was_there = c.was_there;
        SCOPED_TRACE(std::string(was_there ? "an existing folder" : "a new folder") +
                     (c.instead ? std::string(", picture: ") + not_a_file_words(*c.instead) : ""));
        ScratchDir logs, work;
        mkdir((work.path + "/data").c_str(), 0755); // no picture in it
        if (c.instead)
            make_not_a_file(work.path + "/" + picture_file, *c.instead);
        if (was_there)
            mkdir((work.path + "/out").c_str(), 0755);
        Child run({capture_binary(), "--frames", "out", "--to", "0.2"}, logs.path, {}, work.path);
        EXPECT_EQ(run.wait(std::chrono::seconds(60)), 1) << run.err();
        EXPECT_NE(run.err().find(picture_file), std::string::npos) << run.err();
        if (c.instead) {
            EXPECT_NE(run.err().find(not_a_file_words(*c.instead)), std::string::npos) << run.err();
        }
        EXPECT_EQ(list_dir(work.path),
                  was_there ? (std::vector<std::string>{"data", "out"}) : (std::vector<std::string>{"data"}));
    }
}

} // namespace
