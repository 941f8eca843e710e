// Calls that run out of memory part of the way: they fail with ERROR_NOT_ENOUGH_MEMORY and
// leave nothing changed that they could not undo. Each case makes the nth allocation of
// the call fail, on this thread, for every n up to the number the call makes.
//
// The allocation that fails is this binary's own operator new. The sanitizer build keeps
// the sanitizer's (which checks every new against its delete), so these cases skip there.
#include "layer/names_fixture.h"
#include "support/run_support.h"

#include <windows.h>

#include <cstdlib>
#include <fstream>
#include <new>
#include <sstream>
#include <unistd.h>

#if defined(__SANITIZE_ADDRESS__)
#define QUOR_OWN_OPERATOR_NEW 0
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define QUOR_OWN_OPERATOR_NEW 0
#endif
#endif
#ifndef QUOR_OWN_OPERATOR_NEW
#define QUOR_OWN_OPERATOR_NEW 1
#endif

namespace {
// Counts down the allocations of this thread; the one that reaches 0 fails. 0: none fails.
thread_local long allocations_until_failure = 0;
} // namespace

#if QUOR_OWN_OPERATOR_NEW
void *operator new(std::size_t size)
{
    if (allocations_until_failure > 0 && --allocations_until_failure == 0)
        throw std::bad_alloc();
    if (void *mem = std::malloc(size ? size : 1))
        return mem;
    throw std::bad_alloc();
}
#endif

namespace {

// Whether an allocation of the call under test failed; set by call_returned().
bool allocation_failed = false;

// Stops failing allocations as soon as the call under test returns, so that only its own
// allocations fail, and notes whether one did.
void call_returned()
{
    allocation_failed = allocations_until_failure == 0;
    allocations_until_failure = 0;
}

class OutOfMemory : public NamesTest {
protected:
    void SetUp() override
    {
        if (!QUOR_OWN_OPERATOR_NEW)
            GTEST_SKIP() << "the sanitizer's operator new cannot be made to fail";
        NamesTest::SetUp();
        set_env("QUORDRIVE_C", path("c"));
        mkdirs("c");
        // The drive table is read on first use: read it now, so that the cases fail
        // only the call's own allocations.
        EXPECT_NE(GetFileAttributesW(u"C:\\"), INVALID_FILE_ATTRIBUTES);
    }

