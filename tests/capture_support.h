#pragma once

// Helpers for the tests that run intro-capture itself: where it is, running
// it, reading back what it wrote, and stand-ins for its encoder.
#include <SDL.h>
#include <SDL_image.h>
#include <gtest/gtest.h>

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "frame_compare.h"
#include "gl_display.h"
#include "gl_errors.h"
#include "real_program.h"
#include "intro/intro.h"
#include "common/show_facts.h"
#include "common/init_gl.h"
#include "particles/particle_random.h"

inline const int width = frame_width;
inline const int height = frame_height;
inline const std::string start_line = std::string(start_text) + "\n";

// The capture program sits beside the live one in the build directory.
inline std::string capture_binary()
{
    const std::string intro = INTRO_BINARY;
    return intro.substr(0, intro.rfind('/') + 1) + "intro-capture";
}

inline bool exists(const std::string& path)
{
    struct stat info;
    return stat(path.c_str(), &info) == 0;
}

inline long file_size(const std::string& path)
{
    struct stat info;
    return stat(path.c_str(), &info) == 0 ? static_cast<long>(info.st_size) : -1;
}

// The names in a directory, "." and ".." left out, sorted.
inline std::vector<std::string> list_dir(const std::string& dir)
{
    std::vector<std::string> names;
    if (DIR* listing = opendir(dir.c_str())) {
        while (dirent* entry = readdir(listing))
            if (std::strcmp(entry->d_name, ".") != 0 && std::strcmp(entry->d_name, ".."))
                names.push_back(entry->d_name);
        closedir(listing);
    }
    std::sort(names.begin(), names.end());
    return names;
}

// Runs intro-capture with these arguments to the end; returns its exit code.
inline int capture(const std::vector<std::string>& arguments, const ScratchDir& scratch,
                   std::string* err = nullptr, const std::map<std::string, std::string>& env = {})
{
    std::vector<std::string> command = {capture_binary()};
    command.insert(command.end(), arguments.begin(), arguments.end());
    Child run(command, scratch.path, env);
    const int code = run.wait();
    if (err)
        *err = run.err();
    return code;
}

// Pixels, of all, whose channels differ by more than max_step.
inline long pixels_apart(const Image& a, const Image& b, int max_step)
{
    long apart = 0;
    for (size_t i = 0; i + 2 < a.rgb.size(); i += 3)
        for (int c = 0; c < 3; ++c)
            if (std::abs(a.rgb[i + c] - b.rgb[i + c]) > max_step) {
                ++apart;
                break;
            }
    return apart;
}

inline std::string golden_path(int n)
{
    return std::string(SOURCE_DIR) + "/tests/golden/" + frame_file(n);
}

// The frame numbers of the reference frames in tests/golden/ (every
// frame_NNNNN.png there, as tools/data/make_golden.sh writes them), in order.
inline std::vector<int> golden_frames()
{
    std::vector<int> frames;
    const std::string folder = std::string(SOURCE_DIR) + "/tests/golden";
    if (DIR* dir = opendir(folder.c_str())) {
        while (const dirent* entry = readdir(dir)) {
            const std::string name = entry->d_name;
            int n = -1;
            if (name.size() == frame_file(0).size() && std::sscanf(name.c_str(), "frame_%5d.png", &n) == 1 &&
                n >= 0 && name == frame_file(n))
                frames.push_back(n);
        }
        closedir(dir);
    }
    std::sort(frames.begin(), frames.end());
    return frames;
}

#define SKIP_WITHOUT_CAPTURE()                                                                               \
    if (!exists(capture_binary()))                                                                           \
    GTEST_SKIP() << "intro-capture was not built (no EGL)"

// The probe's "key=value" lines for one stream or the format.
inline std::map<std::string, std::string> probe(const std::string& file, const std::string& what,
                                                const ScratchDir& scratch)
{
    const std::string out = scratch.path + "/probe";
    const std::string command =
        "ffprobe -v error " + what + " -of default=noprint_wrappers=1 '" + file + "' > '" + out + "'";
    std::map<std::string, std::string> values;
    if (std::system(command.c_str()) != 0)
        return values;
    std::istringstream lines(read_file(out));
    for (std::string line; std::getline(lines, line);)
        if (line.find('=') != std::string::npos)
            values[line.substr(0, line.find('='))] = line.substr(line.find('=') + 1);
    return values;
}

