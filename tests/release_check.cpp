// Checks, on the build machine, what a release archive did on another system
// (tools/release/test-release.sh copies the results out of a fresh Debian):
//
//   release_check show DIR BUILD_MS [sound-warning]
//       DIR holds the stdout, stderr, exit status and fake_clock.so's frame
//       log of one whole run of the release's intro under the ideal clock,
//       the picture load taking BUILD_MS. The run must follow the ideal
//       clock's script exactly and end with status 0; standard error must be
//       empty, or with "sound-warning" hold exactly the one warning of a
//       system without a sound device (and ALSA's complaints).
//   release_check frames DIR REFERENCE_DIR
//       Every reference frame_NNNNN.png must have its match in DIR.
//   release_check screen DIR REFERENCE OTHER
//       DIR/screen.ppm is a whole screen larger than the show, saved while
//       it played; the show's 4:3 picture must fill its height, centred,
//       with black bars beside it, and match REFERENCE (the frame of that
//       moment) scaled up as OpenGL's linear filter does, and not OTHER
//       (another moment) scaled so.
//
// Prints what it checked; exit status 0 when all was as it should be.
#include <dirent.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "frame_compare.h"
#include "ideal_clock_script.h"

namespace {

int failures = 0;

// Reports one check's outcome.
void check(bool passed, const std::string& what)
{
    std::printf("%s: %s\n", passed ? "ok" : "FAILED", what.c_str());
    if (!passed)
        ++failures;
}

std::string read_text(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// Where two texts part, with a little of each from there, for the report.
std::string first_difference(const std::string& got, const std::string& want)
{
    size_t at = 0;
    while (at < got.size() && at < want.size() && got[at] == want[at])
        ++at;
    return "they part at byte " + std::to_string(at) + ": got \"" + got.substr(at, 40) + "\", want \"" +
           want.substr(at, 40) + "\"";
}

// Standard error of a run on a machine without a sound card: exactly one
// line of the program's own, the warning that it plays without sound; the
// only other lines may be ALSA's own complaints about the missing card.
void check_sound_warning(const std::string& err)
{
    std::istringstream lines(err);
    int ours = 0, others = 0;
    std::string warning;
    for (std::string line; std::getline(lines, line);) {
        if (line.rfind("intro: ", 0) == 0) {
            ++ours;
            warning = line;
        } else if (line.rfind("ALSA lib ", 0) != 0) {
            ++others;
        }
    }
    const bool passed = ours == 1 && others == 0 && warning.find("warning") != std::string::npos &&
                        warning.find("audio") != std::string::npos;
    check(passed, "standard error has the one warning of a machine without sound" +
                      (passed ? " (\"" + warning + "\")" : ": " + err));
}

// One whole run of intro under the ideal clock, as left in `dir`.
void check_show(const std::string& dir, Uint32 build_ms, bool sound_warning)
{
    const std::string out = read_text(dir + "/stdout"), err = read_text(dir + "/stderr");
    std::string status = read_text(dir + "/status");
    status.erase(status.find_last_not_of("\n") + 1);
    check(std::atoi(status.c_str()) == 0 && !status.empty(), "exit status 0 (got " + status + ")");
    const std::vector<Frame> frames = read_frames(dir + "/frames");
    if (frames.empty()) {
        check(false, "frames were drawn");
        return;
    }
    if (build_ms != 500) {
        check(false, "the run is worked out for a picture that takes 500 ms to load, not " +
                         std::to_string(build_ms));
        return;
    }
    const HandWorkedRun script = run_with_500_ms_load();
    const std::vector<Uint32> swaps = script.swaps(frames[0].tick, whole_show_frames);
    const std::string expected_out = script.out(frames[0].tick, whole_show_frames);
    check(frames.size() == swaps.size(),
          std::to_string(frames.size()) + " frames drawn, want " + std::to_string(swaps.size()));
    bool ticks_right = frames.size() == swaps.size();
    for (size_t i = 0; ticks_right && i < frames.size(); ++i)
        ticks_right = frames[i].number == static_cast<long>(i) && frames[i].tick == swaps[i];
    check(ticks_right, "every buffer swap at the limiter's tick");
    const size_t last_line = out.rfind('\n', out.size() < 2 ? 0 : out.size() - 2);
    check(out == expected_out, out == expected_out
                                   ? "the exact status lines, the last \"" +
                                         out.substr(last_line + 1, out.size() - last_line - 2) + "\""
                                   : "the exact status lines: " + first_difference(out, expected_out));
    if (sound_warning)
        check_sound_warning(err);
    else
        check(err.empty(), "nothing on standard error" + (err.empty() ? "" : ": " + err));
}

// The frame files in a folder, sorted.
std::vector<std::string> frame_files(const std::string& dir)
{
    std::vector<std::string> names;
    if (DIR* listing = opendir(dir.c_str())) {
        while (dirent* entry = readdir(listing)) {
            const std::string name = entry->d_name;
            if (name.rfind("frame_", 0) == 0 && name.size() > 4 && name.substr(name.size() - 4) == ".png")
                names.push_back(name);
        }
        closedir(listing);
    }
    std::sort(names.begin(), names.end());
    return names;
}

// The frames intro-capture wrote against the reference frames.
void check_frames(const std::string& dir, const std::string& reference_dir)
{
    const std::vector<std::string> references = frame_files(reference_dir);
    check(!references.empty(), "reference frames in " + reference_dir);
    for (const std::string& name : references) {
        const Image frame = load_image(dir + "/" + name);
        const double worst = worst_block_difference(frame, load_image(reference_dir + "/" + name));
        char figure[32];
        std::snprintf(figure, sizeof figure, "%.2f", worst);
        check(!frame.rgb.empty() && worst <= same_frame_tolerance,
              name + (frame.rgb.empty()
                          ? " missing or unreadable"
                          : " matches its reference (worst block " + std::string(figure) + ")"));
    }
}

// A screen larger than the show, as it showed the show (see the top).
void check_screen(const std::string& dir, const std::string& reference_file, const std::string& other_file)
{
    std::string status = read_text(dir + "/status");
    status.erase(status.find_last_not_of("\n") + 1);
    check(status == "0", "ended with status 0 when asked to (got " + status + ")");
    Image screen = load_image(dir + "/screen.ppm");
    const Image reference = load_image(reference_file), other = load_image(other_file);
    if (screen.rgb.empty() || reference.rgb.empty() || other.rgb.empty()) {
        check(false, "the screen and both frames can be read");
        return;
    }
    // The largest area of the frame's shape, centred.
    int w = screen.w, h = screen.w * reference.h / reference.w;
    if (h > screen.h) {
        h = screen.h;
        w = screen.h * reference.w / reference.h;
    }
    const int x0 = (screen.w - w) / 2, y0 = (screen.h - h) / 2;
    int brightest_bar = 0;
    for (int y = 0; y < screen.h; ++y)
        for (int x = 0; x < screen.w; ++x)
            if (x < x0 || x >= x0 + w || y < y0 || y >= y0 + h)
                for (int c = 0; c < 3; ++c)
                    brightest_bar = std::max<int>(brightest_bar, screen.at(x, y)[c]);
    check(brightest_bar == 0, "outside the " + std::to_string(w) + "x" + std::to_string(h) + " picture at (" +
                                  std::to_string(x0) + ", " + std::to_string(y0) +
                                  ") the screen is black (brightest channel " +
                                  std::to_string(brightest_bar) + ")");
    const Image picture = cropped(screen, x0, y0, w, h);
    const double here = worst_block_difference(picture, scaled_linear(reference, w, h));
    const double there = worst_block_difference(picture, scaled_linear(other, w, h));
    char figures[96];
    std::snprintf(figures, sizeof figures, " (worst block %.2f; %.2f against another moment)", here, there);
    check(here <= same_frame_tolerance && there > same_frame_tolerance,
          "the picture in it is the frame of that moment, scaled" + std::string(figures));
}

int usage()
{
    std::fprintf(stderr, "usage: release_check show DIR BUILD_MS [sound-warning]\n"
                         "       release_check frames DIR REFERENCE_DIR\n"
                         "       release_check screen DIR REFERENCE OTHER\n");
    return 2;
}

} // namespace

int main(int argc, char** argv)
{
    const std::vector<std::string> args(argv + 1, argv + argc);
    if (args.size() >= 3 && args.size() <= 4 && args[0] == "show" &&
        (args.size() == 3 || args[3] == "sound-warning"))
        check_show(args[1], static_cast<Uint32>(std::strtoul(args[2].c_str(), nullptr, 10)),
                   args.size() == 4);
    else if (args.size() == 3 && args[0] == "frames")
        check_frames(args[1], args[2]);
    else if (args.size() == 4 && args[0] == "screen")
        check_screen(args[1], args[2], args[3]);
    else
        return usage();
    return failures == 0 ? 0 : 1;
}
