/*
 * Graphical or console program: the rules on a desktop of the test's own (desktop entries
 * in XDG_DATA_HOME and XDG_DATA_DIRS, programs on a PATH of its own, real ELF programs
 * from the system), the desktop entry format, and the answer kept between runs.
 */
#include "desktop/desktop_entries.h"
#include "desktop/kept_answers.h"
#include "desktop/program_kind.h"
#include "testing_seam.h"

#include "support/process_support.h"
#include "support/settled.h"

#include <gtest/gtest.h>

#include <dirent.h>
#include <elf.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace quortest;

namespace {

const char *const x_program = "/usr/bin/xlogo"; /* links libX11 */

std::string entry(const std::string &exec, const std::string &extra = "")
{
    return "[Desktop Entry]\nType=Application\nName=Test\nExec=" + exec + "\n" + extra;
}

/* An ELF image with no dynamic section: what a static program is to the rules. */
std::string static_image()
{
    Elf64_Ehdr eh{};
    memcpy(eh.e_ident, ELFMAG, SELFMAG);
    eh.e_ident[EI_CLASS] = ELFCLASS64;
    eh.e_ident[EI_DATA] = ELFDATA2LSB;
    eh.e_ident[EI_VERSION] = EV_CURRENT;
    eh.e_type = ET_EXEC;
    eh.e_machine = EM_X86_64;
    eh.e_version = EV_CURRENT;
    eh.e_phoff = sizeof eh;
    eh.e_ehsize = sizeof eh;
    eh.e_phentsize = sizeof(Elf64_Phdr);
    eh.e_phnum = 1;
    Elf64_Phdr ph{};
    ph.p_type = PT_LOAD;
    ph.p_filesz = ph.p_memsz = sizeof eh + sizeof ph;
    return std::string(reinterpret_cast<char *>(&eh), sizeof eh) +
           std::string(reinterpret_cast<char *>(&ph), sizeof ph);
}

class ProgramKind : public ::testing::Test {
protected:
    temp_dir tmp;
    std::string home = tmp / "home", share = tmp / "share", bin = tmp / "bin",
                run = tmp / "run";
    std::vector<std::pair<std::string, std::string>> saved;

