#pragma once

// The show's fixed facts, written once: the live program, the capture, the
// tests and the benchmarks all take them from here, so that none of them can
// drift from the show on its own.

// The window, and every captured frame: 1024x768.
inline constexpr int frame_width = 1024;
inline constexpr int frame_height = 768;

// 25 frames a second: the frame limiter gives each frame at least 40 ms, and
// the capture draws frame n at show time 40 n ms.
inline constexpr int frames_per_second = 25;
inline constexpr int frame_ms = 1000 / frames_per_second;

// The live loop stops after the first frame that ends more than this long
// after the show started.
inline constexpr int show_length_ms = 59000;

// The last frame the live program draws under an ideal clock (frame n at
// show time n * frame_ms): its loop (shell.cpp) stops after the first frame
// whose end, a frame's time after its start, lies past the show's length.
// The capture renders the show up to this frame.
inline constexpr int show_last_frame = show_length_ms / frame_ms;

// The projection: 45 degrees vertically, the window's 4:3 aspect (in single
// precision, as it is handed to GLU), planes at 0.1 and 150 units.
inline constexpr double field_of_view_degrees = 45.0;
inline constexpr float aspect_ratio = 4.0f / 3.0f;
inline constexpr float near_plane = 0.1f;
inline constexpr double far_plane = 150.0;

// The show's two data files, named from the folder that holds data/.
inline constexpr char picture_file[] = "data/Devil-goat.png";
inline constexpr char music_file[] = "data/korrun(velmi).ogg";

// At every end of the show, in the live program and in a captured video,
// the music falls to silence over this long, so that no loudspeaker clicks.
inline constexpr int music_fade_ms = 50;

// What the show writes on standard output once it is built, with no newline.
inline constexpr char start_text[] = "HMM MENEEKO TAA EES TANNE";

// The canvas the show draws into in software: canvas_size x canvas_size words.
inline constexpr int canvas_size = 512;

// The scene schedule: scene 3 alone for the first 12 s; from then on scenes
// 4 and 2 for the first 2 s of every 4 s, scene 3 for the other 2 s.
inline constexpr int opening_ms = 12000;
inline constexpr int scene_cycle_ms = 4000;
inline constexpr int scenes_4_and_2_ms = 2000;
inline constexpr bool scenes_4_and_2_at(int elapsed_ms)
{
    return elapsed_ms >= opening_ms && elapsed_ms % scene_cycle_ms < scenes_4_and_2_ms;
}