    // The file's content, or nullopt when it does not exist.
    std::optional<std::string> content(const std::string &rel) const
    {
        std::ifstream in(path(rel), std::ios::binary);
        if (!in)
            return std::nullopt;
        std::ostringstream all;
        all << in.rdbuf();
        return all.str();
    }
};

// A created or truncated file is what cannot be undone: when the call fails for memory,
// an existing file keeps its content and a new one is not left behind.
TEST_F(OutOfMemory, CreateFileChangesNoFileWhenItFails)
{
    struct {
        const char *file;
        DWORD creation;
        std::optional<std::string> before; // nullopt: the file does not exist
    } cases[] = {
        {"kept.txt", CREATE_ALWAYS, "kept"},
        {"kept.txt", TRUNCATE_EXISTING, "kept"},
        {"kept.txt", OPEN_ALWAYS, "kept"},
        {"new.txt", CREATE_ALWAYS, std::nullopt},
        {"new.txt", CREATE_NEW, std::nullopt},
        {"new.txt", OPEN_ALWAYS, std::nullopt},
    };
    for (auto &c : cases) {
        std::u16string name = u"C:\\" + u16(c.file);
        std::string what = std::string(c.file) + " disposition " + std::to_string(c.creation);
        bool succeeded = false;
        for (long n = 1; !succeeded && n < 100000; n++) {
            unlink(path(std::string("c/") + c.file).c_str());
            if (c.before)
                touch(std::string("c/") + c.file, *c.before);
            allocations_until_failure = n;
            HANDLE h = CreateFileW(name.c_str(), GENERIC_WRITE, 0, nullptr, c.creation, 0, nullptr);
            call_returned();
            DWORD error = GetLastError();
            if (h != INVALID_HANDLE_VALUE) {
                EXPECT_TRUE(CloseHandle(h));
                succeeded = !allocation_failed; // the call made fewer than n allocations
                continue;
            }
            ASSERT_TRUE(allocation_failed) << what << " failed with " << error << " at " << n;
            EXPECT_EQ(error, DWORD(ERROR_NOT_ENOUGH_MEMORY)) << what << ", allocation " << n;
            EXPECT_EQ(content(std::string("c/") + c.file), c.before) << what << ", allocation " << n;
        }
        EXPECT_TRUE(succeeded) << what;
    }
}

// The drive table is read again on the first name after the environment changes. A read
// that runs out of memory fails that call and leaves the table to be read again: the
// drives are not lost for the rest of the run.
TEST_F(OutOfMemory, DriveTableSurvivesAFailedRead)
{
    struct {
        const char *what;
        bool (*call)();
    } cases[] = {
        {"a DOS name", [] { return GetFileAttributesW(u"C:\\") != INVALID_FILE_ATTRIBUTES; }},
        {"a Unix name", [] {
             WCHAR buf[MAX_PATH];
             return GetCurrentDirectoryW(MAX_PATH, buf) != 0 && buf[0] == u'C';
         }},
    };
    ASSERT_EQ(chdir(path("c").c_str()), 0);
    for (auto &c : cases) {
        bool succeeded = false;
        for (long n = 1; !succeeded && n < 100000; n++) {
            reload();
            allocations_until_failure = n;
            bool ok = c.call();
            call_returned();
            DWORD error = GetLastError();
            if (ok) {
                succeeded = !allocation_failed;
                continue;
            }
            ASSERT_TRUE(allocation_failed) << c.what << " failed with " << error << " at " << n;
            EXPECT_EQ(error, DWORD(ERROR_NOT_ENOUGH_MEMORY)) << c.what << ", allocation " << n;
            EXPECT_TRUE(c.call()) << c.what << " after allocation " << n << " failed: error "
                                  << GetLastError();
        }
        EXPECT_TRUE(succeeded) << c.what;
    }
}

// A call's answer as text: "=" and what it gave, or "!" and the last error it set.
std::string answer(bool ok, const std::string &value)
{
    return ok ? "=" + value : "!" + std::to_string(GetLastError());
}

// A lookup that runs out of memory fails for memory: it never reports the name or its
// folder as missing, nor gives another answer than it would have given.
TEST_F(OutOfMemory, LookupsFailForMemoryNeverForAbsence)
{
    mkdirs("c/Dir/Sub");
    touch("c/Dir/Sub/File.txt");
    ASSERT_EQ(chdir(path("c/Dir").c_str()), 0);
    struct {
        const char *what;
        std::string (*call)();
    } cases[] = {
        {"attributes by another case", [] {
             DWORD a = GetFileAttributesW(u"C:\\DIR\\SUB\\FILE.TXT");
             call_returned();
             return answer(a != INVALID_FILE_ATTRIBUTES, std::to_string(a));
         }},
        {"a missing name in a folder of another case", [] {
             DWORD a = GetFileAttributesW(u"C:\\dir\\sub\\none");
             call_returned();
             return answer(a != INVALID_FILE_ATTRIBUTES, std::to_string(a));
         }},
        {"a search by wildcard", [] {
             WIN32_FIND_DATAW data = {};
             HANDLE h = FindFirstFileW(u"sub\\F*.TXT", &data);
             call_returned();
             std::string got = answer(h != INVALID_HANDLE_VALUE, host::utf16_to_utf8(data.cFileName));
             if (h != INVALID_HANDLE_VALUE)
                 FindClose(h);
             return got;
         }},
        {"a relative full name", [] {
             WCHAR buf[MAX_PATH] = {};
             DWORD n = GetFullPathNameW(u"sub\\..\\x.", MAX_PATH, buf, nullptr);
             call_returned();
             return answer(n != 0, host::utf16_to_utf8(buf));
         }},
        {"the DOS view of PATH", [] {
             WCHAR buf[4096] = {};
             DWORD n = GetEnvironmentVariableW(u"Path", buf, 4096);
             call_returned();
             return answer(n != 0, host::utf16_to_utf8(buf));
         }},
    };
    const std::string out_of_memory = "!" + std::to_string(ERROR_NOT_ENOUGH_MEMORY);
    for (auto &c : cases) {
        const std::string expected = c.call();
        ASSERT_NE(expected, out_of_memory) << c.what;
        bool succeeded = false;
        for (long n = 1; !succeeded && n < 100000; n++) {
            allocations_until_failure = n;
            std::string got = c.call();
            if (!allocation_failed) {
                EXPECT_EQ(got, expected) << c.what; // the call made fewer than n allocations
                succeeded = true;
            } else if (got != expected) {
                EXPECT_EQ(got, out_of_memory) << c.what << ", allocation " << n;
            }
        }
        EXPECT_TRUE(succeeded) << c.what;
    }
}

// A start that runs out of memory fails before its child exists, never after: a failure
// reported for a child that runs would leave it without a handle to wait for. (A lookup
// that runs out of memory may still say the program is missing; what counts here is that
// nothing was started.)
TEST_F(OutOfMemory, CreateProcessStartsNothingWhenItFails)
{
    // The children of this thread, as the kernel lists them.
    auto children = [] {
        return quortest::read_file("/proc/self/task/" + std::to_string(gettid()) + "/children");
    };
    const std::string before = children();
    std::u16string app = u"\\\\?\\unix/bin/true", line = u"\"" + app + u"\"";
    bool succeeded = false;
    for (long n = 1; !succeeded && n < 100000; n++) {
        STARTUPINFOW si{};
        si.cb = sizeof si;
        PROCESS_INFORMATION pi{};
        allocations_until_failure = n;
        BOOL ok = CreateProcessW(app.c_str(), &line[0], nullptr, nullptr, FALSE, 0, nullptr,
                                 nullptr, &si, &pi);
        call_returned();
        DWORD error = GetLastError();
        if (ok) {
            EXPECT_EQ(WaitForSingleObject(pi.hProcess, 20000), WAIT_OBJECT_0);
            EXPECT_TRUE(CloseHandle(pi.hProcess));
            EXPECT_TRUE(CloseHandle(pi.hThread));
            succeeded = !allocation_failed;
            continue;
        }
        ASSERT_TRUE(allocation_failed) << "failed with " << error << " at " << n;
        EXPECT_NE(error, DWORD(ERROR_SUCCESS)) << "allocation " << n;
        EXPECT_EQ(children(), before) << "a child runs after a failed start, allocation " << n;
    }
    EXPECT_TRUE(succeeded);
}

} // namespace
