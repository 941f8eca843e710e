/*
 * Kept answers (kept_answers.h): one file per question in $XDG_RUNTIME_DIR/quor-programs,
 * named by a hash of the question and holding the question itself, so that two questions
 * with one hash only ever cost a fresh answer.
 *
 * File form, integers little-endian 64-bit: magic "quorknd1", checksum (over everything
 * after it), key length and key, answer length and answer, item count, then per item:
 * present (0/1), path length and path, and for a present item the ten words of its
 * listing stamp. Every length is checked against what is left of the file.
 *
 * The folder is private to the user (made 0700, checked on the open descriptor), files
 * are written under a temporary name and renamed over the old one, and the folder is kept
 * to 256 files (the oldest go first): one file per program started in a new console on a
 * desktop, so a user needs a few dozen.
 */
#include "desktop/kept_answers.h"

#include "core/environment.h"
#include "files/names.h"
#include "files/runtime_folder.h"
#include "files/whole_file.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

namespace host {

namespace kept_answers {

namespace {

const char magic[8] = {'q', 'u', 'o', 'r', 'k', 'n', 'd', '1'};
constexpr size_t max_file = 1 << 20;
constexpr uint64_t max_items = 4096;
constexpr size_t max_files = 256;
constexpr char folder_name[] = "quor-programs";

void put64(std::string &out, uint64_t v)
{
    for (int i = 0; i < 8; i++)
        out.push_back(char((v >> (8 * i)) & 0xff));
}

void put_text(std::string &out, const std::string &s)
{
    put64(out, s.size());
    out += s;
}

uint64_t fnv(const char *p, size_t n)
{
    uint64_t h = 0xcbf29ce484222325ull;
    for (size_t i = 0; i < n; ++i)
        h = (h ^ static_cast<unsigned char>(p[i])) * 0x100000001b3ull;
    return h;
}

struct cursor {
    const char *p;
    size_t left;
    bool get64(uint64_t &v)
    {
        if (left < 8)
            return false;
        v = 0;
        for (int i = 7; i >= 0; i--)
            v = (v << 8) | static_cast<unsigned char>(p[i]);
        p += 8;
        left -= 8;
        return true;
    }
    bool get_text(std::string &s)
    {
        uint64_t n;
        if (!get64(n) || n > left)
            return false;
        s.assign(p, static_cast<size_t>(n));
        p += n;
        left -= static_cast<size_t>(n);
        return true;
    }
};

/* The cache folder, made when create is set; -1 when there is none to be had. */
int open_folder(bool create)
{
    return open_runtime_folder(unix_getenv("XDG_RUNTIME_DIR").value_or(""), folder_name, create)
        .fd;
}

std::string file_name(const std::string &key)
{
    char name[32];
    std::snprintf(name, sizeof name, "%016llx",
                  static_cast<unsigned long long>(fnv(key.data(), key.size())));
    return name;
}

/* Keeps the folder small: beyond max_files, the files changed longest ago go. */
void trim_folder(int dir)
{
    int fd = openat_retry(dir, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    DIR *d = fd >= 0 ? fdopendir(fd) : nullptr;
    if (!d) {
        if (fd >= 0)
            close(fd);
        return;
    }
    std::vector<std::pair<int64_t, std::string>> files;
    while (struct dirent *e = readdir(d)) {
        struct stat st;
        if (e->d_name[0] != '.' && fstatat(dir, e->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0)
            files.emplace_back(int64_t(st.st_mtim.tv_sec), e->d_name);
    }
    closedir(d);
    if (files.size() <= max_files)
        return;
    std::sort(files.begin(), files.end());
    for (size_t i = 0; i + max_files < files.size(); ++i)
        unlinkat(dir, files[i].second.c_str(), 0);
}

bool still_as_it_was(const kept_answer::item &item)
{
    struct stat st;
    if (stat(item.path.c_str(), &st) != 0)
        return !item.present && (errno == ENOENT || errno == ENOTDIR);
    return item.present && listing_current(item.stamp, st);
}

} // namespace

std::string encode(const kept_answer &a)
{
    std::string out(magic, sizeof magic);
    put64(out, 0);
    put_text(out, a.key);
    put_text(out, a.answer);
    put64(out, a.items.size());
    for (const kept_answer::item &item : a.items) {
        put64(out, item.present ? 1 : 0);
        put_text(out, item.path);
        if (!item.present)
            continue;
        const listing_stamp &s = item.stamp;
        for (uint64_t v : {s.dev, s.ino, s.size, s.nlink, uint64_t(s.mtime_sec),
                           uint64_t(s.mtime_nsec), uint64_t(s.ctime_sec), uint64_t(s.ctime_nsec),
                           uint64_t(s.read_sec), uint64_t(s.read_nsec)})
            put64(out, v);
    }
    std::string sum;
    put64(sum, fnv(out.data() + 16, out.size() - 16));
    out.replace(8, 8, sum);
    return out;
}

bool decode(const char *data, size_t len, kept_answer &out)
{
    if (len < 16 || len > max_file || memcmp(data, magic, sizeof magic) != 0)
        return false;
    cursor c{data + 8, len - 8};
    uint64_t sum, count;
    if (!c.get64(sum) || sum != fnv(data + 16, len - 16) || !c.get_text(out.key) ||
        !c.get_text(out.answer) || !c.get64(count) || count > max_items)
        return false;
    out.items.clear();
    for (uint64_t i = 0; i < count; ++i) {
        kept_answer::item item;
        uint64_t present;
        if (!c.get64(present) || present > 1 || !c.get_text(item.path))
            return false;
        item.present = present == 1;
        if (item.present) {
            uint64_t v[10];
            for (uint64_t &w : v)
                if (!c.get64(w))
                    return false;
            item.stamp = listing_stamp{v[0], v[1], v[2], v[3], int64_t(v[4]), int64_t(v[5]),
                                       int64_t(v[6]), int64_t(v[7]), int64_t(v[8]), int64_t(v[9])};
        }
        out.items.push_back(std::move(item));
    }
    return c.left == 0;
}

bool load(const std::string &key, std::string &answer)
{
    unique_fd dir(open_folder(false));
    if (dir.get() < 0)
        return false;
    unique_fd fd(openat_retry(dir.get(), file_name(key).c_str(),
                              O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK));
    std::string data;
    kept_answer a;
    if (fd.get() < 0 || !read_whole_file(fd.get(), max_file - 1, 4096, data) ||
        !decode(data.data(), data.size(), a) || a.key != key)
        return false;
    for (const kept_answer::item &item : a.items)
        if (!still_as_it_was(item))
            return false;
    answer = a.answer;
    return true;
}

void store(const std::string &key, const std::string &answer,
           const std::vector<looked_at> &looked, const struct timespec &read_start)
{
    kept_answer a;
    a.key = key;
    a.answer = answer;
    for (const looked_at &l : looked) {
        kept_answer::item item;
        item.path = l.path;
        item.present = l.present;
        if (l.present) {
            item.stamp = stamp_of(l.st, read_start);
            if (!listing_keepable(item.stamp))
                return;
            unique_fd probe(open_retry(l.path.c_str(), O_PATH | O_CLOEXEC));
            if (probe.get() < 0 || !stamps_changes(probe.get()))
                return;
        }
        a.items.push_back(std::move(item));
    }
    unique_fd dir(open_folder(true));
    if (dir.get() < 0)
        return;
    std::string data = encode(a);
    std::string name = file_name(key);
    static unsigned counter;
    std::string temp = "." + name + ".tmp" + std::to_string(getpid()) + "." +
                       std::to_string(counter++);
    file_size_signal_held held;
    if (replace_kept_file(dir.get(), temp, name, data))
        trim_folder(dir.get());
}

} // namespace kept_answers

} // namespace host
