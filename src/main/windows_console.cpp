// On Windows, the standard streams of a windowed program: the parent's files, pipes or console.
#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include <cstdio>

#include "main/windows_console.h"

namespace {

// Whether the parent handed over a file or a pipe for this standard handle. A
// windowed program started from a console gets none, or at most a console
// handle that it cannot write through until it joins that console.
bool redirected(DWORD which)
{
    const HANDLE handle = GetStdHandle(which);
    if (handle == nullptr || handle == INVALID_HANDLE_VALUE)
        return false;
    const DWORD type = GetFileType(handle);
    return type == FILE_TYPE_DISK || type == FILE_TYPE_PIPE;
}

} // namespace

void use_parent_console()
{
    const bool out_redirected = redirected(STD_OUTPUT_HANDLE);
    const bool err_redirected = redirected(STD_ERROR_HANDLE);
    if (out_redirected && err_redirected)
        return;
    if (!AttachConsole(ATTACH_PARENT_PROCESS))
        return; // started from Explorer, or the parent has no console
    if (!out_redirected)
        std::freopen("CONOUT$", "w", stdout);
    if (!err_redirected)
        std::freopen("CONOUT$", "w", stderr);
}
