/* search_path's decisions on the fake: the search list, the candidates in their order, the
 * trace, the bounds of its fixed arrays and the copy of the answer. */
#include "unit/launcher_fixture.h"

namespace {

// Adds two helpers to the common fixture: search() runs one lookup and turns its outcome into
// text, and queries() then reads from the call log which file names were asked for.
class SearchTest : public LauncherTest {
protected:
    /* The candidates and probes in the order the search asked for them. */
    std::vector<std::string> queries()
    {
        std::vector<std::string> out;
        // The result is cut off and the closing parenthesis kept, so a logged call such as
        // FindFirstFileW("x") = 1 is compared as FindFirstFileW("x"). The tests can then list
        // names without caring what each query returned.
        for (auto &line : fake::calls({"GetFileAttributesW", "FindFirstFileW"}))
            out.push_back(line.substr(0, line.find(") = ") + 1));
        return out;
    }

    /* Runs the search; "FALSE" or the path found. */
    std::string search(const std::u16string &name)
    {
        // A marker that no search can return. It shows whether search_path leaves the caller's
        // pointer alone when it finds nothing.
        WCHAR *found = (WCHAR *)0x1;
        BOOL r = search_path(name.c_str(), &found);
        if (!r) {
            EXPECT_EQ(found, (WCHAR *)0x1) << "written although nothing was found";
            return "FALSE";
        }
        return s(found);
    }
};

} // namespace

TEST_F(SearchTest, BareNameGoesThroughCurrentDirectoryThenPath)
{
    // The second entry has a semicolon inside quotes, so it must stay one folder, and its quotes
    // must be gone before file names are built from it.
    fake::env[u"PATH"] = u"C:\\bin;\"C:\\my;tools\"";
    fake::env[u"PATHEXT"] = u".COM;.EXE";
    fake::files[u"C:\\my;tools\\ls.exe"] = FILE_ATTRIBUTE_NORMAL;
    // A file of another name in C:\bin: the folder is not empty, yet the probe for ls.* must not
    // match there.
    fake::files[u"C:\\bin\\other"] = FILE_ATTRIBUTE_NORMAL;

    std::string err;
    std::string found;
    err = stderr_of([&] { found = search(u"ls"); });
    EXPECT_EQ(found, "C:\\my;tools\\ls.EXE"); /* the suffix as written */
    // The trace shows the list as it is before splitting, with "." put in front of PATH and the
    // quotes still on. Its string format doubles backslashes and escapes quotes, hence the many
    // backslashes here.
    EXPECT_EQ(err, "0024:trace:elvet:search_path Searching in "
                   "'L\".;C:\\\\bin;\\\"C:\\\\my;tools\\\"\"' for 'L\"ls\"'\n");
    // Each folder gets one wildcard probe first, and the suffixes are tried only where the probe
    // matches. C:\cwd and C:\bin therefore cost one query each, and .COM and .EXE are asked for in
    // C:\my;tools alone.
    EXPECT_EQ(queries(), (std::vector<std::string>{
                             "FindFirstFileW(\"C:\\cwd\\ls.*\")",
                             "FindFirstFileW(\"C:\\bin\\ls.*\")",
                             "FindFirstFileW(\"C:\\my;tools\\ls.*\")",
                             "GetFileAttributesW(\"C:\\my;tools\\ls.COM\")",
                             "GetFileAttributesW(\"C:\\my;tools\\ls.EXE\")",
                         }));
}

/* The current folder is searched only where the platform allows it, asked once per bare
 * name before anything is looked for; a skip is a warn line, and the search list the trace
 * shows is PATH alone. A name with a folder part is looked for where it says. */
