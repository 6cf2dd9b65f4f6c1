/*
 * Answers small questions about the host: the kernel's machine name from uname, random bytes read
 * from /dev/urandom, and whether a descriptor is a terminal. No state is kept between calls.
 */
#include "platform/host.hpp"

#include <fcntl.h>
#include <sys/utsname.h>
#include <unistd.h>

#include <cerrno>

#include "core/path.hpp"
#include "platform/files.hpp"

namespace pocavel::platform {

std::optional<std::string> machine_architecture() {
    struct utsname u{};
    if (::uname(&u) != 0) return std::nullopt;
    return std::string(u.machine);
}

Result<std::string> random_bytes(std::size_t count) {
    int fd = ::open("/dev/urandom", O_RDONLY | O_CLOEXEC);
    if (fd < 0) return fail(path::error_text(errno));
    UniqueFd owned(fd);
    std::string out(count, '\0');
    std::size_t got = 0;
    // Loops until count bytes are in: a read cut short by a signal is retried, and end of file
    // before the buffer is full fails rather than returning fewer bytes. A count of 0 returns an
    // empty string without reading.
    while (got < count) {
        ssize_t n = ::read(fd, out.data() + got, count - got);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return fail(path::error_text(errno));
        if (n == 0) return fail("failed to fill whole buffer");
        got += static_cast<std::size_t>(n);
    }
    return out;
}

bool is_terminal(int fd) { return ::isatty(fd) == 1; }

}  // namespace pocavel::platform
