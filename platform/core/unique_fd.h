/*
 * The owner of an open descriptor, for every area of the host layer that holds one.
 */
#ifndef QUOR_CORE_UNIQUE_FD_H
#define QUOR_CORE_UNIQUE_FD_H

#include <unistd.h>

namespace host {

/* An open descriptor, closed when it goes out of scope (so a throw on the way leaks none). */
class unique_fd {
public:
    explicit unique_fd(int fd = -1) : fd_(fd) {}
    unique_fd(const unique_fd &) = delete;
    unique_fd &operator=(const unique_fd &) = delete;
    unique_fd(unique_fd &&other) noexcept : fd_(other.release()) {}
    unique_fd &operator=(unique_fd &&other) noexcept
    {
        reset(other.release());
        return *this;
    }
    ~unique_fd() { reset(); }
    int get() const { return fd_; }
    int release()
    {
        int fd = fd_;
        fd_ = -1;
        return fd;
    }
    /* Closes what it holds and takes fd instead. */
    void reset(int fd = -1)
    {
        if (fd_ >= 0 && fd_ != fd)
            ::close(fd_);
        fd_ = fd;
    }

private:
    int fd_;
};

} // namespace host

#endif