TEST_F(SearchTest, CurrentFolderOnlyWhereThePlatformAllowsIt)
{
    // The file lies in the current folder in all rows, so only the platform's answer decides
    // whether it is found. In the last row no folder remains: the list is empty and nothing is
    // queried.
    const struct {
        const char *what;
        const char16_t *path; /* null: unset */
        BOOL allowed;
        // Written as the trace prints it, with doubled backslashes.
        std::string list;
        std::vector<std::string> queries;
    } cases[] = {
        {"allowed", u"C:\\bin", TRUE, ".;C:\\\\bin",
         {"FindFirstFileW(\"C:\\cwd\\ls.*\")", "GetFileAttributesW(\"C:\\cwd\\ls.com\")"}},
        {"refused", u"C:\\bin", FALSE, "C:\\\\bin", {"FindFirstFileW(\"C:\\bin\\ls.*\")"}},
        {"refused, no PATH", nullptr, FALSE, "", {}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        fake::reset();
        if (c.path)
            fake::env[u"PATH"] = c.path;
        fake::env[u"PATHEXT"] = u".com";
        fake::files[u"C:\\cwd\\ls.com"] = FILE_ATTRIBUTE_NORMAL;
        fake::need_current_directory = [allowed = c.allowed](LPCWSTR) { return allowed; };
        std::string found, err = stderr_of([&] { found = search(u"ls"); });
        EXPECT_EQ(found, c.allowed ? "C:\\cwd\\ls.com" : "FALSE");
        // A list of exactly one call also proves that the question is not repeated. to_string
        // turns the BOOL into the 1 or 0 of the log.
        EXPECT_EQ(fake::calls({"NeedCurrentDirectoryForExePathW"}),
                  (std::vector<std::string>{"NeedCurrentDirectoryForExePathW(\"ls\") = " +
                                            std::to_string(c.allowed)}));
        // Entry 0 is the reading of PATH, so entry 1 has to be the question. A folder resolved
        // earlier would push it further back.
        EXPECT_EQ(fake::call_names({"GetEnvironmentVariableW", "NeedCurrentDirectoryForExePathW",
                                    "GetFullPathNameW"})[1],
                  "NeedCurrentDirectoryForExePathW")
            << "asked after PATH is read, before any folder";
        std::string warned = "0024:warn:elvet:search_path the current folder is skipped in the "
                             "search for L\"ls\"\n";
        // The warning comes before the trace line, because the decision is made while the list is
        // still being put together.
        EXPECT_EQ(err, (c.allowed ? std::string() : warned) +
                           "0024:trace:elvet:search_path Searching in 'L\"" + c.list +
                           "\"' for 'L\"ls\"'\n");
        EXPECT_EQ(queries(), c.queries);
    }

    fake::reset();
    fake::need_current_directory = [](LPCWSTR) { return FALSE; };
    fake::env[u"PATHEXT"] = u".com";
    fake::files[u"C:\\cwd\\ls.com"] = FILE_ATTRIBUTE_NORMAL;
    // The refusal is still in force and the file is still found: ".\" names a folder, so the
    // platform is not asked at all.
    EXPECT_EQ(search(u".\\ls"), "C:\\cwd\\ls.com");
    EXPECT_TRUE(fake::calls({"NeedCurrentDirectoryForExePathW"}).empty());
}

/* The platform's documented rule, as the fake plays it: the variable turns the current
 * folder off, whatever its value. */
TEST_F(SearchTest, NoDefaultCurrentDirectoryInExePathTurnsTheCurrentFolderOff)
{
    // Set, but to an empty value, since it is the presence of the variable that counts. PATH is
    // unset, so without the current folder there is nowhere left to look and no query may appear.
    fake::env[u"NoDefaultCurrentDirectoryInExePath"] = u"";
    fake::files[u"C:\\cwd\\ls.com"] = FILE_ATTRIBUTE_NORMAL;
    EXPECT_EQ(search(u"ls"), "FALSE");
    EXPECT_TRUE(queries().empty());
}

TEST_F(SearchTest, NameWithSuffixIsTriedAloneFirstAndSuffixesFollowTheWholeName)
{
    // Only a.b.exe exists. The suffix has to be added to the whole name; replacing ".b" would ask
    // for a.exe and miss it.
    fake::env[u"PATHEXT"] = u".exe";
    fake::files[u"C:\\cwd\\a.b.exe"] = FILE_ATTRIBUTE_NORMAL;
    EXPECT_EQ(search(u"a.b"), "C:\\cwd\\a.b.exe");
    // The dot in the name earns it a try as it stands, before the probe. A name without a dot gets
    // no such query.
    EXPECT_EQ(queries(), (std::vector<std::string>{
                             "GetFileAttributesW(\"C:\\cwd\\a.b\")",
                             "FindFirstFileW(\"C:\\cwd\\a.b.*\")",
                             "GetFileAttributesW(\"C:\\cwd\\a.b.exe\")",
                         }));
}

TEST_F(SearchTest, SuffixListDefaultsWhenUnsetOrTooLong)
{
    // The empty string stands for an unset variable, and 8192 units are too many. In both cases
    // the default list is used as a whole; the long value is not cut to size.
    for (std::u16string pathext : {std::u16string(), std::u16string(8192, u'x')}) {
        SCOPED_TRACE(pathext.size());
        fake::reset();
        if (!pathext.empty())
            fake::env[u"PATHEXT"] = pathext;
        // A file without a suffix satisfies the probe t.*, so all the default suffixes are tried
        // and their order becomes visible. The file itself is never the answer, because "t" alone
        // is not among the candidates.
        fake::files[u"C:\\cwd\\t"] = FILE_ATTRIBUTE_NORMAL;
        EXPECT_EQ(search(u"t"), "FALSE");
        EXPECT_EQ(queries(), (std::vector<std::string>{
                                 "FindFirstFileW(\"C:\\cwd\\t.*\")",
                                 "GetFileAttributesW(\"C:\\cwd\\t.bat\")",
                                 "GetFileAttributesW(\"C:\\cwd\\t.com\")",
                                 "GetFileAttributesW(\"C:\\cwd\\t.cmd\")",
                                 "GetFileAttributesW(\"C:\\cwd\\t.exe\")",
                             }));
    }
}

TEST_F(SearchTest, EmptySuffixItemsTestThePlainStemInTheirPlace)
{
    // Splits into five items: empty, .A, empty, .B and empty. The empty ones at the start, in the
    // middle and at the end each ask for "t" itself.
    fake::env[u"PATHEXT"] = u";.A;;.B;";
    // Makes the probe match while no candidate does, so the search walks the list to its end.
    fake::files[u"C:\\cwd\\t.c"] = FILE_ATTRIBUTE_NORMAL;
    EXPECT_EQ(search(u"t"), "FALSE");
    EXPECT_EQ(queries(), (std::vector<std::string>{
                             "FindFirstFileW(\"C:\\cwd\\t.*\")",
                             "GetFileAttributesW(\"C:\\cwd\\t\")",
                             "GetFileAttributesW(\"C:\\cwd\\t.A\")",
                             "GetFileAttributesW(\"C:\\cwd\\t\")",
                             "GetFileAttributesW(\"C:\\cwd\\t.B\")",
                             "GetFileAttributesW(\"C:\\cwd\\t\")",
                         }));
}

TEST_F(SearchTest, PathOnlyWhenItFits)
{
    /* ".;" and the value share 8192 units: 8189 fit, 8190 do not. */
    for (size_t len : {8189u, 8190u}) {
        SCOPED_TRACE(len);
        fake::reset();
        // "C:\p;" is 5 units, so the value is exactly len long. With ".;" and the terminator 8189
        // comes to 8192 and fits, while 8190 comes to 8193.
        std::u16string path = u"C:\\p;" + std::u16string(len - 5, u'q');
        fake::env[u"PATH"] = path;
        std::string err = stderr_of([&] { search(u"t"); });
        bool full = err.find("C:\\\\p;") != std::string::npos;
        // A PATH that does not fit is left out entirely, so not even its short first entry is
        // searched.
        EXPECT_EQ(full, len == 8189);
        EXPECT_EQ(queries().front(), "FindFirstFileW(\"C:\\cwd\\t.*\")");
        // Two probes are the current folder and C:\p, one is the current folder alone.
        EXPECT_EQ(queries().size(), full ? 2u : 1u); /* the q... entry is too long to search */
    }
}

TEST_F(SearchTest, BareNameOf260IsRefusedAt259Searched)
{
    // The refusal comes before the trace line, so standard error stays empty as well.
    std::string err = stderr_of([&] { EXPECT_EQ(search(std::u16string(260, u'n')), "FALSE"); });
    EXPECT_EQ(err, "");
    EXPECT_TRUE(fake::call_names({"GetFullPathNameW", "GetFileAttributesW", "FindFirstFileW"}).empty());

    fake::reset();
    // 259 units and the terminator just fill 260, so the name is accepted and traced. With
    // "C:\cwd\" in front it no longer fits.
    err = stderr_of([&] { EXPECT_EQ(search(std::u16string(259, u'n')), "FALSE"); });
    EXPECT_NE(err.find("Searching in 'L\".\"' for"), std::string::npos);
    /* The directory is resolved, but no candidate would fit: none is built. */
    EXPECT_EQ(fake::call_names({"GetFullPathNameW", "GetFileAttributesW", "FindFirstFileW"}),
              std::vector<std::string>{"GetFullPathNameW"});
}

TEST_F(SearchTest, CandidatesThatWouldNotFitAreSkipped)
{
    /* 250 units of directory: the stem and ".*" fit, a long suffix does not. */
    std::u16string dir = u"C:\\" + std::u16string(246, u'd');
    // The folder and its joining backslash take 250 units. "abc.*" and "abc.e" bring that to 255,
    // below the limit of 260, while "abc.longsuffix" would bring it to 264.
    fake::env[u"PATH"] = dir;
    fake::env[u"PATHEXT"] = u".longsuffix;.e";
    fake::files[dir + u"\\abc.e"] = FILE_ATTRIBUTE_NORMAL;
    EXPECT_EQ(search(u"abc"), s((dir + u"\\abc.e").c_str()));
    auto q = queries();
    // The assertion guards the index below. A suffix that does not fit is passed over without
    // ending the list, so .e is still reached.
    ASSERT_EQ(q.size(), 3u); /* cwd probe, probe, .e: .longsuffix would not fit */
    EXPECT_EQ(q[2], "GetFileAttributesW(\"" + s((dir + u"\\abc.e").c_str()) + "\")");
}

TEST_F(SearchTest, EntriesThatCannotBeResolvedOrAreTooLongAreSkipped)
{
    // After the current folder the list holds the 300-unit entry, an empty one, C:\b and a last
    // empty one. The answer in C:\b ends the search, so the last entry never reaches
    // GetFullPathNameW.
    fake::env[u"PATH"] = std::u16string(300, u'z') + u";;C:\\b;";
    fake::files[u"C:\\b\\t.exe"] = FILE_ATTRIBUTE_NORMAL;
    fake::env[u"PATHEXT"] = u".exe";
    EXPECT_EQ(search(u"t"), "C:\\b\\t.exe");
    /* The empty entry fails to resolve; the 300-unit one is never even resolved. */
    EXPECT_EQ(fake::calls({"GetFullPathNameW"}),
              (std::vector<std::string>{"GetFullPathNameW(\".\", 260) = 6 \"C:\\cwd\"",
                                        "GetFullPathNameW(\"\", 260) = 0",
                                        "GetFullPathNameW(\"C:\\b\", 260) = 4 \"C:\\b\""}));
}

TEST_F(SearchTest, QuotesGroupAndAreRemovedAtEachEndOnItsOwn)
{
    // A quote is removed only at the very start or end of an entry, and each end is treated by
    // itself: C:\q2" loses its single quote, while the inner pair in C:\a"b"c stays.
    const struct {
        std::u16string path;
        std::vector<std::string> entries; /* as handed to GetFullPathNameW */
    } cases[] = {
        {u"\"C:\\q1\";C:\\a\"b\"c;C:\\q2\"", {".", "C:\\q1", "C:\\a\"b\"c", "C:\\q2"}},
        {u"\"C:\\q3;C:\\q4", {".", "C:\\q3;C:\\q4"}},   /* unmatched: one entry */
        {u"C:\\r;", {".", "C:\\r", ""}},               /* a last, empty entry */
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(fake::narrow(c.path.c_str()));
        fake::reset();
        fake::env[u"PATH"] = c.path;
        // None of these folders holds a file, so the search goes through the whole list and each
        // entry gets resolved.
        search(u"t");
        std::vector<std::string> entries;
        // The entry starts at position 18, after the 16 letters of the function name, the
        // parenthesis and the quote, and ends before the buffer size.
        for (auto &line : fake::calls({"GetFullPathNameW"}))
            entries.push_back(line.substr(18, line.find("\", 260)") - 18));
        EXPECT_EQ(entries, c.entries);
    }
}

TEST_F(SearchTest, NameWithDirectoryIsSearchedThereOnly)
{
    fake::env[u"PATH"] = u"C:\\bin";
    fake::env[u"PATHEXT"] = u".exe";
    fake::files[u"C:\\v1.2\\tool.exe"] = FILE_ATTRIBUTE_NORMAL;
    // The same program on PATH. It must not be looked for, since the name already says which
    // folder to use.
    fake::files[u"C:\\bin\\tool.exe"] = FILE_ATTRIBUTE_NORMAL;
    std::string err = stderr_of([&] { EXPECT_EQ(search(u"C:/v1.2/tool"), "C:\\v1.2\\tool.exe"); });
    // The list is now the folder of the full name, with its closing backslash and the slashes
    // converted, and the name is reduced to its last part.
    EXPECT_EQ(err, "0024:trace:elvet:search_path Searching in 'L\"C:\\\\v1.2\\\\\"' for 'L\"tool\"'\n");
    /* The dot of the directory does not count as a suffix: no plain candidate. */
    EXPECT_EQ(queries(), (std::vector<std::string>{"FindFirstFileW(\"C:\\v1.2\\tool.*\")",
                                                   "GetFileAttributesW(\"C:\\v1.2\\tool.exe\")"}));
    EXPECT_TRUE(fake::calls({"GetEnvironmentVariableW"}).size() == 1); /* PATHEXT only */
}

TEST_F(SearchTest, NameWithoutFullFormOrWithOversizeStemIsNotSearched)
{
    // A result of 0 is how GetFullPathNameW reports failure. Without a full name there is no
    // folder to search.
    fake::get_full_path_name = [](LPCWSTR, DWORD, LPWSTR) -> DWORD { return 0; };
    EXPECT_EQ(search(u"C:\\x"), "FALSE");
    fake::reset();
    // The last part alone has 260 units, so it leaves no room for a terminator and is refused as a
    // bare name of that length is.
    EXPECT_EQ(search(u"C:\\" + std::u16string(260, u's')), "FALSE");
    EXPECT_TRUE(fake::call_names({"GetFileAttributesW", "FindFirstFileW"}).empty());
}

TEST_F(SearchTest, ADirectoryCountsAsFoundAndTheEarlierDirectoryWins)
{
    fake::env[u"PATH"] = u"C:\\one;C:\\two";
    fake::env[u"PATHEXT"] = u".com;.exe";
    fake::files[u"C:\\one\\app.exe"] = FILE_ATTRIBUTE_DIRECTORY;
    // .com stands before .exe in PATHEXT, yet C:\one wins: all suffixes are tried in one folder
    // before the next folder is looked at.
    fake::files[u"C:\\two\\app.com"] = FILE_ATTRIBUTE_NORMAL;
    EXPECT_EQ(search(u"app"), "C:\\one\\app.exe");
}

TEST_F(SearchTest, FailedCopyOfTheAnswerEndsWithOutOfMemoryForTheName)
{
    fake::files[u"C:\\cwd\\x.exe"] = FILE_ATTRIBUTE_NORMAL;
    fake::fail_allocation("_wcsdup", 1);
    // The run ends with exit code 1 from inside the search. The insert below is the name as asked
    // for, not the path that was found.
    EXPECT_EQ(fake::run([&] { search(u"x"); }), 1);
    EXPECT_EQ(fake::calls({"FormatMessageW"}),
              std::vector<std::string>{"FormatMessageW(0x3100, NULL, 14, 0, 0, insert=\"x\") = 63"});
}

/* A query that fails for want of memory is no absence: the search ends there with the
 * error and the name, and never takes a later folder's program. */
TEST_F(SearchTest, AQueryWithoutMemoryEndsTheSearchThere)
{
    const struct {
        const char *what;
        // The exact path whose query fails, used as the key in query_errors.
        std::u16string failing;
    } cases[] = {
        {"the probe", u"C:\\big\\progA.*"},
        {"a candidate", u"C:\\big\\progA.com"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        fake::reset();
        fake::env[u"PATH"] = u"C:\\big;C:\\ok";
        fake::env[u"PATHEXT"] = u".com;.exe";
        // Lets the probe match in C:\big, so that the second row gets as far as asking for
        // progA.com there.
        fake::files[u"C:\\big\\progA.exe"] = FILE_ATTRIBUTE_NORMAL;
        // The tempting wrong answer: taking the failed query for a missing file would lead the
        // search here.
        fake::files[u"C:\\ok\\progA.com"] = FILE_ATTRIBUTE_NORMAL;
        fake::query_errors[c.failing] = ERROR_NOT_ENOUGH_MEMORY;
        EXPECT_EQ(fake::run([&] { search(u"progA"); }), 1);
        // 8 is ERROR_NOT_ENOUGH_MEMORY, the code of the failed query itself; a failed copy of the
        // answer reports 14.
        EXPECT_EQ(fake::calls({"FormatMessageW"}),
                  std::vector<std::string>{"FormatMessageW(0x3100, NULL, 8, 0, 0, insert=\"progA\") = 54"});
        // Folders are visited in order, so a last query outside C:\ok proves that this folder was
        // never reached.
        EXPECT_EQ(queries().back().find("C:\\ok"), std::string::npos) << queries().back();
    }
}

/* Where the directory and the stem come from in the odd forms of a name or an entry. */
TEST_F(SearchTest, DirectoryAndStemOfOddNamesAndEntries)
{
    // Only the probes are listed, since they show the folder and the stem. In the last row the
    // folder part "C:\a;b\" goes through the same splitting as PATH and becomes C:\a and the
    // relative b\, which resolves below C:\cwd.
    const struct {
        const char *what;
        std::u16string path, name;
        std::vector<std::string> probes;
    } cases[] = {
        {"an entry ending in a backslash gets no second one", u"C:\\;C:\\b\\", u"t",
         {"C:\\cwd\\t.*", "C:\\t.*", "C:\\b\\t.*"}},
        {"an empty name has an empty stem", u"", u"", {"C:\\cwd\\.*"}},
        {"a name ending in a backslash has an empty stem", u"C:\\bin", u"C:\\d\\", {"C:\\d\\.*"}},
        {"a drive-relative name goes by its full form", u"C:\\bin", u"C:t", {"C:\\cwd\\t.*"}},
        {"a slash makes the path form", u"C:\\bin", u"sub/t", {"C:\\cwd\\sub\\t.*"}},
        {"a semicolon in the directory part splits it", u"C:\\bin", u"C:\\a;b\\t",
         {"C:\\a\\t.*", "C:\\cwd\\b\\t.*"}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        fake::reset();
        fake::env[u"PATH"] = c.path;
        EXPECT_EQ(search(c.name), "FALSE");
        std::vector<std::string> probes;
        // The path starts at position 16, after the 14 letters of the function name, the
        // parenthesis and the quote.
        for (auto &line : fake::calls({"FindFirstFileW"}))
            probes.push_back(line.substr(16, line.find("\") = ") - 16));
        EXPECT_EQ(probes, c.probes);
    }
}

TEST_F(SearchTest, AnEmptyNameTriesEachSuffixAlone)
{
    fake::env[u"PATHEXT"] = u".x;.y";
    // A file whose whole name is a suffix. With an empty stem the candidates are the suffixes
    // themselves, and .x is asked for first.
    fake::files[u"C:\\cwd\\.y"] = FILE_ATTRIBUTE_NORMAL;
    EXPECT_EQ(search(u""), "C:\\cwd\\.y");
    EXPECT_EQ(queries(), (std::vector<std::string>{"FindFirstFileW(\"C:\\cwd\\.*\")",
                                                   "GetFileAttributesW(\"C:\\cwd\\.x\")",
                                                   "GetFileAttributesW(\"C:\\cwd\\.y\")"}));
}

TEST_F(SearchTest, AFolderShownByItsUnixNameIsJoinedWithASlash)
{
    fake::env[u"PATH"] = u"\\\\?\\unix/;\\\\?\\unix/opt/bin";
    fake::env[u"PATHEXT"] = u".exe";
    // Stands in for the platform's resolver and hands Unix-space names back unchanged; only "."
    // becomes the current folder.
    fake::get_full_path_name = [](LPCWSTR name, DWORD size, LPWSTR buffer) -> DWORD {
        std::u16string n = name;
        if (n == u".")
            n = u"C:\\cwd";
        // As with GetFullPathNameW, a buffer that is too small yields the size needed with the
        // terminator, while success yields the length without it.
        if (n.size() >= size)
            return DWORD(n.size() + 1);
        std::copy(n.begin(), n.end(), buffer);
        buffer[n.size()] = 0;
        return DWORD(n.size());
    };
    fake::files[u"\\\\?\\unix/opt/bin/tool.exe"] = FILE_ATTRIBUTE_NORMAL;
    EXPECT_EQ(search(u"tool"), "\\\\?\\unix/opt/bin/tool.exe");
    EXPECT_EQ(queries(), (std::vector<std::string>{
                             "FindFirstFileW(\"C:\\cwd\\tool.*\")",
                             "FindFirstFileW(\"\\\\?\\unix/tool.*\")",
                             "FindFirstFileW(\"\\\\?\\unix/opt/bin/tool.*\")",
                             "GetFileAttributesW(\"\\\\?\\unix/opt/bin/tool.exe\")",
                         }));
}
