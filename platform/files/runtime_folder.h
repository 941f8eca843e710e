/*
 * The user's private folders under XDG_RUNTIME_DIR, where the layer keeps what it learnt
 * between runs (kept listings, kept answers), and the write of a kept file there.
 *
 * Every check is made on open descriptors, so that no rename or link can swap a folder
 * in between; a kept file is written under a temporary name and renamed over the old
 * one, so that a reader sees the old file or the new one, never half of one.
 */
#pragma once

#include <csignal>
#include <string>

namespace host {

/* Why open_runtime_folder gave no folder: each caller traces what it wants to say. */
enum class runtime_folder_status {
    opened,
    no_runtime,          /* XDG_RUNTIME_DIR unset, empty, relative or not to be opened */
    runtime_not_private, /* XDG_RUNTIME_DIR is not the user's own, mode 0700 or tighter */
    not_made,            /* the folder was not there and could not be made */
    not_private,         /* the folder could not be opened, or is not private to the user */
};

struct runtime_folder {
    int fd; /* the caller's to close; -1 unless opened */
    runtime_folder_status status;
};

/* $runtime/name, made 0700 when create is set and it is not there. */
runtime_folder open_runtime_folder(const std::string &runtime, const char *name, bool create);

/* Writes data to temp in dir (made 0600, never followed or reused), then renames it to
 * name; the temporary file is removed when any step fails. */
bool replace_kept_file(int dir, const std::string &temp, const std::string &name,
                       const std::string &data);

/* Holds SIGXFSZ off this thread while a kept file is written: under a file-size limit the
 * write then fails with EFBIG, and the run goes on without the file, instead of dying of
 * the signal. The signal such a write raised is taken back before the mask is restored,
 * or it would be delivered then. */
class file_size_signal_held {
public:
    file_size_signal_held();
    file_size_signal_held(const file_size_signal_held &) = delete;
    file_size_signal_held &operator=(const file_size_signal_held &) = delete;
    ~file_size_signal_held();

private:
    sigset_t xfsz_, old_;
};

} // namespace host
