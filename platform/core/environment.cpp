/*
 * The Unix environment, read once, for every area of the layer: host::unix_getenv, and
 * the lookup of a Windows name (host::unix_env_value) under the environment view
 * (files/environment_view.cpp).
 *
 * Decisions where Windows behaviour cannot carry over:
 * - The environment is read once from the Unix environment (again only through the test
 *   seam, testing_seam.h). Programs the layer starts get the Unix environment itself, so
 *   nothing here is ever written back.
 * - Names compare ignoring case, as on Windows; when the Unix environment holds several
 *   spellings of one name, the exact spelling wins, else the first in the environment.
 *   As on Windows, a name may begin with '=' ("=C:"): it ends at the next '='.
 */
#include "core/environment.h"
#include "testing_seam.h"
#include "text/text.h"

#include <windows.h>

#include <atomic>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

extern char **environ;

namespace host {

namespace {

/* One snapshot, replaced only by the test seam; nothing outside the lock points into it
 * (unix_getenv hands out copies). */
std::mutex env_lock;
std::vector<std::string> *env_snapshot;
std::atomic<unsigned> generation{1};

void load_locked()
{
    auto fresh = std::make_unique<std::vector<std::string>>();
    for (char **e = environ; e && *e; e++)
        fresh->emplace_back(*e);
    delete env_snapshot;
    env_snapshot = fresh.release();
}

std::vector<std::string> &snapshot()
{
    if (!env_snapshot)
        load_locked();
    return *env_snapshot;
}

/* Where the name of "NAME=value" ends: the first '=' after the first character. */
size_t name_end(const std::string &entry)
{
    size_t eq = entry.find('=', 1);
    return eq == std::string::npos ? entry.size() : eq;
}

bool names_equal_ignoring_case(std::string_view unix_name, std::u16string_view name)
{
    bool ascii = true;
    for (unsigned char b : unix_name)
        if (b >= 0x80)
            ascii = false;
    if (ascii) {
        if (unix_name.size() != name.size())
            return false;
        for (size_t i = 0; i < name.size(); i++)
            if (fold_case(char16_t(static_cast<unsigned char>(unix_name[i]))) != fold_case(name[i]))
                return false;
        return true;
    }
    return compare_folded(utf8_to_utf16(unix_name), name) == 0;
}

/* The Unix value for a Windows name, or null. */
const std::string *find_unix(std::u16string_view name, size_t &value_at)
{
    const std::string exact = utf16_to_utf8(name);
    const std::string *first = nullptr;
    for (const std::string &entry : snapshot()) {
        size_t end = name_end(entry);
        if (end == entry.size())
            continue;
        std::string_view n(entry.data(), end);
        if (n == exact) {
            value_at = end + 1;
            return &entry;
        }
        if (!first && names_equal_ignoring_case(n, name)) {
            first = &entry;
            value_at = end + 1;
        }
    }
    return first;
}

} // namespace

std::optional<std::string> unix_getenv(const char *name)
{
    std::lock_guard<std::mutex> guard(env_lock);
    size_t len = std::strlen(name);
    for (const std::string &entry : snapshot())
        if (entry.size() > len && entry[len] == '=' && entry.compare(0, len, name) == 0)
            return entry.substr(len + 1);
    return std::nullopt;
}

unsigned environment_generation() { return generation.load(std::memory_order_acquire); }

bool unix_env_value(std::u16string_view name, std::string &unix_value)
{
    std::lock_guard<std::mutex> guard(env_lock);
    size_t at = 0;
    const std::string *entry = find_unix(name, at);
    if (!entry)
        return false;
    unix_value = entry->substr(at);
    return true;
}

void testing_reload_environment()
{
    std::lock_guard<std::mutex> guard(env_lock);
    load_locked();
    generation.fetch_add(1, std::memory_order_acq_rel);
}

} // namespace host
