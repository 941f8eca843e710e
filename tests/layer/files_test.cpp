// CreateFileW, GetFinalPathNameByHandleW and GetFileAttributesW on a mapped temporary
// drive: dispositions and their errors, directories, final names of links, a FIFO that
// must not block, attributes.
#include "layer/names_fixture.h"
#include "text/text.h"

#include <windows.h>

#include <cstring>
#include <sys/resource.h>
#include <sys/wait.h>

namespace {

// Opens and queries files by their DOS names while preparing and checking the same files through
// Unix calls on a temporary folder mapped as C:. SetUp gives the tests one folder with a five-byte
// file, and they add links, a FIFO or permission bits as they need. Opens go through CreateFileW,
// and the resulting handle is then asked for its final name or closed; attribute queries work from
// the name alone. Checks that need lower rights or a lower descriptor limit run in a forked child,
// which reports through its exit status.
class Files : public NamesTest {
protected:
    void SetUp() override
    {
        // An override replaces the base class's SetUp, so that one is called by hand, before the
        // path and environment helpers are used.
        NamesTest::SetUp();
        set_env("QUORDRIVE_C", path("c"));
        mkdirs("c/dir");
        touch("c/dir/file.txt", "hello");
    }
};


TEST_F(Files, OpensByDispositionAndReportsErrors)
{
    // The rows run in order and build on each other: the first OPEN_ALWAYS creates new2, so the
    // next two rows succeed but still report ERROR_ALREADY_EXISTS. TRUNCATE_EXISTING without write
    // access is refused as a bad parameter before the absence of new3 matters. A directory opens
    // only with FILE_FLAG_BACKUP_SEMANTICS.
    struct {
        const char16_t *name;
        DWORD access, creation, flags;
        bool ok;
        DWORD error; // the last error afterwards
    } cases[] = {
        {u"C:\\dir\\file.txt", GENERIC_READ, OPEN_EXISTING, 0, true, 0},
        {u"c:\\DIR\\FILE.TXT", GENERIC_READ, OPEN_EXISTING, 0, true, 0},
        {u"C:\\dir\\missing", GENERIC_READ, OPEN_EXISTING, 0, false, ERROR_FILE_NOT_FOUND},
        {u"C:\\nodir\\missing", GENERIC_READ, OPEN_EXISTING, 0, false, ERROR_PATH_NOT_FOUND},
        {u"C:\\dir", GENERIC_READ, OPEN_EXISTING, 0, false, ERROR_ACCESS_DENIED},
        {u"C:\\dir", GENERIC_READ, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, true, 0},
        {u"C:\\dir", 0, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, true, 0},
        {u"C:\\dir\\file.txt", GENERIC_WRITE, CREATE_NEW, 0, false, ERROR_FILE_EXISTS},
        {u"C:\\dir\\new1", GENERIC_WRITE, CREATE_NEW, 0, true, 0},
        {u"C:\\dir\\new2", GENERIC_WRITE, OPEN_ALWAYS, 0, true, 0},
        {u"C:\\dir\\new2", GENERIC_WRITE, OPEN_ALWAYS, 0, true, ERROR_ALREADY_EXISTS},
        {u"C:\\dir\\new2", GENERIC_WRITE, CREATE_ALWAYS, 0, true, ERROR_ALREADY_EXISTS},
        {u"C:\\dir\\new3", GENERIC_READ, TRUNCATE_EXISTING, 0, false, ERROR_INVALID_PARAMETER},
        {u"C:\\dir\\new3", GENERIC_READ, 99, 0, false, ERROR_INVALID_PARAMETER},
        {u"\\\\server\\share\\x", GENERIC_READ, OPEN_EXISTING, 0, false, ERROR_PATH_NOT_FOUND},
    };
    for (auto &c : cases) {
        // Starting from a value no row expects means a row with error 0 passes only if the
        // successful open itself cleared the last error.
        SetLastError(12345);
        HANDLE h = CreateFileW(c.name, c.access, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                               c.creation, c.flags, nullptr);
        std::string what = host::utf16_to_utf8(c.name) + " disposition " + std::to_string(c.creation);
        EXPECT_EQ(h != INVALID_HANDLE_VALUE, c.ok) << what;
        EXPECT_EQ(GetLastError(), c.error) << what;
        if (h != INVALID_HANDLE_VALUE) {
            EXPECT_TRUE(CloseHandle(h));
        }
    }
    struct stat st;
    EXPECT_EQ(stat(path("c/dir/new1").c_str(), &st), 0) << "CREATE_NEW made the file";
}

TEST_F(Files, CreateAlwaysTruncates)
{
    HANDLE h = CreateFileW(u"C:\\dir\\file.txt", GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    struct stat st;
    // The size is read while the handle is still open, so the five bytes must be gone at the open
    // and not at the close.
    ASSERT_EQ(stat(path("c/dir/file.txt").c_str(), &st), 0);
    EXPECT_EQ(st.st_size, 0);
    CloseHandle(h);
}

// A link in the last component keeps its own name in the real folder that holds it (a
// multi-call program tells its applets apart by it); links before it are resolved.
TEST_F(Files, FinalPathKeepsTheLinkNameAndResolvesItsFolder)
{
    mkdirs("c/real/Deep");
    touch("c/real/Deep/target.doc");
    ASSERT_EQ(symlink(path("c/real/Deep/target.doc").c_str(), path("c/dir/link.doc").c_str()), 0);
    ASSERT_EQ(symlink("../real/Deep/target.doc", path("c/dir/rel.doc").c_str()), 0);
    ASSERT_EQ(symlink(path("c/real").c_str(), path("c/dirlink").c_str()), 0);
    ASSERT_EQ(symlink("real/Deep", path("c/deeplink").c_str()), 0);
    struct {
        std::u16string open_as;
        std::u16string final_name;
    } cases[] = {
        {u"\\\\?\\unix" + u16(path("c/dir/link.doc")), u"\\\\?\\C:\\dir\\link.doc"},
        {u"C:\\dir\\REL.doc", u"\\\\?\\C:\\dir\\rel.doc"},
        {u"C:\\DIRLINK\\deep\\TARGET.doc", u"\\\\?\\C:\\real\\Deep\\target.doc"},
        {u"C:\\dirlink\\Deep\\..\\..\\dir\\link.doc", u"\\\\?\\C:\\dir\\link.doc"},
        {u"\\\\?\\unix" + u16(path("c/dirlink/Deep/target.doc")), u"\\\\?\\C:\\real\\Deep\\target.doc"},
        {u"C:\\deeplink\\target.doc", u"\\\\?\\C:\\real\\Deep\\target.doc"},
        {u"\\\\?\\unix" + u16(path("c/dirlink")), u"\\\\?\\C:\\dirlink"},
        {u"\\\\?\\unix" + u16(path("c/dirlink/")), u"\\\\?\\C:\\real"},
        {u"\\\\?\\unix" + u16(path("c")), u"\\\\?\\C:\\"},
        {u"\\\\?\\unix/usr", u"\\\\?\\Z:\\usr"},
    };
    for (auto &c : cases) {
        // Some rows open folders, which needs FILE_FLAG_BACKUP_SEMANTICS.
        HANDLE h = CreateFileW(c.open_as.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                               nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
        ASSERT_NE(h, INVALID_HANDLE_VALUE) << host::utf16_to_utf8(c.open_as);
        WCHAR buf[300];
        DWORD n = GetFinalPathNameByHandleW(h, buf, 300, 0);
        EXPECT_EQ(std::u16string(buf, n), c.final_name) << host::utf16_to_utf8(c.open_as);
        // Too small by one: the size needed, terminator included, and nothing written.
        buf[0] = u'#';
        EXPECT_EQ(GetFinalPathNameByHandleW(h, buf, DWORD(c.final_name.size()), 0),
                  c.final_name.size() + 1);
        EXPECT_EQ(buf[0], u'#');
        EXPECT_EQ(GetFinalPathNameByHandleW(h, nullptr, 0, 0), c.final_name.size() + 1);
        CloseHandle(h);
    }
}

// A link changed after the open no longer names what the handle holds: the kernel's name.
TEST_F(Files, FinalPathOfALinkRetargetedAfterTheOpenIsTheFileItself)
{
    touch("c/dir/other.txt");
    ASSERT_EQ(symlink("file.txt", path("c/dir/moving").c_str()), 0);
    HANDLE h = CreateFileW(u"C:\\dir\\moving", GENERIC_READ, 3, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    // The link is replaced only after the open, so the handle still holds file.txt while the name
    // now leads to other.txt. Answering with either moving or other.txt would name a different
    // file.
    ASSERT_EQ(unlink(path("c/dir/moving").c_str()), 0);
    ASSERT_EQ(symlink("other.txt", path("c/dir/moving").c_str()), 0);
    WCHAR buf[64];
    ASSERT_GT(GetFinalPathNameByHandleW(h, buf, 64, 0), 0u);
    EXPECT_EQ(std::u16string(buf), u"\\\\?\\C:\\dir\\file.txt");
    CloseHandle(h);
}

TEST_F(Files, FinalPathOnNoDriveKeepsTheUnixName)
{
    set_env("QUORDRIVE_Z", "");
    HANDLE h = CreateFileW(u"\\\\?\\unix/usr", GENERIC_READ, 3, nullptr, OPEN_EXISTING,
                           FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    WCHAR buf[64];
    // The prefix \\?\, the word unix and /usr are four characters each, which makes 12 without the
    // terminator.
    ASSERT_EQ(GetFinalPathNameByHandleW(h, buf, 64, 0), 12u);
    EXPECT_EQ(std::u16string(buf), u"\\\\?\\unix/usr");
    CloseHandle(h);
    WCHAR small[4];
    EXPECT_EQ(GetFinalPathNameByHandleW(INVALID_HANDLE_VALUE, small, 4, 0), 0u);
    EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_HANDLE));
}

TEST_F(Files, FinalPathOfARemovedFileIsTheNameItHad)
{
    touch("c/gone");
    touch("c/kept (deleted)");
    // Linux adds " (deleted)" to the name it shows for the descriptor of an unlinked file. That
    // ending has to be dropped for the first name but kept for the second, where it is part of the
    // real file name.
    for (const char16_t *name : {u"C:\\gone", u"C:\\kept (deleted)"}) {
        HANDLE h = CreateFileW(name, GENERIC_READ, 3, nullptr, OPEN_EXISTING,
                               FILE_FLAG_BACKUP_SEMANTICS, nullptr);
        ASSERT_NE(h, INVALID_HANDLE_VALUE);
        // Index 3 is the first character after C:\, so this removes only the file named gone.
        if (name[3] == u'g') {
            ASSERT_EQ(unlink(path("c/gone").c_str()), 0);
        }
        WCHAR buf[64];
        ASSERT_GT(GetFinalPathNameByHandleW(h, buf, 64, 0), 0u);
        EXPECT_EQ(std::u16string(buf), u"\\\\?\\" + std::u16string(name));
        CloseHandle(h);
    }
}

TEST_F(Files, AFifoDoesNotBlockTheOpen)
{
    ASSERT_EQ(mkfifo(path("c/fifo").c_str(), 0644), 0);
    // With no writer, a blocking open for reading would never return.
    HANDLE h = CreateFileW(u"C:\\fifo", GENERIC_READ, 3, nullptr, OPEN_EXISTING,
                           FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    WCHAR buf[64];
    EXPECT_EQ(GetFinalPathNameByHandleW(h, buf, 64, 0), 11u);
    EXPECT_EQ(std::u16string(buf), u"\\\\?\\C:\\fifo");
    CloseHandle(h);
}

TEST_F(Files, Attributes)
{
    touch("c/.hidden");
    mkdirs("c/.hiddendir");
    // A leading dot makes a name hidden. If only the last component is missing the error is
    // ERROR_FILE_NOT_FOUND; a missing folder, a file used as a folder and an unmapped drive all
    // give ERROR_PATH_NOT_FOUND. The error column is compared only in rows that fail.
    struct {
        const char16_t *name;
        DWORD attrs;
        DWORD error;
    } cases[] = {
        {u"C:\\dir", FILE_ATTRIBUTE_DIRECTORY, 0},
        {u"C:\\", FILE_ATTRIBUTE_DIRECTORY, 0},
        {u"C:\\Dir\\File.txt", FILE_ATTRIBUTE_NORMAL, 0},
        {u"C:\\.hidden", FILE_ATTRIBUTE_NORMAL | FILE_ATTRIBUTE_HIDDEN, 0},
        {u"C:\\.hiddendir", FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_HIDDEN, 0},
        {u"C:\\dir\\missing", INVALID_FILE_ATTRIBUTES, ERROR_FILE_NOT_FOUND},
        {u"C:\\missing\\x", INVALID_FILE_ATTRIBUTES, ERROR_PATH_NOT_FOUND},
        {u"C:\\dir\\file.txt\\x", INVALID_FILE_ATTRIBUTES, ERROR_PATH_NOT_FOUND},
        {u"Y:\\x", INVALID_FILE_ATTRIBUTES, ERROR_PATH_NOT_FOUND},
    };
    for (auto &c : cases) {
        SetLastError(0);
        EXPECT_EQ(GetFileAttributesW(c.name), c.attrs) << host::utf16_to_utf8(c.name);
        if (c.attrs == INVALID_FILE_ATTRIBUTES) {
            EXPECT_EQ(GetLastError(), c.error) << host::utf16_to_utf8(c.name);
        }
    }
}

TEST_F(Files, ReadOnlyWhenTheCallerMayNotWrite)
{
    touch("c/ro");
    ASSERT_EQ(chmod(path("c/ro").c_str(), 0444), 0);
    const DWORD want = FILE_ATTRIBUTE_NORMAL | FILE_ATTRIBUTE_READONLY;
    if (geteuid() != 0) {
        EXPECT_EQ(GetFileAttributesW(u"C:\\ro"), want);
        return;
    }
    // Root may write anything: ask as an unprivileged user, in a child.
    EXPECT_EQ(GetFileAttributesW(u"C:\\ro"), DWORD(FILE_ATTRIBUTE_NORMAL));
    // The child gives up root and must still be able to pass through the temporary folder to reach
    // the file.
    ASSERT_EQ(chmod(root.c_str(), 0755), 0);
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        // The group goes first, because after setuid the process no longer has the right to change
        // it. Status 2 marks a failed setup, apart from 1 for wrong attributes.
        if (setgid(65534) != 0 || setuid(65534) != 0)
            _exit(2);
        _exit(GetFileAttributesW(u"C:\\ro") == want ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
}

// A name in another case needs its folder's listing; when the folder cannot be opened for
// want of descriptors the call fails with that reason, never with "not found". A folder
// that may be searched but not read is no failure: the name as written was asked.
TEST_F(Files, ALookupThatCannotReadItsFolderFailsWithTheReason)
{
    mkdirs("c/bin");
    touch("c/bin/Tool.exe");
    // The lowered limit stays in the child and cannot disturb later tests.
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        int fd = open("/dev/null", O_RDONLY); // the lowest free descriptor, the last allowed
        // The limit is one above the highest number allowed. If open returned 5, then 0 to 4 are
        // in use and a limit of 5 permits nothing more, so after the close the next open fails.
        struct rlimit lim = {rlim_t(fd), rlim_t(fd)};
        close(fd);
        if (setrlimit(RLIMIT_NOFILE, &lim) != 0)
            _exit(2);
        bool failed = GetFileAttributesW(u"C:\\bin\\TOOL.EXE") == INVALID_FILE_ATTRIBUTES;
        _exit(failed && GetLastError() == ERROR_TOO_MANY_OPEN_FILES ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);

    touch("c/bin/plain");
    ASSERT_EQ(chmod(root.c_str(), 0755), 0);
    // Mode 0311 lets everyone search the folder but nobody list it, apart from root, which is why
    // the child below drops root first.
    ASSERT_EQ(chmod(path("c/bin").c_str(), 0311), 0);
    pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        if (geteuid() == 0 && (setgid(65534) != 0 || setuid(65534) != 0))
            _exit(2);
        // The exact spelling needs no listing and is found. TOOL.EXE differs in case from Tool.exe
        // and could be matched only by listing the folder, so it counts as missing.
        bool plain = GetFileAttributesW(u"C:\\bin\\plain") != INVALID_FILE_ATTRIBUTES;
        bool other_case = GetFileAttributesW(u"C:\\bin\\TOOL.EXE") == INVALID_FILE_ATTRIBUTES &&
                          GetLastError() == ERROR_FILE_NOT_FOUND;
        _exit(plain && other_case ? 0 : 1);
    }
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
}

} // namespace
