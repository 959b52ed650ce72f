// The frame limiter against a clock this test owns: SDL_GetTicks and SDL_Delay
// are defined here, so the limiter linked into this executable uses them.
// Time moves only when the test says so or when the limiter waits.
#include <SDL.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "main/fps_limiter.h"

namespace {

Uint32 clock_ms = 0;
Uint32 oversleep_ms = 0;    // extra time every wait takes, like a late scheduler
std::vector<Uint32> delays; // every SDL_Delay the limiter asked for

// Puts the clock at a tick and forgets earlier waits.
void reset_clock(Uint32 tick, Uint32 oversleep = 0)
{
    clock_ms = tick;
    oversleep_ms = oversleep;
    delays.clear();
}

} // namespace

extern "C" Uint32 SDL_GetTicks(void)
{
    return clock_ms;
}

extern "C" void SDL_Delay(Uint32 ms)
{
    delays.push_back(ms);
    clock_ms += ms + oversleep_ms;
}

namespace {

struct WaitCase {
    Uint32 start;   // tick at which the limiter is constructed
    Uint32 elapsed; // time spent before Limit
    int wait;       // the SDL_Delay expected, or -1 for no call at all
};

// Ticks near 0 and just below 2^32, where the clock wraps during the frame.
const Uint32 near_wrap = 0xFFFFFFF0u;

const WaitCase wait_cases[] = {
    {0, 0, 40},          {0, 1, 39},           {0, 39, 1},           {0, 40, -1},
    {0, 41, -1},         {0, 5000, -1},        {1000, 0, 40},        {near_wrap, 0, 40},
    {near_wrap, 15, 25}, {near_wrap, 16, 24},  {near_wrap, 17, 23},  {near_wrap, 39, 1},
    {near_wrap, 40, -1}, {near_wrap, 100, -1}, {0xFFFFFFFFu, 39, 1}, {0xFFFFFFFFu, 1, 39},
};

class LimiterWait : public testing::TestWithParam<WaitCase> {};

TEST_P(LimiterWait, WaitsForWhatIsLeftOf40msAndRestartsAfterTheWait)
{
    const WaitCase c = GetParam();
    reset_clock(c.start);
    FPS_Limiter limiter;
    EXPECT_EQ(static_cast<Uint32>(limiter.last_ticks), c.start);

    clock_ms += c.elapsed;
    limiter.Limit();

    if (c.wait < 0) {
        EXPECT_TRUE(delays.empty()) << "no SDL_Delay call when 40 ms or more have passed";
    } else {
        ASSERT_EQ(delays.size(), 1u);
        EXPECT_EQ(delays[0], static_cast<Uint32>(c.wait));
    }
    // The reference is the tick read after the wait, wrapped like the clock.
    EXPECT_EQ(static_cast<Uint32>(limiter.last_ticks), clock_ms);
    EXPECT_EQ(static_cast<Uint32>(limiter.last_ticks) - c.start,
              c.elapsed + static_cast<Uint32>(c.wait < 0 ? 0 : c.wait));
}

// A case's name from its values, as in StartNearWrap_After15ms_Waits25.
std::string wait_case_name(const testing::TestParamInfo<WaitCase>& info)
{
    const WaitCase& c = info.param;
    const std::string start = c.start == near_wrap     ? "NearWrap"
                              : c.start == 0xFFFFFFFFu ? "AtLastTick"
                                                       : std::to_string(c.start);
    const std::string wait = c.wait < 0 ? "NoWait" : "Waits" + std::to_string(c.wait);
    return "Start" + start + "_After" + std::to_string(c.elapsed) + "ms_" + wait;
}

INSTANTIATE_TEST_SUITE_P(Elapsed, LimiterWait, testing::ValuesIn(wait_cases), wait_case_name);

TEST(Limiter, TwoCallsInARowEachWaitTheFull40ms)
{
    for (Uint32 start : {0u, near_wrap}) {
        reset_clock(start);
        FPS_Limiter limiter;
        limiter.Limit();
        limiter.Limit();
        EXPECT_EQ(delays, (std::vector<Uint32>{40, 40})) << "start " << start;
        EXPECT_EQ(clock_ms, start + 80);
    }
}

TEST(Limiter, AnOversleepIsNotMadeUpLater)
{
    reset_clock(near_wrap, 7);
    FPS_Limiter limiter;
    limiter.Limit();
    limiter.Limit();
    // The second frame still waits 40: the late wake-up became the reference.
    EXPECT_EQ(delays, (std::vector<Uint32>{40, 40}));
    EXPECT_EQ(clock_ms, near_wrap + 94);
}

TEST(Limiter, IdealFramesEndEvery40msAndSlowOnesEvery55ms)
{
    struct Pace {
        Uint32 work;   // each frame's work before Limit
        Uint32 period; // expected distance between the ends of Limit
        bool waits;
    };
    for (Pace pace : {Pace{0, 40, true}, Pace{12, 40, true}, Pace{55, 55, false}}) {
        // Starting 200 ms before the wrap, the clock wraps during the run.
        reset_clock(0u - 200u);
        FPS_Limiter limiter;
        Uint32 previous_end = clock_ms;
        for (int frame = 0; frame < 20; ++frame) {
            clock_ms += pace.work;
            limiter.Limit();
            EXPECT_EQ(clock_ms - previous_end, pace.period) << "work " << pace.work << " frame " << frame;
            previous_end = clock_ms;
        }
        EXPECT_EQ(delays.empty(), !pace.waits) << "work " << pace.work;
    }
}

TEST(Limiter, ALongFrameIsNotMadeUpByShorterOnes)
{
    reset_clock(0);
    FPS_Limiter limiter;
    clock_ms += 100; // one slow frame
    limiter.Limit();
    clock_ms += 10; // then quick ones get their full remainder, no less
    limiter.Limit();
    EXPECT_EQ(delays, (std::vector<Uint32>{30}));
    EXPECT_EQ(clock_ms, 140u);
}

} // namespace