inline std::string symlink_target(const std::string& path)
{
    char target[4096];
    const ssize_t size = readlink(path.c_str(), target, sizeof target);
    return size < 0 ? "" : std::string(target, static_cast<size_t>(size));
}

// The processes whose parent is `parent`.
inline std::vector<pid_t> children_of(pid_t parent)
{
    std::vector<pid_t> children;
    for (const std::string& name : list_dir("/proc")) {
        if (name.find_first_not_of("0123456789") != std::string::npos)
            continue;
        const std::string stat = read_file("/proc/" + name + "/stat");
        const size_t comm_end = stat.rfind(')');
        char state = 0;
        int ppid = 0;
        if (comm_end != std::string::npos &&
            std::sscanf(stat.c_str() + comm_end + 1, " %c %d", &state, &ppid) == 2 && ppid == parent)
            children.push_back(std::atoi(name.c_str()));
    }
    return children;
}

// The capture's video encoder (ffmpeg, or what stands in for it): its child
// that reads frames from a pipe and holds the video as descriptor 3. -1
// while there is none.
inline pid_t encoder_of(pid_t capture)
{
    for (pid_t child : children_of(capture)) {
        const std::string fds = "/proc/" + std::to_string(child) + "/fd/";
        if (symlink_target(fds + "0").rfind("pipe:", 0) == 0 && exists(fds + "3"))
            return child;
    }
    return -1;
}

// How much of the video the encoder has written so far.
inline long encoder_output(pid_t encoder)
{
    return file_size("/proc/" + std::to_string(encoder) + "/fd/3");
}

// The bytes the encoder has read so far (rchar of /proc/PID/io), most of
// them the frames through its standard input; -1 once it is gone.
inline long long encoder_input(pid_t encoder)
{
    std::istringstream io(read_file("/proc/" + std::to_string(encoder) + "/io"));
    std::string key;
    long long value = -1;
    while (io >> key >> value)
        if (key == "rchar:")
            return value;
    return -1;
}

// Whether the pipe the encoder reads the frames from (its standard input)
// is full, so that the capture can hand over nothing more until the encoder
// reads: the bytes queued in it, counted through a descriptor of our own
// that reads nothing, fill its capacity.
inline bool encoder_pipe_full(pid_t encoder)
{
    const int pipe = open(("/proc/" + std::to_string(encoder) + "/fd/0").c_str(), O_RDONLY | O_NONBLOCK);
    if (pipe < 0)
        return false;
    int queued = 0;
    const int capacity = fcntl(pipe, F_GETPIPE_SZ);
    const bool full = capacity > 0 && ioctl(pipe, FIONREAD, &queued) == 0 && queued >= capacity;
    close(pipe);
    return full;
}

// Whether a process has ended (a zombie has ended too).
inline bool ended(pid_t pid)
{
    const std::string stat = read_file("/proc/" + std::to_string(pid) + "/stat");
    const size_t comm_end = stat.rfind(')');
    return comm_end == std::string::npos || stat.compare(comm_end, 4, ") Z ") == 0;
}

// Every line of a program's errors starts with the capture's name.
inline bool every_line_names_the_capture(const std::string& err)
{
    std::istringstream lines(err);
    for (std::string line; std::getline(lines, line);)
        if (line.rfind("intro-capture: ", 0) != 0)
            return false;
    return true;
}

// Whether a file is a whole PNG file: it ends with the end chunk.
inline bool whole_png(const std::string& path)
{
    const std::string bytes = read_file(path);
    const std::string end_chunk("\0\0\0\0IEND\xae\x42\x60\x82", 12);
    return bytes.size() > 8 + end_chunk.size() && bytes.rfind("\x89PNG", 0) == 0 &&
           bytes.compare(bytes.size() - end_chunk.size(), end_chunk.size(), end_chunk) == 0;
}

inline std::string file_type(const std::string& path)
{
    struct stat info;
    if (lstat(path.c_str(), &info) != 0)
        return "nothing";
    if (S_ISLNK(info.st_mode))
        return "symlink";
    if (S_ISFIFO(info.st_mode))
        return "FIFO";
    if (S_ISCHR(info.st_mode))
        return "device";
    if (S_ISDIR(info.st_mode))
        return "directory";
    return "file";
}

