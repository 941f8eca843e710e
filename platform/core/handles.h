/*
 * The object table behind every HANDLE of the layer (core/handles.cpp).
 */
#ifndef QUOR_CORE_HANDLES_H
#define QUOR_CORE_HANDLES_H

#include <windows.h>

#include <atomic>
#include <memory>
#include <utility>

namespace host {

/* Every HANDLE the layer hands out points at one of these. The handle table holds one
 * reference and CloseHandle drops it; every call that uses the object holds another for
 * as long as it does (object_ref), so a close on another thread never frees an object
 * that a call is still working on: the last reference destroys it. */
struct object {
    enum kind_t { file, find, process, thread, job, std_stream } kind;
    explicit object(kind_t k) : kind(k) {}
    virtual ~object() = default;
    /* FALSE keeps the object alive on CloseHandle (the standard handles). */
    virtual bool closable() const { return true; }
    /* The descriptor behind the object, which a child can take as a standard handle;
     * -1 for objects that hold none. */
    virtual int descriptor() const { return -1; }
    std::atomic<long> refs{1}; /* the handle table's */
    bool pending = false;      /* entered but not yet handed out (pending_handle); under the table's lock */
};
/* Enters obj in the table and gives its handle; may throw std::bad_alloc (a closable obj
 * is destroyed then). */
HANDLE handle_from(object *obj);

/* An object entered in the table before a call does what it cannot undo (creates or
 * truncates a file), and handed out only once the call has succeeded: entering it may
 * throw std::bad_alloc, handing it out cannot fail. Until then no lookup finds it; a
 * call that fails on the way drops it (and so the object) when this goes. */
class pending_handle {
public:
    explicit pending_handle(std::unique_ptr<object> obj);
    pending_handle(const pending_handle &) = delete;
    pending_handle &operator=(const pending_handle &) = delete;
    ~pending_handle();
    object *get() const { return obj_; }
    HANDLE hand_out() noexcept;

private:
    object *obj_;
};
/* Drops one reference; the last one destroys the object. */
void release(object *obj);

/* A counted reference to the object behind a handle, held for the length of a call. */
template <class T> class object_ref {
public:
    object_ref() = default;
    explicit object_ref(object *held) : obj_(held) {}
    object_ref(object_ref &&other) noexcept : obj_(other.obj_) { other.obj_ = nullptr; }
    object_ref &operator=(object_ref &&other) noexcept
    {
        std::swap(obj_, other.obj_);
        return *this;
    }
    object_ref(const object_ref &) = delete;
    object_ref &operator=(const object_ref &) = delete;
    ~object_ref()
    {
        if (obj_)
            release(obj_);
    }
    T *get() const { return static_cast<T *>(obj_); }
    T *operator->() const { return get(); }
    T &operator*() const { return *get(); }
    explicit operator bool() const { return obj_ != nullptr; }

private:
    object *obj_ = nullptr;
};

/* A new reference to the live object behind a handle, or null when the handle is none of
 * that kind (the caller's ERROR_INVALID_HANDLE). */
object *reference(HANDLE h, object::kind_t kind);
/* A new reference to the live object behind a handle, whatever its kind, or null. */
object *reference_any(HANDLE h);
/* The object behind a handle if it is of that kind, held until the reference goes; empty
 * otherwise, which the exported call reports as ERROR_INVALID_HANDLE. */
template <class T = object> object_ref<T> object_of(HANDLE h, object::kind_t kind)
{
    return object_ref<T>(reference(h, kind));
}

} // namespace host

#endif /* QUOR_CORE_HANDLES_H */
