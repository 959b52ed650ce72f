// What a listener heard, checked against the track: tools/ci/test-sound.sh
// records a sound server's null sink while the show plays and hands the
// recording here with the track as a real decoder decoded it.
//
//   sound_check tap RECORDING        standard input (parec's raw output) into
//                                    RECORDING, and into RECORDING.times when
//                                    each piece of it arrived
//   sound_check stamp TEXT STAMPS    standard input to standard output; into
//                                    STAMPS when TEXT had come and when the
//                                    input ended (the program's exit)
//   sound_check compare RECORDING TRACK STAMPS whole|early [--plant-gap S]
//                                    the checks, one line each; status 0 when
//                                    all passed. --plant-gap first silences
//                                    1 ms of the recording S seconds into the
//                                    music, to show that the gap is found.
//   sound_check video SOUND TRACK SECONDS
//                                    a captured video's music, decoded: the
//                                    track repeated from its start, within one
//                                    step of a sample (decoders round apart),
//                                    SECONDS long, falling to silence at its end
//
// Recordings and the track are raw signed 16-bit little-endian stereo at
// 44100 Hz.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fstream>
#include <string>
#include <unistd.h>
#include <vector>

#include "common/show_facts.h"

namespace {

const int rate = 44100;
// Quieter than this on both channels counts as silence: the music never gets
// that quiet, and a resampling server may leave a gap's edges a little above zero.
const int silence_level = 4;
// The shortest silence inside the music that counts as a gap: 1 ms.
const long shortest_gap = rate / 1000;
// The windows in which the recording must follow the track.
const long window = rate / 4;
const double least_correlation = 0.99;
// How far the music may start from the start-up text, and sound after the exit.
const long start_slack = rate / 10;
const long exit_slack = rate / 20;

struct Sound {
    std::vector<int16_t> samples; // left, right, left, ...
    long frames() const { return static_cast<long>(samples.size() / 2); }
    int level(long frame) const
    {
        return std::max(std::abs(samples[2 * frame]), std::abs(samples[2 * frame + 1]));
    }
};

long long now_ns()
{
    timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    return now.tv_sec * 1000000000LL + now.tv_nsec;
}

Sound read_sound(const std::string& path)
{
    std::ifstream file(path, std::ios::binary);
    if (!file) {
        std::fprintf(stderr, "sound_check: cannot read %s\n", path.c_str());
        std::exit(2);
    }
    std::vector<char> bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    Sound sound;
    sound.samples.resize(bytes.size() / 4 * 2);
    std::memcpy(sound.samples.data(), bytes.data(), sound.samples.size() * 2);
    return sound;
}

// Copies standard input into the recording, noting when each piece came.
int tap(const std::string& path)
{
    FILE* out = std::fopen(path.c_str(), "wb");
    FILE* times = std::fopen((path + ".times").c_str(), "w");
    if (!out || !times) {
        std::fprintf(stderr, "sound_check: cannot write %s\n", path.c_str());
        return 2;
    }
    char buffer[4096];
    long long total = 0;
    for (ssize_t got; (got = read(0, buffer, sizeof buffer)) > 0;) {
        const long long at = now_ns();
        std::fwrite(buffer, 1, static_cast<size_t>(got), out);
        std::fflush(out);
        total += got;
        std::fprintf(times, "%lld %lld\n", at, total / 4);
        std::fflush(times);
    }
    std::fclose(out);
    std::fclose(times);
    return 0;
}

// Passes standard input on, noting when the text had come and when it ended.
int stamp(const std::string& text, const std::string& path)
{
    FILE* stamps = std::fopen(path.c_str(), "w");
    if (!stamps) {
        std::fprintf(stderr, "sound_check: cannot write %s\n", path.c_str());
        return 2;
    }
    std::string seen;
    bool found = false;
    char buffer[4096];
    for (ssize_t got; (got = read(0, buffer, sizeof buffer)) > 0;) {
        const long long at = now_ns();
        if (write(1, buffer, static_cast<size_t>(got)) != got)
            break;
        seen.append(buffer, static_cast<size_t>(got));
        if (!found && seen.find(text) != std::string::npos) {
            found = true;
            std::fprintf(stamps, "text %lld\n", at);
            std::fflush(stamps);
        }
    }
    std::fprintf(stamps, "end %lld\n", now_ns());
    std::fclose(stamps);
    return 0;
}

// The recording's frame that was arriving at monotonic time `at`.
long frame_at(const std::string& times_path, long long at)
{
    std::ifstream times(times_path);
    long long when = 0, frames = 0, last_when = 0, last_frames = 0;
    bool any = false;
    while (times >> when >> frames) {
        if (when > at && any)
            break;
        last_when = when;
        last_frames = frames;
        any = true;
    }
    return static_cast<long>(last_frames + (at - last_when) * rate / 1000000000LL);
}

long long stamp_of(const std::string& path, const std::string& name)
{
    std::ifstream stamps(path);
    std::string key;
    long long value = 0;
    while (stamps >> key >> value)
        if (key == name)
            return value;
    return -1;
}

// The track's frame that the recording's frame plays, for a recording that
// began the track at frame `offset`.
long track_frame(long frame, long offset, long track_frames)
{
    return ((frame - offset) % track_frames + track_frames) % track_frames;
}

// Normalised correlation of `count` recorded frames from `from` with the track.
double correlation(const Sound& heard, const Sound& track, long from, long count, long offset)
{
    double both = 0, heard_power = 0, track_power = 0;
    for (long i = from; i < from + count; ++i) {
        const long t = track_frame(i, offset, track.frames());
        for (int c = 0; c < 2; ++c) {
            const double h = heard.samples[2 * i + c], k = track.samples[2 * t + c];
            both += h * k;
            heard_power += h * h;
            track_power += k * k;
        }
    }
    return heard_power > 0 && track_power > 0 ? both / std::sqrt(heard_power * track_power) : 0;
}

// The gain by which the recording follows the track over a stretch.
double gain(const Sound& heard, const Sound& track, long from, long count, long offset)
{
    double both = 0, track_power = 0;
    for (long i = from; i < from + count; ++i) {
        const long t = track_frame(i, offset, track.frames());
        for (int c = 0; c < 2; ++c) {
            both += static_cast<double>(heard.samples[2 * i + c]) * track.samples[2 * t + c];
            track_power += static_cast<double>(track.samples[2 * t + c]) * track.samples[2 * t + c];
        }
    }
    return track_power > 0 ? both / track_power : 0;
}

// The frames at the track's start that are themselves as quiet as silence.
long silence_frames_at_start(const Sound& track)
{
    long frames = 0;
    while (frames < track.frames() && track.level(frames) <= silence_level)
        ++frames;
    return frames;
}

int failures = 0;

void report(bool passed, const std::string& what)
{
    std::printf("%s: %s\n", passed ? "ok" : "FAILED", what.c_str());
    failures += passed ? 0 : 1;
}

std::string seconds(long frames)
{
    char text[32];
    std::snprintf(text, sizeof text, "%.3f s", static_cast<double>(frames) / rate);
    return text;
}

// The silent runs of at least shortest_gap frames in [from, to), as start
// and length, where the track itself is not silent.
std::vector<std::pair<long, long>> gaps(const Sound& heard, const Sound& track, long from, long to,
                                        long offset)
{
    std::vector<std::pair<long, long>> found;
    long run = 0;
    for (long i = from; i <= to; ++i) {
        const bool quiet = i < to && heard.level(i) <= silence_level &&
                           track.level(track_frame(i, offset, track.frames())) > silence_level;
        if (quiet) {
            ++run;
        } else {
            if (run >= shortest_gap)
                found.emplace_back(i - run, run);
            run = 0;
        }
    }
    return found;
}

// The windows in [from, to) where the recording does not follow the track.
long windows_off_track(const Sound& heard, const Sound& track, long from, long to, long offset,
                       double& lowest)
{
    long off = 0;
    lowest = 1;
    for (long at = from; at + window <= to; at += window) {
        const double c = correlation(heard, track, at, window, offset);
        lowest = std::min(lowest, c);
        off += c < least_correlation ? 1 : 0;
    }
    return off;
}

int compare(const std::string& recording, const std::string& track_path, const std::string& stamps,
            const std::string& kind, double plant_at_s)
{
    Sound heard = read_sound(recording);
    const Sound track = read_sound(track_path);
    const long frames = heard.frames();
    long first = 0;
    while (first < frames && heard.level(first) <= silence_level)
        ++first;
    long last = frames - 1;
    while (last > first && heard.level(last) <= silence_level)
        --last;
    if (first >= frames || track.frames() < rate) {
        report(false, "the recording holds sound");
        return 1;
    }
    // The track's start: the best match within 0.1 s of the first sound.
    long offset = first;
    double best = -2;
    for (long o = std::max(0L, first - rate / 10); o <= first; ++o) {
        const double c = correlation(heard, track, first, std::min(window, frames - first), o);
        if (c > best) {
            best = c;
            offset = o;
        }
    }
    if (plant_at_s >= 0) {
        const long at = offset + static_cast<long>(plant_at_s * rate);
        for (long i = at; i < at + shortest_gap && i < frames; ++i)
            heard.samples[2 * i] = heard.samples[2 * i + 1] = 0;
        std::printf("planted a gap of %ld frames at %s into the music\n", shortest_gap,
                    seconds(at - offset).c_str());
    }
    const long fade_frames = static_cast<long>(music_fade_ms) * rate / 1000;
    // The music up to where its fall to silence may begin.
    const long steady_end = std::max(offset, last - fade_frames - rate / 100);

    const long long text_ns = stamp_of(stamps, "text"), end_ns = stamp_of(stamps, "end");
    const std::string times = recording + ".times";
    if (text_ns < 0 || end_ns < 0) {
        report(false, "the start-up text and the exit were seen");
        return 1;
    }
    long long recording_began = 0;
    std::ifstream(times) >> recording_began;
    report(recording_began > 0 && recording_began < text_ns,
           "the recording ran before the start-up text came");
    const long text_frame = frame_at(times, text_ns), exit_frame = frame_at(times, end_ns);
    report(std::labs(offset - text_frame) <= start_slack,
           "the track is heard from its start " + seconds(offset - text_frame) + " after the start-up text");
    report(best >= least_correlation,
           "the sound is the track from its start (correlation " + std::to_string(best) + ")");

    double lowest = 1;
    const long off = windows_off_track(heard, track, offset, steady_end, offset, lowest);
    report(off == 0, "the recording follows the track in every 0.25 s window, one offset (" +
                         std::to_string(off) + " windows off, lowest correlation " + std::to_string(lowest) +
                         ")");
    // Frames of the track's start that were never heard: a sound server that
    // ran dry just before the music began drops what comes too late.
    report(first - offset <= silence_frames_at_start(track),
           "the track is heard from its first frame (" + std::to_string(first - offset) + " frames lost)");
    const auto silent = gaps(heard, track, first, last, offset);
    std::string where;
    for (const auto& gap : silent)
        where += " " + seconds(gap.first - offset) + " (" + std::to_string(gap.second) + " frames)";
    report(silent.empty(), "no gap of 1 ms or more in the music" + (silent.empty() ? "" : ":" + where));

    const long length = last - offset;
    for (long repeat = track.frames(); repeat < length; repeat += track.frames()) {
        const long from = offset + repeat - rate / 2, to = std::min(offset + repeat + rate / 2, steady_end);
        double low = 1;
        const long repeat_off = windows_off_track(heard, track, from, to, offset, low);
        const bool no_gap = gaps(heard, track, from, to, offset).empty();
        report(repeat_off == 0 && no_gap, "the repeat at " + seconds(repeat) +
                                              " is seamless (lowest correlation " + std::to_string(low) +
                                              ")");
    }
    if (kind == "whole")
        report(length >= static_cast<long>(show_length_ms) * rate / 1000 &&
                   length <= (show_length_ms + 400L) * rate / 1000,
               "the music plays for the whole show: " + seconds(length));
    else
        report(length < static_cast<long>(show_length_ms) * rate / 1000,
               "the music ends early: " + seconds(length));

    // The end: the gain falls from the track's level to silence within the
    // fade, and the last sound is quiet.
    const long block = rate / 200;
    const double before = gain(heard, track, last - fade_frames - 4 * block, 2 * block, offset);
    bool falling = true;
    double previous = before + 0.05;
    for (long at = last - fade_frames - block; at + block <= last; at += block) {
        const double g = gain(heard, track, at, block, offset);
        falling = falling && g <= previous + 0.05;
        previous = g;
    }
    int tail_peak = 0;
    for (long i = std::max(offset, last - rate / 500); i <= last; ++i)
        tail_peak = std::max(tail_peak, heard.level(i));
    report(before > 0.95 && falling && tail_peak <= 32768 / 20,
           "the music falls to silence at its end (level " + std::to_string(before) + " before, a peak of " +
               std::to_string(tail_peak) + " in the last 2 ms)");

    long after = 0;
    for (long i = std::max(last + 1, exit_frame + exit_slack); i < frames; ++i)
        after += heard.level(i) > 0 ? 1 : 0;
    report(after == 0 && last <= exit_frame + exit_slack && frames > exit_frame + exit_slack,
           "nothing is heard after the program's exit (the sound ended " + seconds(exit_frame - last) +
               " before it)");
    return failures == 0 ? 0 : 1;
}

// The checks of a captured video's music against the track repeated.
int compare_video(const std::string& sound_path, const std::string& track_path, double length_s)
{
    const Sound sound = read_sound(sound_path);
    const Sound track = read_sound(track_path);
    const long frames = sound.frames(), fade_frames = static_cast<long>(music_fade_ms) * rate / 1000;
    const long expected = std::lround(length_s * rate);
    report(std::labs(frames - expected) <= 1,
           "the video's music is as long as its picture: " + seconds(frames) + " for " + seconds(expected));
    if (frames <= fade_frames || track.frames() < rate)
        return 1;
    int largest = 0;
    long at = 0;
    for (long i = 0; i < frames - fade_frames; ++i)
        for (int c = 0; c < 2; ++c) {
            const int step =
                std::abs(sound.samples[2 * i + c] - track.samples[2 * track_frame(i, 0, track.frames()) + c]);
            if (step > largest) {
                largest = step;
                at = i;
            }
        }
    report(largest <= 1, "the video's music is the track repeated up to its fall (largest difference " +
                             std::to_string(largest) + " at " + seconds(at) + ")");
    const long block = rate / 200;
    bool falling = true;
    double previous = 1.05;
    for (long from = frames - fade_frames; from + block <= frames; from += block) {
        const double g = gain(sound, track, from, block, 0);
        falling = falling && g <= previous + 0.05;
        previous = g;
    }
    int tail_peak = 0;
    for (long i = frames - rate / 1000; i < frames; ++i)
        tail_peak = std::max(tail_peak, sound.level(i));
    const double before = gain(sound, track, frames - fade_frames - 2 * block, 2 * block, 0);
    report(before > 0.95 && falling && previous < 0.1 && tail_peak <= 32768 / 50,
           "the video's music falls to silence over its last " + std::to_string(music_fade_ms) +
               " ms (a peak of " + std::to_string(tail_peak) + " in the last 1 ms)");
    return failures == 0 ? 0 : 1;
}

} // namespace

int main(int argc, char** argv)
{
    const std::string mode = argc > 1 ? argv[1] : "";
    if (mode == "tap" && argc == 3)
        return tap(argv[2]);
    if (mode == "stamp" && argc == 4)
        return stamp(argv[2], argv[3]);
    if (mode == "compare" && (argc == 6 || (argc == 8 && std::string(argv[6]) == "--plant-gap")))
        return compare(argv[2], argv[3], argv[4], argv[5], argc == 8 ? std::atof(argv[7]) : -1);
    if (mode == "video" && argc == 5)
        return compare_video(argv[2], argv[3], std::atof(argv[4]));
    std::fprintf(stderr,
                 "usage: sound_check tap RECORDING | stamp TEXT STAMPS | compare RECORDING TRACK STAMPS "
                 "whole|early [--plant-gap S] | video SOUND TRACK SECONDS\n");
    return 2;
}
