/*
 * The user's private runtime folders and the write of a kept file (runtime_folder.h).
 */
#include "files/runtime_folder.h"

#include "core/unique_fd.h"
#include "files/names.h"

#include <cerrno>
#include <fcntl.h>
#include <pthread.h>
#include <sys/stat.h>
#include <unistd.h>

namespace host {

namespace {

// The mask 077 wants every group and other bit clear: 0700 and 0500 pass, 0750 does not. A failed
// fstat counts as not private.
bool private_folder(int fd)
{
    struct stat st;
    return fstat(fd, &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == geteuid() &&
           (st.st_mode & 077) == 0;
}

// write may take only part of the data, so each round resumes at done. A return of 0 counts as
// failure, or the loop could spin without progress; empty data succeeds without a write.
bool write_all(int fd, const std::string &data)
{
    size_t done = 0;
    while (done < data.size()) {
        ssize_t n = write(fd, data.data() + done, data.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        done += size_t(n);
    }
    return true;
}

} // namespace

runtime_folder open_runtime_folder(const std::string &runtime, const char *name, bool create)
{
    if (runtime.empty() || runtime[0] != '/')
        return {-1, runtime_folder_status::no_runtime};
    unique_fd base(open_retry(runtime.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (base.get() < 0)
        return {-1, runtime_folder_status::no_runtime};
    if (!private_folder(base.get()))
        return {-1, runtime_folder_status::runtime_not_private};
    // O_NOFOLLOW guards only name: a link there fails to open and ends as not_private, while
    // runtime itself may be reached through a link.
    int flags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;
    int opened = openat_retry(base.get(), name, flags);
    if (opened < 0 && errno == ENOENT && create) {
        // EEXIST means someone else made the folder after the first open; the second open takes
        // it, and it must pass the same check.
        if (mkdirat(base.get(), name, 0700) != 0 && errno != EEXIST)
            return {-1, runtime_folder_status::not_made};
        opened = openat_retry(base.get(), name, flags);
    }
    unique_fd fd(opened);
    if (fd.get() < 0 || !private_folder(fd.get()))
        return {-1, runtime_folder_status::not_private};
    return {fd.release(), runtime_folder_status::opened};
}

bool replace_kept_file(int dir, const std::string &temp, const std::string &name,
                       const std::string &data)
{
    unique_fd fd(openat_retry(dir, temp.c_str(),
                              O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
    // Returns before the unlinkat below, so a temp that already existed is left alone.
    if (fd.get() < 0)
        return false;
    bool ok = write_all(fd.get(), data);
    // close stands left of && so that it runs even after a failed write, and its own error also
    // keeps the file from being renamed into place.
    ok = close(fd.release()) == 0 && ok;
    if (!ok || renameat(dir, temp.c_str(), dir, name.c_str()) != 0) {
        unlinkat(dir, temp.c_str(), 0);
        return false;
    }
    return true;
}

file_size_signal_held::file_size_signal_held()
{
    sigemptyset(&xfsz_);
    sigaddset(&xfsz_, SIGXFSZ);
    pthread_sigmask(SIG_BLOCK, &xfsz_, &old_);
}

file_size_signal_held::~file_size_signal_held()
{
    if (sigismember(&old_, SIGXFSZ))
        return; /* the caller holds it off itself: theirs to take */
    const struct timespec now = {0, 0};
    int r;
    // The zero timeout makes this a poll: it ends with EAGAIN once no SIGXFSZ is pending.
    do
        r = sigtimedwait(&xfsz_, nullptr, &now);
    while (r == SIGXFSZ || (r < 0 && errno == EINTR));
    pthread_sigmask(SIG_SETMASK, &old_, nullptr);
}

} // namespace host
