// FindFirstFileW / FindNextFileW / FindClose: the wildcard table on real directories
// (one name per directory, so a row sees exactly its own name), enumeration, the
// launcher's "stem.*" probe, names in DOS form, dots in a drive's root, errors; listings
// kept within a run and between runs, and what makes the layer refuse them.
#include "files/listing_cache.h"
#include "files/listing_index.h"
#include "files/wildcard.h"
#include "layer/kept_listings.h"
#include "layer/names_fixture.h"
#include "support/tsv.h"
#include "text/text.h"

#include <windows.h>

#include <algorithm>
#include <set>
#include <vector>

namespace {

// Builds small folders under a drive C of the test's own, runs searches on them and compares
// names, attributes and error codes with what was put there. A test makes its files first, then
// find_all turns a pattern into a sorted list of names or an error. KeptListing adds a private
// runtime folder, so its tests can load, forge or damage the listing file that belongs to a
// folder's current stat. Where a listing must be kept, wait_until_settled comes between the last
// change to the folder and the search, because a listing read too soon after a change is not kept.
class Find : public NamesTest {
protected:
    void SetUp() override
    {
        NamesTest::SetUp();
        // Drive C: is the folder c of the test, so C:\bin\ls.* searches path("c/bin").
        set_env("QUORDRIVE_C", path("c"));
        mkdirs("c");
    }
    // Every name FindFirstFileW/FindNextFileW give for pattern, sorted.
    std::vector<std::u16string> find_all(const std::u16string &pattern, DWORD *error = nullptr)
    {
        std::vector<std::u16string> names;
        WIN32_FIND_DATAW data;
        // Cleared so that a failing search which sets no error shows as 0 and not as an older
        // call's error.
        SetLastError(0);
        HANDLE h = FindFirstFileW(pattern.c_str(), &data);
        // A failed search gives an empty list. The caller's error is written only here and keeps
        // its old value when the search succeeds.
        if (h == INVALID_HANDLE_VALUE) {
            if (error)
                *error = GetLastError();
            return names;
        }
        // FindFirstFileW has already filled data with the first match, so it is stored before the
        // next one is asked for.
        do
            names.push_back(data.cFileName);
        while (FindNextFileW(h, &data));
        // This is read before FindClose, which could change the last error. Any other code means
        // the enumeration broke off early.
        EXPECT_EQ(GetLastError(), DWORD(ERROR_NO_MORE_FILES));
        EXPECT_TRUE(FindClose(h));
        // Sorting is by UTF-16 unit, so expected lists have "." and ".." first and capitals before
        // small letters: LS.exe, als, ls.
        std::sort(names.begin(), names.end());
        return names;
    }
};

TEST_F(Find, WildcardVectorsOnRealDirectories)
{
    int rows = 0;
    for (const quortest::tsv_row &row : quortest::read_tsv(std::string(QUOR_TEST_DATA) + "/wildcard_vectors.tsv")) {
        const std::vector<std::string> &f = row.fields;
        int n = row.line;
        // A short row ends the test here, before f[2] is read.
        ASSERT_GE(f.size(), 3u) << "line " << n;
        const std::string &pattern = f[0], &name = f[1];
        // Any third field other than "yes" counts as no match.
        bool want = f[2] == "yes";
        std::string dir = "c/row" + std::to_string(n);
        mkdirs(dir);
        touch(dir + "/" + name);
        auto found = find_all(u"C:\\row" + u16(std::to_string(n)) + u"\\" + u16(pattern));
        // "." and ".." are listed outside a drive's root; only the row's name counts here.
        bool matched = std::count(found.begin(), found.end(), u16(name)) == 1;
        EXPECT_EQ(matched, want) << "line " << n << ": '" << pattern << "' against '" << name
                                 << "' (" << (f.size() > 3 ? f[3] : "") << ")";
        // The same pair goes straight to the matcher. If only the check above fails, the fault
        // lies in the search around it and not in the mask rules.
        EXPECT_EQ(host::match_mask(host::compile_mask(u16(pattern)), u16(name)), want)
            << "line " << n;
        rows++;
    }
    // A table that came back empty or cut short would otherwise pass without checking anything.
    EXPECT_GT(rows, 30);
}

TEST_F(Find, EnumeratesAllMatchesIgnoringCase)
{
    mkdirs("c/bin");
    for (const char *name : {"ls", "LS.exe", "ls.Bat", "lsblk", "als", "ls.d"})
        touch(std::string("c/bin/") + name);
    mkdirs("c/bin/sub.dir");
    using names = std::vector<std::u16string>;
    // "ls.*" also takes the name without a dot, ls, but not lsblk, whose stem goes on.
    EXPECT_EQ(find_all(u"C:\\bin\\ls.*"), (names{u"LS.exe", u"ls", u"ls.Bat", u"ls.d"}));
    EXPECT_EQ(find_all(u"c:/BIN/LS.*"), (names{u"LS.exe", u"ls", u"ls.Bat", u"ls.d"}));
    EXPECT_EQ(find_all(u"C:\\bin\\*.exe"), (names{u"LS.exe"}));
    // A "?" at the end may stand for no character, so ls matches; lsblk is too long for it.
    EXPECT_EQ(find_all(u"C:\\bin\\ls?"), (names{u"ls"}));
    // A pattern without wildcards is a search too, and it gives the spelling on disk, not the one
    // asked for.
    EXPECT_EQ(find_all(u"C:\\bin\\LS"), (names{u"ls"}));
    EXPECT_EQ(find_all(u"C:\\bin\\*.dir"), (names{u"sub.dir"}));
    EXPECT_EQ(find_all(u"\\\\?\\unix" + u16(path("c/bin")) + u"/ls.E*"), (names{u"LS.exe"}));
    mkdirs("c/raw");
    // The C++ escape makes one backslash, which is an ordinary character in a Unix file name.
    touch("c/raw/raw\\name");
    // The backslash comes back as U+F05C, which is 0xF000 + 0x5C, so callers do not take it for a
    // separator.
    EXPECT_EQ(find_all(u"\\\\?\\UNIX" + u16(path("c/raw")) + u"/raw\\na*"),
              (names{u"raw\xf05cname"})) << "a backslash is part of a raw Unix name";
    EXPECT_EQ(find_all(u"\\\\?\\C:\\bin\\ls.E*"), (names{u"LS.exe"}));
    EXPECT_EQ(find_all(u"C:\\bin\\*"),
              (names{u".", u"..", u"LS.exe", u"als", u"ls", u"ls.Bat", u"ls.d", u"lsblk", u"sub.dir"}));
    WIN32_FIND_DATAW data;
    HANDLE h = FindFirstFileW(u"C:\\bin\\sub.*", &data);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    // Compared for equality: the folder must carry the directory bit and no other.
    EXPECT_EQ(data.dwFileAttributes, DWORD(FILE_ATTRIBUTE_DIRECTORY));
    FindClose(h);
    h = FindFirstFileW(u"C:\\bin\\LS.EXE", &data);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    EXPECT_EQ(data.dwFileAttributes, DWORD(FILE_ATTRIBUTE_NORMAL));
    EXPECT_EQ(data.nFileSizeLow, 0u);
    FindClose(h);
}

/* A \\?\ name is taken as written even where its folder differs in case: its trailing
 * dot stays, so the folder "data." is listed, not "data". */
TEST_F(Find, ARawDriveNameKeepsItsTrailingDotWhenItsCaseDiffers)
{
    mkdirs("c/data.");
    touch("c/data./kept");
    // The second folder makes a lost dot visible: a trimmed name would list "trimmed" here instead
    // of just failing.
    mkdirs("c/data");
    touch("c/data/trimmed");
    using names = std::vector<std::u16string>;
    EXPECT_EQ(find_all(u"\\\\?\\C:\\data.\\*"), (names{u".", u"..", u"kept"}));
    EXPECT_EQ(find_all(u"\\\\?\\C:\\DATA.\\*"), (names{u".", u"..", u"kept"}));
}

TEST_F(Find, RelativePatternsAndTheDriveRoot)
{
    mkdirs("c/work");
    touch("c/work/tool");
    touch("c/top.txt");
    // Patterns without a root, and "C:" without a backslash, start from the process's real current
    // directory.
    ASSERT_EQ(chdir(path("c/work").c_str()), 0);
    using names = std::vector<std::u16string>;
    EXPECT_EQ(find_all(u"tool.*"), (names{u"tool"}));
    EXPECT_EQ(find_all(u"C:tool.*"), (names{u"tool"}));
    EXPECT_EQ(find_all(u"..\\*.txt"), (names{u"top.txt"}));
    EXPECT_EQ(find_all(u"\\*"), (names{u"top.txt", u"work"})) << "no . or .. in a drive's root";
    EXPECT_EQ(find_all(u"*"), (names{u".", u"..", u"tool"}));
}

TEST_F(Find, NamesComeInDosForm)
{
    mkdirs("c/odd");
    // A colon cannot stand in a DOS name; it is shown as U+F03A, 0xF000 + 0x3A.
    touch("c/odd/a:b");
    // The byte 0xFF is not valid UTF-8. It is shown as the lone surrogate U+DCFF, 0xDC00 + 0xFF,
    // so the name can still be listed.
    touch("c/odd/x\xffy");
    using names = std::vector<std::u16string>;
    // The literal is split because "b" is a hex digit and would be read as part of the escape.
    EXPECT_EQ(find_all(u"C:\\odd\\a*"), (names{u"a\xf03a" u"b"}));
    // The mapped form works as input too, and the rest of the name still ignores case.
    EXPECT_EQ(find_all(u"C:\\odd\\a\xf03a" u"B"), (names{u"a\xf03a" u"b"}));
    // The undecodable byte is one UTF-16 unit, so a single "?" covers it.
    EXPECT_EQ(find_all(u"C:\\odd\\x?y"), (names{u"x\xdcff" u"y"}));
}

TEST_F(Find, Errors)
{
    mkdirs("c/empty");
    touch("c/file");
    // The two errors tell where the search failed: file not found when the folder exists but
    // nothing in it matches, path not found when the part before the last separator is missing, is
    // a plain file, or lies on an unmapped drive or a server. "C:\empty\" names an existing folder
    // but gives nothing to look for, so it counts as file not found.
    struct {
        const char16_t *pattern;
        DWORD error;
    } cases[] = {
        {u"C:\\empty\\*.exe", ERROR_FILE_NOT_FOUND},
        {u"C:\\empty\\plain", ERROR_FILE_NOT_FOUND},
        {u"C:\\missing\\*", ERROR_PATH_NOT_FOUND},
        {u"C:\\file\\*", ERROR_PATH_NOT_FOUND},
        {u"C:\\empty\\", ERROR_FILE_NOT_FOUND},
        {u"Q:\\*", ERROR_PATH_NOT_FOUND},
        {u"\\\\server\\share\\*", ERROR_PATH_NOT_FOUND},
    };
    for (auto &c : cases) {
        // Starts at 0, which no case expects, so a search that wrongly succeeds fails the error
        // check as well.
        DWORD error = 0;
        EXPECT_TRUE(find_all(c.pattern, &error).empty()) << host::utf16_to_utf8(c.pattern);
        EXPECT_EQ(error, c.error) << host::utf16_to_utf8(c.pattern);
    }
    // Only a search's handle is one: not a bad one, nor a file's.
    HANDLE file = CreateFileW(u"C:\\file", GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(file, INVALID_HANDLE_VALUE);
    WIN32_FIND_DATAW data;
    for (HANDLE h : {INVALID_HANDLE_VALUE, HANDLE(nullptr), file}) {
        SetLastError(0);
        EXPECT_FALSE(FindNextFileW(h, &data));
        EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_HANDLE));
        // Cleared again, or the error left by FindNextFileW would satisfy the check on FindClose.
        SetLastError(0);
        EXPECT_FALSE(FindClose(h));
        EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_HANDLE));
    }
    EXPECT_TRUE(CloseHandle(file)) << "FindClose left the file's handle open";
}

