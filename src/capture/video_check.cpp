// The check of a finished video: ffprobe reads back its streams, frame count and length.
#include <sys/wait.h>

#include <cmath>
#include <cstdio>
#include <map>
#include <sstream>
#include <stdexcept>

#include "capture/child_process.h"
#include "capture/video_check.h"

namespace {

// How far the music's length in the video may lie from the picture's: the
// encoder cuts it to the frames' length, to within one audio frame or so.
const double music_length_slack_s = 0.1;

// One stream of a video as ffprobe describes it: its fields by name.
using StreamFields = std::map<std::string, std::string>;

// Reads back the streams of the video open as `video_fd` with ffprobe: the
// kind of each, the picture's size, rate and frame count (counted in the
// file, not taken from its header) and each stream's length.
std::vector<StreamFields> probe_streams(int video_fd)
{
    const std::string name = "file:/proc/self/fd/" + std::to_string(video_descriptor);
    const ToolRun probe = run_to_end(
        {"ffprobe", "-v", "error", "-count_packets", "-show_entries",
         "stream=codec_type,width,height,r_frame_rate,nb_read_packets,duration:stream_tags=DURATION", "-of",
         "compact=p=0", name},
        {{video_descriptor, video_fd}}, "checking the finished video");
    if (!WIFEXITED(probe.status) || WEXITSTATUS(probe.status) != 0) {
        std::string error = last_line(probe.errors);
        if (error.rfind(name + ": ", 0) == 0)
            error.erase(0, name.size() + 2);
        throw std::runtime_error("ffmpeg made no readable video (ffprobe: " +
                                 (error.empty() ? exit_text(probe.status) : error) + ")");
    }
    std::vector<StreamFields> streams;
    std::istringstream lines(probe.output);
    for (std::string line; std::getline(lines, line);) {
        StreamFields stream;
        std::istringstream fields(line);
        for (std::string field; std::getline(fields, field, '|');) {
            const size_t equals = field.find('=');
            if (equals != std::string::npos)
                stream[field.substr(0, equals)] = field.substr(equals + 1);
        }
        if (!stream.empty())
            streams.push_back(stream);
    }
    return streams;
}

// A stream's length in seconds: its duration, or the DURATION tag that
// Matroska gives instead (HH:MM:SS.fraction); -1 when it has neither.
double stream_seconds(const StreamFields& stream)
{
    const auto field = [&](const char* name) {
        const auto found = stream.find(name);
        return found == stream.end() ? std::string() : found->second;
    };
    double hours = 0, minutes = 0, seconds = 0;
    if (std::sscanf(field("duration").c_str(), "%lf", &seconds) == 1)
        return seconds;
    if (std::sscanf(field("tag:DURATION").c_str(), "%lf:%lf:%lf", &hours, &minutes, &seconds) == 3)
        return hours * 3600 + minutes * 60 + seconds;
    return -1;
}

} // namespace

// Seconds as ffmpeg reads them, to the microsecond (a frame's time at 60
// frames a second is no whole millisecond), with at least three decimals.
std::string seconds_text(double seconds)
{
    char text[32];
    std::snprintf(text, sizeof text, "%.6f", seconds);
    std::string shown = text;
    while (shown.size() > shown.find('.') + 4 && shown.back() == '0')
        shown.pop_back();
    return shown;
}

// Makes sure the finished video is the one asked for: one picture stream of
// the frames' size, rate and number, and the music beside it for as long.
// An encoder that reports success having written nothing, or something else,
// is caught here, before its file replaces an earlier video.
void check_video(int video_fd, int width, int height, int fps, int frames)
{
    const std::vector<StreamFields> streams = probe_streams(video_fd);
    const StreamFields* picture = nullptr;
    const StreamFields* sound = nullptr;
    int pictures = 0, sounds = 0;
    for (const StreamFields& stream : streams) {
        const auto kind = stream.find("codec_type");
        if (kind == stream.end())
            continue;
        if (kind->second == "video") {
            picture = &stream;
            ++pictures;
        } else if (kind->second == "audio") {
            sound = &stream;
            ++sounds;
        }
    }
    const auto field = [](const StreamFields* stream, const char* name) {
        const auto found = stream->find(name);
        return found == stream->end() ? std::string("none") : found->second;
    };
    const std::string size = std::to_string(width) + "x" + std::to_string(height);
    const std::string rate = std::to_string(fps) + "/1";
    const double length_s = static_cast<double>(frames) / fps;
    std::string problem;
    if (pictures != 1 || sounds != 1) {
        problem = std::to_string(pictures) + " picture and " + std::to_string(sounds) +
                  " sound streams, not one of each";
    } else if (field(picture, "width") + "x" + field(picture, "height") != size) {
        problem =
            "a picture of " + field(picture, "width") + "x" + field(picture, "height") + ", not " + size;
    } else if (field(picture, "r_frame_rate") != rate) {
        problem = "a frame rate of " + field(picture, "r_frame_rate") + ", not " + rate;
    } else if (field(picture, "nb_read_packets") != std::to_string(frames)) {
        problem = field(picture, "nb_read_packets") + " frames, not " + std::to_string(frames);
    } else if (std::fabs(stream_seconds(*sound) - length_s) > music_length_slack_s) {
        problem =
            "music of " + seconds_text(stream_seconds(*sound)) + " s, not " + seconds_text(length_s) + " s";
    }
    if (!problem.empty())
        throw std::runtime_error("ffmpeg's video is not the one asked for: it has " + problem);
}
