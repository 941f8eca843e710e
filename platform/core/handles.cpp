/*
 * Handles: CloseHandle, and the table behind every HANDLE the host layer gives out. A
 * handle is the address of a host::object; it is checked against the objects that are
 * alive, so a stale or made-up value gives ERROR_INVALID_HANDLE instead of a crash. The
 * standard handles are never destroyed.
 *
 * The race this guards against: one thread looks a handle up while another closes it.
 * A lookup that gave out a bare pointer after dropping the table's lock would let the
 * close destroy the object (closing its descriptor, freeing its memory) under the user.
 * So a lookup takes a reference while it still holds the lock, and CloseHandle only
 * removes the object from the table and drops the table's reference: the object's
 * destructor (which releases a descriptor, a listing, a job's watchdog pipe) runs when
 * the last call using it lets go. A handle closed while in use is invalid for every
 * later lookup at once, as on Windows.
 *
 * A call that creates what it hands out must not fail once it has done what it cannot
 * undo (CreateFileW after it created or truncated a file). Entering an object in the
 * table allocates, so such a call enters its object first, marked pending (invisible to
 * every lookup), and only clears the mark when it succeeds (pending_handle).
 */
#include "core/guard.h"
#include "core/handles.h"

#include <windows.h>

#include <quor/debug.h>

#include <mutex>
#include <unordered_set>

QUOR_DEFAULT_DEBUG_CHANNEL(handle);

namespace host {

namespace {
std::mutex live_lock;
std::unordered_set<object *> &live()
{
    static auto *set = new std::unordered_set<object *>; /* lives to the end of the process */
    return *set;
}

bool is_live_locked(HANDLE h)
{
    return h && h != INVALID_HANDLE_VALUE && live().count(static_cast<object *>(h)) &&
           !static_cast<object *>(h)->pending;
}
} // namespace

HANDLE handle_from(object *obj)
{
    try {
        std::lock_guard<std::mutex> guard(live_lock);
        live().insert(obj);
    } catch (...) {
        if (obj->closable()) /* nobody else will ever see it */
            delete obj;
        throw;
    }
    return static_cast<HANDLE>(obj);
}

pending_handle::pending_handle(std::unique_ptr<object> obj)
{
    obj->pending = true;
    std::lock_guard<std::mutex> guard(live_lock);
    live().insert(obj.get()); /* may throw: obj is still the unique_ptr's */
    obj_ = obj.release();
}

pending_handle::~pending_handle()
{
    if (!obj_)
        return;
    {
        std::lock_guard<std::mutex> guard(live_lock);
        live().erase(obj_);
    }
    release(obj_); /* the only reference: nobody could look it up */
}

HANDLE pending_handle::hand_out() noexcept
{
    object *obj = obj_;
    obj_ = nullptr;
    std::lock_guard<std::mutex> guard(live_lock);
    obj->pending = false;
    return static_cast<HANDLE>(obj);
}

object *reference(HANDLE h, object::kind_t kind)
{
    std::lock_guard<std::mutex> guard(live_lock);
    auto *obj = static_cast<object *>(h);
    if (!is_live_locked(h) || obj->kind != kind)
        return nullptr;
    obj->refs.fetch_add(1, std::memory_order_relaxed);
    return obj;
}

object *reference_any(HANDLE h)
{
    std::lock_guard<std::mutex> guard(live_lock);
    if (!is_live_locked(h))
        return nullptr;
    auto *obj = static_cast<object *>(h);
    obj->refs.fetch_add(1, std::memory_order_relaxed);
    return obj;
}

void release(object *obj)
{
    if (obj->refs.fetch_sub(1, std::memory_order_acq_rel) == 1)
        delete obj;
}

} // namespace host

BOOL CloseHandle(HANDLE h) try {
    HOST_TRACE("(%p)\n", h);
    auto *obj = static_cast<host::object *>(h);
    {
        std::lock_guard<std::mutex> guard(host::live_lock);
        if (!host::is_live_locked(h)) {
            SetLastError(ERROR_INVALID_HANDLE);
            return FALSE;
        }
        if (!obj->closable())
            return TRUE;
        host::live().erase(obj);
    }
    host::release(obj); /* the table's reference */
    return TRUE;
} HOST_GUARD(FALSE)