    void SetUp() override
    {
        for (const std::string &d : {home, home + "/applications", share,
                                     share + "/applications", bin, run})
            ASSERT_EQ(mkdir(d.c_str(), 0700), 0) << d;
        set("XDG_DATA_HOME", home);
        set("XDG_DATA_DIRS", share);
        set("XDG_RUNTIME_DIR", run);
        set("PATH", bin + ":/usr/bin:/bin");
    }
    void TearDown() override
    {
        for (auto it = saved.rbegin(); it != saved.rend(); ++it) {
            if (it->second == "\x01")
                unsetenv(it->first.c_str());
            else
                setenv(it->first.c_str(), it->second.c_str(), 1);
        }
        host::testing_reload_environment();
    }
    void set(const char *name, const std::string &value, bool remove = false)
    {
        const char *old = getenv(name);
        saved.emplace_back(name, old ? old : "\x01");
        if (remove)
            unsetenv(name);
        else
            setenv(name, value.c_str(), 1);
        host::testing_reload_environment();
    }
    std::string script(const std::string &name)
    {
        write_file(bin + "/" + name, "#!/bin/sh\nexit 0\n", 0755);
        return bin + "/" + name;
    }
    std::string link(const std::string &name, const std::string &target)
    {
        EXPECT_EQ(symlink(target.c_str(), (bin + "/" + name).c_str()), 0);
        return bin + "/" + name;
    }
    static std::string rule(const std::string &program)
    {
        return host::classify_program_afresh(program).rule;
    }
};

/* The three rules in their order, one program each. */
TEST_F(ProgramKind, RulesDecideInTheirOrder)
{
    ASSERT_EQ(access(x_program, X_OK), 0) << "x11-apps is a test dependency";
    std::string apps = home + "/applications/", sys = share + "/applications/";

    write_file(apps + "term-viewer.desktop", entry("viewer %f", "Terminal=true\n"));
    link("viewer", x_program);
    write_file(apps + "org.example.Script.desktop", entry("tool.sh %F", "Terminal=false\n"));
    script("tool.sh");
    /* The entry names the link; the file it points at has no entry of its own. */
    write_file(apps + "linked.desktop", entry("gtool"));
    std::string target = script("tool-real");
    link("gtool", target);
    /* An entry naming the file a link points at does not decide for the link. */
    write_file(apps + "x-by-path.desktop", entry(x_program, "Terminal=true\n"));
    link("xview", x_program);
    link("xplain", x_program);
    write_file(bin + "/static", static_image(), 0755);
    script("plain.sh");
    write_file(bin + "/damaged", static_image().substr(0, 70) + "garbage", 0755);
    /* XDG_DATA_HOME before XDG_DATA_DIRS, under another id too. */
    script("both");
    write_file(sys + "a-both.desktop", entry("both"));
    write_file(apps + "z-both.desktop", entry("both", "Terminal=true\n"));
    /* A Hidden entry is ignored, and one in XDG_DATA_HOME hides the system's of its id. */
    script("hidden");
    write_file(apps + "hidden.desktop", entry("hidden", "Hidden=true\n"));
    script("shadowed");
    write_file(sys + "shadow.desktop", entry("shadowed"));
    write_file(apps + "shadow.desktop", entry("shadowed", "Hidden=true\n"));
    /* Subfolders, with the id the desktop gives them. */
    script("nested");
    ASSERT_EQ(mkdir((sys + "kde").c_str(), 0700), 0);
    write_file(sys + "kde/nested.desktop", entry("nested"));
    /* A TryExec that is not there, and a type that is no application. */
    script("tried");
    write_file(apps + "tried.desktop", entry("tried", "TryExec=no-such-program-here\n"));
    script("linktype");
    write_file(apps + "linktype.desktop",
               "[Desktop Entry]\nType=Link\nExec=linktype\nURL=http://x/\n");
    /* The format: comments, blanks around '=', quoting, an action's own Exec. */
    std::string spaced = script("with space");
    write_file(sys + "quoted.desktop",
               "# Exec=plain.sh\n[Desktop Entry]\nType = Application\n"
               "Exec = \"" + spaced + "\" %U\nTerminal[de]=true\n"
               "[Desktop Action other]\nExec=plain.sh\n");
    script("action-only");
    write_file(sys + "actions.desktop", "[Desktop Entry]\nType=Application\nExec=not-here\n"
                                        "[Desktop Action new]\nExec=action-only\n");

    struct row {
        const char *what;
        std::string program;
        const char *rule;
    } rows[] = {
        {"Terminal=true for a display program", bin + "/viewer", "desktop entry term-viewer.desktop: console"},
        {"Terminal=false for a script", bin + "/tool.sh", "desktop entry org.example.Script.desktop: graphical"},
        {"the link the entry names", bin + "/gtool", "desktop entry linked.desktop: graphical"},
        {"the file behind that link", target, "console program"},
        {"a link to a file an entry names", bin + "/xview", "links libX11.so.6: graphical"},
        {"that file by its own name", x_program, "desktop entry x-by-path.desktop: console"},
        {"linking libX11, no entry", bin + "/xplain", "links libX11.so.6: graphical"},
        {"a static program", bin + "/static", "console program"},
        {"a script", bin + "/plain.sh", "console program"},
        {"/bin/true", "/bin/true", "console program"},
        {"a damaged ELF image", bin + "/damaged", "console program"},
        {"XDG_DATA_HOME wins", bin + "/both", "desktop entry z-both.desktop: console"},
        {"a hidden entry", bin + "/hidden", "console program"},
        {"a hidden entry hides the system's", bin + "/shadowed", "console program"},
        {"an entry in a subfolder", bin + "/nested", "desktop entry kde-nested.desktop: graphical"},
        {"a TryExec that is missing", bin + "/tried", "console program"},
        {"a Link entry", bin + "/linktype", "console program"},
        {"a quoted Exec with a blank", spaced, "desktop entry quoted.desktop: graphical"},
        {"only an action names it", bin + "/action-only", "console program"},
    };
    for (const row &r : rows)
        EXPECT_EQ(rule(r.program), r.rule) << r.what;
    EXPECT_EQ(host::classify_program_afresh(bin + "/xplain").kind, host::program_kind::graphical);
    EXPECT_EQ(host::classify_program_afresh(bin + "/viewer").kind, host::program_kind::console);
}

TEST_F(ProgramKind, ExecProgramWordByTheEntrysQuoting)
{
    struct row {
        const char *exec, *program;
    } rows[] = {
        {"xterm -e top", "xterm"},
        {"  /usr/bin/gimp %U", "/usr/bin/gimp"},
        {"\"/opt/my app/run\" %f", "/opt/my app/run"},
        {"\"/opt/a\\\"b\" x", "/opt/a\"b"},
        {"'/opt/single q' x", "/opt/single q"},
        {"/opt/back\\ slash x", "/opt/back slash"},
        {"\"/opt/open", ""},
        {"%U", ""},
        {"", ""},
    };
    for (const row &r : rows)
        EXPECT_EQ(host::exec_program(r.exec), r.program) << r.exec;
    /* The string escapes come first: \s is a blank inside a value. */
    EXPECT_EQ(host::parse_desktop_entry("[Desktop Entry]\nExec=a\\sb c\n").exec, "a b c");
    EXPECT_FALSE(host::parse_desktop_entry("[Other]\nExec=a\n").has_group);
}

TEST_F(ProgramKind, FoldersFollowTheBaseDirectoryRules)
{
    set("HOME", "/home/someone");
    struct row {
        const char *what;
        const char *data_home; /* null: unset */
        const char *data_dirs;
        std::vector<std::string> folders;
    } rows[] = {
        {"defaults when unset", nullptr, nullptr,
         {"/home/someone/.local/share/applications", "/usr/local/share/applications",
          "/usr/share/applications"}},
        {"defaults when empty", "", "",
         {"/home/someone/.local/share/applications", "/usr/local/share/applications",
          "/usr/share/applications"}},
        {"relative entries ignored", "rel", "/a/:rel:/b",
         {"/home/someone/.local/share/applications", "/a/applications", "/b/applications"}},
    };
    for (const row &r : rows) {
        set("XDG_DATA_HOME", r.data_home ? r.data_home : "", !r.data_home);
        set("XDG_DATA_DIRS", r.data_dirs ? r.data_dirs : "", !r.data_dirs);
        EXPECT_EQ(host::application_folders(), r.folders) << r.what;
    }
}

/* Waits until what changed at path may be kept (support/settled.h); a path that cannot be
 * stat'ed fails the case. */
void settle(const std::string &path)
{
    ASSERT_TRUE(wait_until_settled(path)) << path;
}

std::vector<std::string> kept_files(const std::string &run)
{
    std::vector<std::string> names;
    if (DIR *d = opendir((run + "/quor-programs").c_str())) {
        while (struct dirent *e = readdir(d))
            if (e->d_name[0] != '.')
                names.push_back(run + "/quor-programs/" + e->d_name);
        closedir(d);
    }
    return names;
}

TEST_F(ProgramKind, KeptAnswerFollowsEveryChange)
{
    std::string program = script("viewer");
    std::string file = home + "/applications/viewer.desktop";
    write_file(file, entry("viewer"));
    for (const std::string &p : {program, file, home + "/applications", share + "/applications"})
        settle(p);

    EXPECT_EQ(host::classify_program(program).rule, "desktop entry viewer.desktop: graphical");
    std::vector<std::string> kept = kept_files(run);
    ASSERT_EQ(kept.size(), 1u) << "the answer was not kept";
    struct stat before;
    ASSERT_EQ(stat(kept[0].c_str(), &before), 0);
    EXPECT_EQ(host::classify_program(program).rule, "desktop entry viewer.desktop: graphical");
    struct stat after;
    ASSERT_EQ(stat(kept[0].c_str(), &after), 0);
    EXPECT_EQ(before.st_ino, after.st_ino) << "a kept answer that holds was read afresh";

    /* Each change below comes after an answer was kept from the state before it. */
    auto settled_answer = [&](const char *expected) {
        for (const std::string &p : {program, home, home + "/applications", share + "/applications"})
            if (access(p.c_str(), F_OK) == 0)
                settle(p);
        if (access(file.c_str(), F_OK) == 0)
            settle(file);
        EXPECT_EQ(host::classify_program(program).rule, expected);
    };
    /* The deciding entry edited in place: its own times move, not its folder's. */
    write_file(file, entry("viewer", "Terminal=true\n"));
    EXPECT_EQ(host::classify_program(program).rule, "desktop entry viewer.desktop: console");
    settled_answer("desktop entry viewer.desktop: console");
    /* An entry that comes first now. */
    unlink(file.c_str());
    write_file(share + "/applications/aaa.desktop", entry("viewer"));
    EXPECT_EQ(host::classify_program(program).rule, "desktop entry aaa.desktop: graphical");
    /* A folder that was missing and now is there. */
    ASSERT_EQ(rmdir((home + "/applications").c_str()), 0);
    settled_answer("desktop entry aaa.desktop: graphical");
    ASSERT_EQ(mkdir((home + "/applications").c_str(), 0700), 0);
    write_file(file, entry("viewer", "Terminal=true\n"));
    EXPECT_EQ(host::classify_program(program).rule, "desktop entry viewer.desktop: console");
    /* The program replaced by another one. */
    settled_answer("desktop entry viewer.desktop: console");
    unlink(file.c_str());
    unlink((share + "/applications/aaa.desktop").c_str());
    settled_answer("console program");
    unlink(program.c_str());
    link("viewer", x_program);
    EXPECT_EQ(host::classify_program(program).rule, "links libX11.so.6: graphical");
    /* Another environment is another question. */
    write_file(file, entry("viewer", "Terminal=true\n"));
    write_file(share + "/applications/aaa.desktop", entry("viewer"));
    set("XDG_DATA_HOME", tmp / "elsewhere");
    EXPECT_EQ(host::classify_program(program).rule, "desktop entry aaa.desktop: graphical");
}

TEST_F(ProgramKind, DamagedKeptAnswersAreIgnored)
{
    std::string program = script("viewer");
    write_file(home + "/applications/viewer.desktop", entry("viewer"));
    for (const std::string &p : {program, home + "/applications/viewer.desktop",
                                 home + "/applications", share + "/applications"})
        settle(p);
    ASSERT_EQ(host::classify_program(program).rule, "desktop entry viewer.desktop: graphical");
    std::vector<std::string> kept = kept_files(run);
    ASSERT_EQ(kept.size(), 1u);
    std::string good = read_file(kept[0]);

    /* Every truncation and a flipped byte in each place: never trusted, never a crash. */
    host::kept_answer decoded;
    ASSERT_TRUE(host::kept_answers::decode(good.data(), good.size(), decoded));
    for (size_t n = 0; n < good.size(); ++n)
        EXPECT_FALSE(host::kept_answers::decode(good.data(), n, decoded)) << n;
    for (size_t at = 0; at < good.size(); ++at) {
        std::string bad = good;
        bad[at] ^= 0x20;
        EXPECT_FALSE(host::kept_answers::decode(bad.data(), bad.size(), decoded)) << at;
    }
    /* A file that claims another answer for the same question is taken only when intact:
     * a forged one that is intact is the user's own (the folder is private). */
    write_file(kept[0], good.substr(0, good.size() / 2), 0600);
    EXPECT_EQ(host::classify_program(program).rule, "desktop entry viewer.desktop: graphical");
}

} // namespace