TEST_F(Find, LargeDirectoryProbeKeepsOnlyMatches)
{
    mkdirs("c/big");
    std::set<std::u16string> want;
    for (int i = 0; i < 3000; i++) {
        std::string name = "file" + std::to_string(i) + (i % 3 ? ".txt" : "");
        touch("c/big/" + name);
        // Of the 3000 names only i = 12 passes: 12 is divisible by 3, so its name is plain
        // "file12", six characters long. Names such as file120.txt have a digit at index 6 and
        // must not match.
        if (name.rfind("file12", 0) == 0 && (name.size() == 6 || name[6] == '.'))
            want.insert(u16(name));
    }
    // With this one the pattern has two matches, one without an extension and one in other case.
    touch("c/big/FILE12.EXE");
    want.insert(u"FILE12.EXE");
    auto found = find_all(u"C:\\big\\file12.*");
    EXPECT_EQ(std::set<std::u16string>(found.begin(), found.end()), want);
}

} // namespace

namespace {

// Listings kept between runs live under a private XDG_RUNTIME_DIR of the test's own.
class KeptListing : public Find {
protected:
    void SetUp() override
    {
        Find::SetUp();
        mkdirs("run");
        // Set explicitly, since the mode given by mkdir depends on the umask and a runtime folder
        // open to others is refused.
        ASSERT_EQ(chmod(path("run").c_str(), 0700), 0);
        set_env("XDG_RUNTIME_DIR", path("run"));
    }

