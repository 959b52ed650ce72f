// The video check: what ffprobe must find in the video the capture made.
#pragma once

#include <string>

// ffmpeg and ffprobe find the video they work on here: the descriptor we
// hand them, opened again through /proc, as a plain file (no protocol, no
// option can be spelled by a file name) that ffmpeg can seek in to put the
// index up front.
inline constexpr int video_descriptor = 3;

// Seconds as ffmpeg reads and writes them, to the microsecond (a frame's time
// at 60 frames a second is no whole millisecond), with at least three
// decimals.
std::string seconds_text(double seconds);

// Makes sure, with ffprobe, that the finished video open as `video_fd` is
// the one asked for: one picture stream of width x height, `fps` frames a
// second and `frames` frames, and the music beside it for as long. An
// encoder that reports success having written nothing, or something else,
// is caught here, before its file replaces an earlier video. Throws
// std::runtime_error saying what is wrong; ffprobe runs as every helper of
// ours does (see run_to_end).
void check_video(int video_fd, int width, int height, int fps, int frames);
