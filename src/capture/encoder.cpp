#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <stdexcept>

#include "capture/encoder.h"
#include "capture/stop_signals.h"

namespace {

// The hidden file beside the destination that ffmpeg fills: "dir/show.mp4"
// gives "dir/.show.partial.mp4". Its extension tells ffmpeg the container.
std::string partial_path_for(const std::string& destination)
{
    const size_t slash = destination.rfind('/');
    const std::string dir = slash == std::string::npos ? "" : destination.substr(0, slash + 1);
    const std::string name = destination.substr(dir.size());
    const size_t dot = name.rfind('.');
    const bool has_extension = dot != std::string::npos && dot > 0;
    const std::string stem = has_extension ? name.substr(0, dot) : name;
    const std::string extension = has_extension ? name.substr(dot) : ".mp4";
    return dir + "." + stem + ".partial" + extension;
}

// Fails early, before any frame is rendered, when the destination is a
// directory or nothing can be written beside it.
void check_writable(const std::string& destination, const std::string& partial)
{
    struct stat info;
    if (destination.empty() || destination.back() == '/' ||
        (stat(destination.c_str(), &info) == 0 && S_ISDIR(info.st_mode)))
        throw std::runtime_error("cannot write the video to " + destination + ": it is a directory");
    const int fd = open(partial.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0)
        throw std::runtime_error("cannot write the video beside " + destination + " (" + partial +
                                 "): " + std::strerror(errno));
    close(fd);
}

// Seconds as ffmpeg reads them, to the millisecond.
std::string seconds_text(double seconds)
{
    char text[32];
    std::snprintf(text, sizeof text, "%.3f", seconds);
    return text;
}

// ffmpeg's command line: raw frames from standard input, the track from
// show time first_ms on and repeated without end, both cut to the frames' length.
std::vector<std::string> ffmpeg_arguments(const std::string& partial, int width, int height, int frames,
                                          long first_ms, const std::string& music)
{
    const std::string frame_rate = "25";
    const std::string size = std::to_string(width) + "x" + std::to_string(height);
    std::vector<std::string> arguments = {"ffmpeg",   "-hide_banner", "-nostdin",
                                          "-nostats", "-loglevel",    "error"};
    // Up to 16 frames wait in ffmpeg while the encoder is behind.
    const std::vector<std::string> frames_input = {
        "-f",         "rawvideo", "-pix_fmt",           "rgb24", "-video_size", size,
        "-framerate", frame_rate, "-thread_queue_size", "16",    "-i",          "pipe:0"};
    arguments.insert(arguments.end(), frames_input.begin(), frames_input.end());
    if (!music.empty()) {
        arguments.insert(arguments.end(), {"-stream_loop", "-1", "-i", music, "-map", "0:v", "-map", "1:a"});
        if (first_ms > 0)
            arguments.insert(arguments.end(), {"-af", "atrim=start=" + seconds_text(first_ms / 1000.0) +
                                                          ",asetpts=PTS-STARTPTS"});
        arguments.insert(arguments.end(), {"-c:a", "aac", "-b:a", "192k"});
    }
    // The renderer already keeps most of a two-core machine busy: ultrafast
    // at CRF 23 looks as good as veryfast at CRF 20 (SSIM 0.988 against 0.987
    // on this show) for 40 % of the encoding work, in a file 60 % larger.
    arguments.insert(arguments.end(), {"-c:v", "libx264", "-preset", "ultrafast", "-crf", "23"});
    arguments.insert(arguments.end(), {"-pix_fmt", "yuv420p", "-r", frame_rate});
    arguments.insert(arguments.end(),
                     {"-t", seconds_text(frames / 25.0), "-movflags", "+faststart", "-y", partial});
    return arguments;
}

// How a finished child ended, in words.
std::string exit_text(int status)
{
    if (WIFEXITED(status))
        return "exit status " + std::to_string(WEXITSTATUS(status));
    if (WIFSIGNALED(status))
        return std::string("killed by ") + strsignal(WTERMSIG(status));
    return "stopped";
}

// Runs the program with the read end of a pipe as its standard input, in a
// process group of its own so a Ctrl-C at the terminal reaches only us. The
// child reports a failed exec through a close-on-exec pipe.
pid_t spawn(const std::vector<std::string>& arguments, int& input)
{
    int frames_pipe[2], exec_error[2];
    if (pipe2(frames_pipe, O_CLOEXEC) != 0 || pipe2(exec_error, O_CLOEXEC) != 0)
        throw std::runtime_error(std::string("cannot make a pipe to ffmpeg: ") + std::strerror(errno));
    std::vector<char*> argv;
    for (const std::string& argument : arguments)
        argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);