// The number of frames of a video's picture, as ffprobe counts them; "" when
// it has no readable picture.
inline std::string video_frames(const std::string& video, const ScratchDir& scratch)
{
    return probe(video, "-select_streams v:0 -count_frames -show_entries stream=nb_read_frames",
                 scratch)["nb_read_frames"];
}

// A working directory with data/ holding the picture and the given music
// file (none when `music` is null), for runs that use relative names.
inline void make_work_dir(const std::string& dir, const std::string* music)
{
    mkdir((dir + "/data").c_str(), 0755);
    EXPECT_EQ(
        symlink((std::string(SOURCE_DIR) + "/" + picture_file).c_str(), (dir + "/" + picture_file).c_str()),
        0);
    if (music)
        write_file(dir + "/" + music_file, *music);
}

// Where the capture finds its helper `tool` (ffmpeg or ffprobe): a stand-in
// that runs the real one, except in the calls whose arguments match the
// shell pattern `when`, where it runs the shell commands `instead`, with the
// real one as "$REAL". Stand-ins made in one folder work together.
inline std::string stand_in_tool(const std::string& dir, const std::string& tool, const std::string& when,
                                 const std::string& instead)
{
    std::string real;
    std::istringstream path(std::getenv("PATH"));
    for (std::string folder; real.empty() && std::getline(path, folder, ':');)
        if (folder != dir + "/bin" && access((folder + "/" + tool).c_str(), X_OK) == 0)
            real = folder + "/" + tool;
    EXPECT_FALSE(real.empty()) << "no " << tool << " on PATH";
    mkdir((dir + "/bin").c_str(), 0755);
    write_file(dir + "/bin/" + tool, "#!/bin/sh\nREAL='" + real + "'\ncase \"$*\" in " + when + ") " +
                                         instead + ";; esac\nexec \"$REAL\" \"$@\"\n");
    chmod((dir + "/bin/" + tool).c_str(), 0755);
    return dir + "/bin:" + std::getenv("PATH");
}

// Where the capture finds ffmpeg: a stand-in that runs the real one for
// everything but the video, and for the video the shell commands `instead`,
// with the real one as "$REAL".
inline std::string stand_in_ffmpeg(const std::string& dir, const std::string& instead)
{
    return stand_in_tool(dir, "ffmpeg", "*libx264*", instead);
}

// A stand-in for the video that stalls, either taking no frames at all or,
// having made the video, never ending.
inline std::string stalling_ffmpeg(const std::string& dir, bool after_encoding)
{
    return stand_in_ffmpeg(dir,
                           std::string(after_encoding ? "\"$REAL\" \"$@\" || exit; " : "") + "exec sleep 60");
}

// Shell commands that run the real encoder with every argument `from` made
// `to`, on all the frames the capture hands over: they are taken first, so
// that an encoder told to stop early (newer ffmpeg stops reading then) still
// lets the capture finish and end it as usual.
#define SWAP_ARGUMENT(from, to)                                                                              \
    "for a; do shift; [ \"$a\" = '" from "' ] && a='" to "'; set -- \"$@\" \"$a\"; done; "                   \
    "frames=$(mktemp); cat >\"$frames\"; \"$REAL\" \"$@\" <\"$frames\"; status=$?; rm -f \"$frames\"; "      \
    "exit $status"

// A command line the capture must refuse, and part of what it says.
struct BadArguments {
    std::vector<std::string> arguments;
    const char* says;
};

// Runs the capture with a bad command line in a scratch folder of its own, so
// that nothing lands in the tree if it runs after all: status 2, a message
// that says what is wrong, nothing on standard output, nothing left behind.
inline void expect_refused(const BadArguments& bad)
{
    ScratchDir scratch;
    std::vector<std::string> command = {capture_binary()};
    command.insert(command.end(), bad.arguments.begin(), bad.arguments.end());
    Child run(command, scratch.path, {}, scratch.path);
    EXPECT_EQ(run.wait(), 2) << bad.says;
    EXPECT_NE(run.err().find(bad.says), std::string::npos) << run.err();
    EXPECT_EQ(run.out(), "") << bad.says;
    EXPECT_EQ(list_dir(scratch.path), (std::vector<std::string>{"stderr", "stdout"})) << bad.says;
}
