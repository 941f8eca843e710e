/*
 * Reading a small file whole (whole_file.h).
 */
#include "files/whole_file.h"

#include <algorithm>
#include <cerrno>
#include <unistd.h>

namespace host {

bool read_whole_file(int fd, size_t most, size_t first, std::string &data)
{
    /* One byte past the bound, so that a file that holds more is seen to. */
    const size_t room = most + 1;
    data.resize(std::min(first, room));
    size_t have = 0;
    for (;;) {
        if (have == data.size()) {
            if (data.size() >= room)
                return false;
            data.resize(std::min(room, data.size() * 2));
        }
        ssize_t n = read(fd, &data[have], data.size() - have);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return false;
        if (n == 0)
            break;
        have += static_cast<size_t>(n);
    }
    data.resize(have);
    return true;
}

} // namespace host
