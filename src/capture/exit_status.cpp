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
    std::fprintf(stderr, "intro-capture: %s\n", why.c_str());
    return status;
}

} // namespace

int report_end(std::exception_ptr failure, bool video)
{
    try {
        std::rethrow_exception(failure);
    } catch (const CaptureStopped&) {
        return say(128 + stop_signal, std::string("stopped by ") + strsignal(stop_signal) + "; " +
                                          (video ? "no video was written, an earlier one is left as it was"
                                                 : "the frames written so far stay"));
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