    const pid_t pid = fork();
    if (pid < 0)
        throw std::runtime_error(std::string("cannot start ffmpeg: ") + std::strerror(errno));
    if (pid == 0) {
        setpgid(0, 0);
        // The encoder takes what the renderer leaves; its queue of frames
        // evens it out, and the renderer is what every frame waits for.
        const int encoder_niceness = 10;
        setpriority(PRIO_PROCESS, 0, encoder_niceness);
        std::signal(SIGPIPE, SIG_DFL);
        dup2(frames_pipe[0], STDIN_FILENO);
        execvp(argv[0], argv.data());
        const int error = errno;
        (void)!write(exec_error[1], &error, sizeof error);
        _exit(127);
    }
    close(frames_pipe[0]);
    close(exec_error[1]);
    int error = 0;
    const ssize_t got = read(exec_error[0], &error, sizeof error);
    close(exec_error[0]);
    if (got == static_cast<ssize_t>(sizeof error)) {
        close(frames_pipe[1]);
        waitpid(pid, nullptr, 0);
        throw std::runtime_error(std::string("cannot run ffmpeg: ") + std::strerror(error) +
                                 (error == ENOENT ? " (is ffmpeg installed and on PATH?)" : ""));
    }
    // A bigger pipe lets a whole frame's rows go through with fewer wake-ups.
    const int pipe_bytes = 1 << 20;
    fcntl(frames_pipe[1], F_SETPIPE_SZ, pipe_bytes);
    input = frames_pipe[1];
    return pid;
}

} // namespace

// Checks the destination, then starts ffmpeg for frames frames of width x height.
void VideoEncoder::start(const std::string& destination_path, int width, int height, int frames,
                         long first_ms, const std::string& music)
{
    destination = destination_path;
    partial = partial_path_for(destination);
    check_writable(destination, partial);
    clean_up_on_crash(partial.c_str(), 0);
    try {
        pid = spawn(ffmpeg_arguments(partial, width, height, frames, first_ms, music), input);
    } catch (...) {
        unlink(partial.c_str());
        throw;
    }
    clean_up_on_crash(partial.c_str(), pid);
}

// Hands one frame to ffmpeg, waiting while it is busy encoding earlier ones.
// Changes nothing else, so the thread that writes frames may call it.
void VideoEncoder::write_frame(const std::vector<unsigned char>& rgb)
{
    size_t done = 0;
    while (done < rgb.size()) {
        const ssize_t wrote = write(input, rgb.data() + done, rgb.size() - done);
        if (wrote < 0 && errno == EINTR)
            continue;
        if (wrote < 0 && errno == EPIPE)
            throw EncoderStopped("ffmpeg stopped before the video was complete");
        if (wrote < 0)
            throw std::runtime_error(std::string("cannot hand frames to ffmpeg: ") + std::strerror(errno));
        done += static_cast<size_t>(wrote);
    }
}

// Ends ffmpeg's input, waits for it to finish the file, and puts the file in place.
void VideoEncoder::finish()
{
    close(input);
    input = -1;
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    pid = 0;
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
        throw std::runtime_error("ffmpeg failed to finish the video (" + exit_text(status) +
                                 "); its messages, if any, are above");
    if (rename(partial.c_str(), destination.c_str()) != 0)
        throw std::runtime_error("cannot move the finished video to " + destination + ": " +
                                 std::strerror(errno));
    clean_up_on_crash("", 0);
}

// Kills ffmpeg if it still runs, so that a write blocked on it returns. It
// is reaped later, by abandon, which sees how it ended.
void VideoEncoder::stop_process()
{
    if (pid > 0)
        kill(pid, SIGKILL);
}

// Ends ffmpeg and removes the partial file: an earlier video at the
// destination stays as it was. Returns how ffmpeg ended, in words.
std::string VideoEncoder::abandon()
{
    std::string ended = "not running";
    if (input >= 0)
        close(input);
    input = -1;
    if (pid > 0) {
        kill(pid, SIGKILL);
        int status = 0;
        while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
        }
        ended = exit_text(status);
        pid = 0;
    }
    if (!partial.empty())
        unlink(partial.c_str());
    clean_up_on_crash("", 0);
    return ended;
}
