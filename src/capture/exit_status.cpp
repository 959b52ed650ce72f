// Every way the capture ends, said in one line on standard error, with its exit status.
#include <cstdio>
#include <cstring>
#include <new>
#include <stdexcept>
#include <string>

#include "capture/exit_status.h"
#include "capture/options.h"
#include "capture/stop_signals.h"

namespace {

// The one form of every line that ends the capture.
int say(int status, const std::string& why)
{
    ended_with = status;
    std::fprintf(stderr, "intro-capture: %s\n", why.c_str());
    return status;
}

} // namespace

volatile std::sig_atomic_t ended_with = -1;

std::string stop_line(int signal, bool video)
{
    return std::string("intro-capture: stopped by ") + strsignal(signal) + "; " +
           (video ? "no video was written, an earlier one is left as it was"
                  : "the frames written so far stay");
}

int report_end(std::exception_ptr failure, bool video)
{
    try {
        std::rethrow_exception(failure);
    } catch (const CaptureStopped&) {
        ended_with = 128 + stop_signal;
        std::fprintf(stderr, "%s\n", stop_line(stop_signal, video).c_str());
        return 128 + stop_signal;
    } catch (const BadArgument& error) {
        return say(2, std::string(error.what()) + " (see intro-capture --help)");
    } catch (const std::bad_alloc&) {
        return say(1, "out of memory (a smaller --size or --supersample takes less)");
    } catch (const std::exception& error) {
        return say(1, error.what());
    } catch (...) {
        return say(1, "failed for a reason unknown");
    }
}
