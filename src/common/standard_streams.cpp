// Closed standard streams opened on /dev/null, so that no later file lands on them.
#include "common/standard_streams.h"

#ifndef _WIN32
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#endif

bool open_standard_streams()
{
#ifndef _WIN32
    // In order: open() takes the lowest free number, so each /dev/null lands
    // on the descriptor it is for.
    for (int fd = 0; fd <= 2; ++fd) {
        if (fcntl(fd, F_GETFD) >= 0 || errno != EBADF)
            continue;
        const int null = open("/dev/null", fd == 0 ? O_RDONLY : O_WRONLY);
        if (null < 0)
            return false;
        if (null != fd) {
            dup2(null, fd);
            close(null);
        }
    }
#endif
    return true;
}
