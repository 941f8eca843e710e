/*
 * Handles: every HANDLE the host layer gives out points at a host::object, and
 * CloseHandle destroys it (its destructor releases what it holds: a descriptor, a
 * directory listing, a job's watchdog pipe). The standard handles are not destroyed.
 * A handle is checked against the objects that are alive, so a stale or made-up value
 * gives ERROR_INVALID_HANDLE instead of a crash.
 */
#include "host.h"

#include <mutex>
#include <unordered_set>

namespace host {

namespace {
std::mutex live_lock;
std::unordered_set<object *> &live()
{
    static auto *set = new std::unordered_set<object *>; /* lives to the end of the process */
    return *set;
}
} // namespace

HANDLE handle_from(object *obj)
{
    std::lock_guard<std::mutex> guard(live_lock);
    live().insert(obj);
    return static_cast<HANDLE>(obj);
}

object *object_from(HANDLE h, object::kind_t kind)
{
    auto *obj = static_cast<object *>(h);
    {
        std::lock_guard<std::mutex> guard(live_lock);
        if (h && h != INVALID_HANDLE_VALUE && live().count(obj) && obj->kind == kind)
            return obj;
    }
    SetLastError(ERROR_INVALID_HANDLE);
    return nullptr;
}

} // namespace host

BOOL CloseHandle(HANDLE h)
{
    auto *obj = static_cast<host::object *>(h);
    {
        std::lock_guard<std::mutex> guard(host::live_lock);
        if (!h || h == INVALID_HANDLE_VALUE || !host::live().count(obj)) {
            SetLastError(ERROR_INVALID_HANDLE);
            return FALSE;
        }
        if (!obj->closable())
            return TRUE;
        host::live().erase(obj);
    }
    delete obj;
    return TRUE;
}
