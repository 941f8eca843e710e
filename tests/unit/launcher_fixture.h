/* The fixture of the launcher's unit tests: a fresh fake, the debug runtime set up before
 * the test so its one-time allocations do not count, and argument vectors built to last. */
#ifndef QUOR_TESTS_LAUNCHER_FIXTURE_H
#define QUOR_TESTS_LAUNCHER_FIXTURE_H

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include <quor/debug.h>

#include "elvet.h"
#include "fake/fake.h"

class LauncherTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        /* err, warn and trace of the launcher's channel; read on the runtime's first query. */
        setenv("QUORDEBUG", "warn+elvet,trace+elvet", 1);
        static __quor_debug_channel prime = {0xff, "prime"};
        (void)__quor_dbg_get_channel_flags(&prime);
        fake::reset();
    }

    /* argv[0] = "elvet", then args, then a null entry; argc in *argc. */
    WCHAR **make_argv(const std::vector<std::u16string> &args, int *argc = nullptr)
    {
        storage_.assign(1, u"elvet");
        storage_.insert(storage_.end(), args.begin(), args.end());
        pointers_.clear();
        for (auto &s : storage_)
            pointers_.push_back(&s[0]);
        pointers_.push_back(nullptr);
        if (argc)
            *argc = (int)storage_.size();
        return pointers_.data();
    }

    /* The null-terminated list alone, for build_command_line. */
    WCHAR **make_list(const std::vector<std::u16string> &args)
    {
        return make_argv(args) + 1;
    }

    /* Runs f with standard error captured; the exit code in *code (-1: it returned). */
    std::string stderr_of(const std::function<void()> &f, int *code = nullptr)
    {
        testing::internal::CaptureStderr();
        int c = fake::run(f);
        if (code)
            *code = c;
        return testing::internal::GetCapturedStderr();
    }

    static std::string s(const WCHAR *w) { return fake::narrow(w); }

private:
    std::vector<std::u16string> storage_;
    std::vector<WCHAR *> pointers_;
};

#endif