    std::string cache_file(const std::string &rel) const
    {
        return path("run/quor-listings/") + quortest::kept_listing_name(stat_of(rel));
    }
    // A listing of the folder as if read now, in the cache's file form.
    std::string listing_of(const std::string &rel, const std::vector<std::string> &names) const
    {
        // The stat is taken at the call, but the names are the caller's and need not exist in the
        // folder. That lets tests forge a listing that looks current.
        return quortest::kept_listing(path(rel), stat_of(rel), names);
    }
    void write_file(const std::string &file, const std::string &data) const
    {
        int fd = open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        // A failed ASSERT leaves only this helper; the calling test goes on.
        ASSERT_GE(fd, 0) << file;
        ASSERT_EQ(write(fd, data.data(), data.size()), ssize_t(data.size()));
        close(fd);
    }
};

// The one rule for every kept listing, field by field.
TEST(ListingTrustRule, SameFolderStateAndReadWellAfterItsLastChange)
{
    struct stat st {};
    st.st_dev = 8, st.st_ino = 42, st.st_size = 4096, st.st_nlink = 3;
    st.st_mtim = {1000, 250000000};
    st.st_ctim = {1000, 500000000};
    const struct timespec later = {1000, 700000000};  // 200 ms after the change
    // A stamp joins the folder's stat with the time it was read. listing_keepable judges the gap
    // between the two, listing_current compares the stamp with a newer stat.
    host::listing_stamp good = host::stamp_of(st, later);
    EXPECT_TRUE(host::listing_keepable(good));
    EXPECT_TRUE(host::listing_current(good, st));

    // Each entry alters one field alone, so a field dropped from the comparison is named by the
    // failure.
    struct {
        const char *what;
        void (*change)(struct stat &);
    } changes[] = {
        {"device", [](struct stat &s) { s.st_dev++; }},
        {"inode", [](struct stat &s) { s.st_ino++; }},
        {"size", [](struct stat &s) { s.st_size += 4096; }},
        {"link count", [](struct stat &s) { s.st_nlink++; }},
        {"modification ns", [](struct stat &s) { s.st_mtim.tv_nsec++; }},
        {"change ns", [](struct stat &s) { s.st_ctim.tv_nsec++; }},
        {"change s", [](struct stat &s) { s.st_ctim.tv_sec++; }},
    };
    for (auto &c : changes) {
        struct stat now = st;
        c.change(now);
        EXPECT_FALSE(host::listing_current(good, now)) << c.what;
    }

    // With fractions in the times, a gap of 50 ms is too short and 101 ms is enough. When both
    // times are whole seconds the file system may keep no fractions, so 1.5 s is still too short
    // and 2.2 s is enough. In the last row the gap is 18 * 10^18 seconds, more than a signed
    // 64-bit count can hold, and it must still count as long.
    struct {
        struct timespec ctime, mtime, read;
        bool keepable;
    } reads[] = {
        {{1000, 500000000}, {1000, 1}, {1000, 550000000}, false}, // 50 ms: same tick possible
        {{1000, 500000000}, {1000, 1}, {1000, 601000000}, true},
        {{1000, 500000000}, {1000, 1}, {999, 0}, false},          // read before the change
        {{1000, 0}, {1000, 0}, {1001, 500000000}, false},         // whole seconds: 1.5 s
        {{1000, 0}, {1000, 0}, {1002, 200000000}, true},          // 2.2 s
        {{-9000000000000000000LL, 0}, {0, 1}, {9000000000000000000LL, 0}, true},
    };
    for (auto &r : reads) {
        struct stat s = st;
        s.st_ctim = r.ctime;
        s.st_mtim = r.mtime;
        EXPECT_EQ(host::listing_keepable(host::stamp_of(s, r.read)), r.keepable)
            << r.ctime.tv_sec << "." << r.ctime.tv_nsec << " read at " << r.read.tv_sec << "."
            << r.read.tv_nsec;
    }

    // A read stamped later than the clock now shows: the clock went back since.
    struct timespec future;
    clock_gettime(CLOCK_REALTIME, &future);
    future.tv_sec += 3600;
    struct stat s = st;
    // The change lies 10 s before the read, long enough by the gap rule, so only the comparison
    // with the clock can refuse this stamp.
    s.st_ctim = {future.tv_sec - 10, 0};
    s.st_mtim = {future.tv_sec - 10, 1};
    EXPECT_FALSE(host::listing_current(host::stamp_of(s, future), s));
}

TEST_F(KeptListing, AListingIsKeptBetweenRunsAndAFileCreatedRightAfterIsFound)
{
    using names = std::vector<std::u16string>;
    mkdirs("c/bin");
    touch("c/bin/tool.exe");
    // Without the wait the search would read the folder too soon after touch and keep no listing.
    wait_until_settled("c/bin");
    EXPECT_EQ(find_all(u"C:\\bin\\tool.*"), (names{u"tool.exe"}));

    // What the next run finds: the listing, for this state of the folder only.
    struct stat st = stat_of("c/bin");
    auto kept = host::listing_cache::load(st);
    ASSERT_TRUE(kept) << "no listing kept in " << cache_file("c/bin");
    std::string entry;
    // The lookup ignores case and returns the spelling on disk.
    EXPECT_EQ(kept->lookup(u"TOOL.EXE", entry), host::listing::found);
    EXPECT_EQ(entry, "tool.exe");
    struct stat cache_dir;
    ASSERT_EQ(stat(path("run/quor-listings").c_str(), &cache_dir), 0);
    EXPECT_EQ(cache_dir.st_mode & 0777, 0700u);

    // Adding a file changes the folder's times, so the kept listing no longer fits. There is no
    // wait here: the new name must be found at once.
    touch("c/bin/tool.com");
    EXPECT_FALSE(host::listing_cache::load(stat_of("c/bin")));
    EXPECT_EQ(GetFileAttributesW(u"C:\\bin\\TOOL.COM"), DWORD(FILE_ATTRIBUTE_NORMAL));
    EXPECT_EQ(find_all(u"C:\\bin\\tool.*"), (names{u"tool.com", u"tool.exe"}));
    ASSERT_EQ(unlink(path("c/bin/tool.exe").c_str()), 0);
    EXPECT_EQ(GetFileAttributesW(u"C:\\bin\\tool.exe"), INVALID_FILE_ATTRIBUTES);
    EXPECT_EQ(GetLastError(), DWORD(ERROR_FILE_NOT_FOUND));
    EXPECT_EQ(find_all(u"C:\\bin\\tool.*"), (names{u"tool.com"}));
}

// A cache file that claims a name the folder lacks, for the folder as it is, passes every
// check of the reader; still nothing finds the name.
TEST_F(KeptListing, ACacheFileNeverMakesANameAppear)
{
    mkdirs("c/bin");
    touch("c/bin/real.exe");
    wait_until_settled("c/bin");
    mkdirs("run/quor-listings");
    ASSERT_EQ(chmod(path("run/quor-listings").c_str(), 0700), 0);
    // ghost.exe is not in the folder at all, and Real.EXE differs from the real file only in case.
    write_file(cache_file("c/bin"), listing_of("c/bin", {".", "..", "real.exe", "ghost.exe", "Real.EXE"}));
    // Without this check the test could pass merely because the forged file was ignored.
    ASSERT_TRUE(host::listing_cache::load(stat_of("c/bin"))) << "the forged file is current";

    DWORD error = 0;
    EXPECT_TRUE(find_all(u"C:\\bin\\ghost.*", &error).empty());
    EXPECT_EQ(error, DWORD(ERROR_FILE_NOT_FOUND));
    EXPECT_EQ(GetFileAttributesW(u"C:\\bin\\ghost.exe"), INVALID_FILE_ATTRIBUTES);
    EXPECT_EQ(find_all(u"C:\\bin\\real.*"), (std::vector<std::u16string>{u"real.exe"}));
    // The case-insensitive lookup confirms its pick and reads the folder when it is gone.
    HANDLE h = CreateFileW(u"C:\\bin\\REAL.exe", GENERIC_READ, 3, nullptr, OPEN_EXISTING, 0, nullptr);
    EXPECT_NE(h, INVALID_HANDLE_VALUE);
    CloseHandle(h);
}

// Whatever a lookup in a kept file answers, it is within the file and it is an answer to
// what was asked: a name that matches it ignoring case, or none.
void expect_sound_answers(const host::indexed_listing &l, const std::vector<std::string> &asked,
                          const std::string &what)
{
    for (const std::string &a : asked) {
        std::string entry;
        // A name that is not found is accepted: damage may lose an entry but must not yield a
        // wrong one.
        if (l.lookup(u16(a), entry) == host::listing::found) {
            EXPECT_TRUE(host::same_ignoring_case(entry, u16(a))) << what << ": " << a << " gave " << entry;
        }
    }
    // The bounds are those of a Unix file name: 1 to 255 bytes, without a slash or NUL. The lambda
    // captures nothing, so it can be passed as a plain function pointer.
    auto check = [](void *, std::string_view n) {
        ASSERT_TRUE(!n.empty() && n.size() <= 255 && n.find('/') == n.npos && n.find('\0') == n.npos);
    };
    l.candidates(u"", check, nullptr);
}

TEST_F(KeptListing, DamagedTruncatedOrForeignFilesAreIgnored)
{
    mkdirs("c/bin");
    wait_until_settled("c/bin");
    // Taken once and used for every view below, so nothing may change c/bin from here on; the
    // later folder c/other is made beside it.
    const struct stat st = stat_of("c/bin");
    const std::vector<std::string> held = {".", "..", "a.exe", "B", "Zed.Com", "\xce\xa9mega"};
    const std::string good = listing_of("c/bin", held);
    auto l = host::listing_cache::view(good.data(), good.size(), st);
    ASSERT_TRUE(l);
    for (const std::string &n : held) {
        std::string entry;
        EXPECT_EQ(l->lookup(u16(n), entry), host::listing::found) << n;
        EXPECT_EQ(entry, n);
    }

    // Every shorter length is tried, from 0 to one byte less than the whole.
    for (size_t len = 0; len < good.size(); len++)
        EXPECT_FALSE(host::listing_cache::view(good.data(), len, st)) << "cut at " << len;
    std::string longer = good + "x";
    EXPECT_FALSE(host::listing_cache::view(longer.data(), longer.size(), st));
    // The header is checked whole; a change past it is caught where it is read, or leads
    // to no name that was not asked for.
    std::vector<std::string> asked = held;
    asked.insert(asked.end(), {"A.EXE", "b", "zed.com", "\xcf\x89MEGA", "ghost"});
    // Each byte is damaged in three ways, one bit at a time. In the first 152 bytes, the header,
    // any change must make view refuse the file; after that, view may accept it if its answers
    // stay sound.
    for (size_t i = 0; i < good.size(); i++) {
        for (unsigned char flip : {0x01, 0x10, 0x80}) {
            std::string bad = good;
            bad[i] = char(bad[i] ^ flip);
            auto v = host::listing_cache::view(bad.data(), bad.size(), st);
            if (i < 152) {
                EXPECT_FALSE(v) << "header byte " << i;
            } else if (v) {
                expect_sound_answers(*v, asked, "byte " + std::to_string(i));
            }
        }
    }
    // Well-formed, but of another folder, or with names no folder can hold.
    mkdirs("c/other");
    wait_until_settled("c/other");
    EXPECT_FALSE(host::listing_cache::view(good.data(), good.size(), stat_of("c/other")));
    // The names break one rule each: a slash, no characters, 256 bytes where 255 is the most, and
    // a NUL inside. The last needs its length given, as the literal would otherwise end at the
    // NUL.
    for (std::string odd : {std::string("a/b"), std::string(), std::string(256, 'n'),
                            std::string("a\0b", 3)}) {
        std::string bad = listing_of("c/bin", {".", odd});
        auto v = host::listing_cache::view(bad.data(), bad.size(), st);
        // The header is right, so view accepts the file; bad names are noticed only when
        // candidates reads them.
        ASSERT_TRUE(v);
        std::string entry;
        EXPECT_EQ(v->candidates(u"", [](void *, std::string_view) {}, nullptr), host::listing::damaged)
            << odd.size();
    }
}

TEST_F(KeptListing, NoCacheWithoutAPrivateRuntimeFolder)
{
    mkdirs("c/bin");
    touch("c/bin/tool.exe");
    wait_until_settled("c/bin");
    mkdirs("open");
    ASSERT_EQ(chmod(path("open").c_str(), 0755), 0);
    mkdirs("shared/quor-listings");
    ASSERT_EQ(chmod(path("shared").c_str(), 0700), 0);
    ASSERT_EQ(chmod(path("shared/quor-listings").c_str(), 0777), 0);
    // Three values that must be refused: a folder others can read, a path that is not absolute,
    // and a private folder whose quor-listings is open to everyone.
    for (std::string runtime : {path("open"), std::string("run"), path("shared")}) {
        set_env("XDG_RUNTIME_DIR", runtime);
        mkdirs("c/bin/sub");  // a new state of the folder, read afresh
        ASSERT_EQ(rmdir(path("c/bin/sub").c_str()), 0);
        wait_until_settled("c/bin");
        // Refusing the cache must not affect the search itself.
        EXPECT_EQ(find_all(u"C:\\bin\\tool.*"), (std::vector<std::u16string>{u"tool.exe"}));
        EXPECT_FALSE(host::listing_cache::load(stat_of("c/bin"))) << runtime;
    }
    struct stat st;
    // Refused values leave nothing behind: no folder is made in open, and the run folder from
    // SetUp holds no listing for this state.
    EXPECT_NE(stat(path("open/quor-listings").c_str(), &st), 0);
    EXPECT_NE(stat(cache_file("c/bin").c_str(), &st), 0);
    unset_env("XDG_RUNTIME_DIR");
    EXPECT_FALSE(host::listing_cache::load(stat_of("c/bin")));
}

} // namespace
