/*
 * Text as the user meets it: option words compared by simple case folding (a Turkic
 * dotless or dotted i is another letter), and code pages that follow the locale's codeset.
 */
#include "e2e/core_run.h"

#include <gtest/gtest.h>

namespace {

TEST(TextE2E, TurkicIsAreOtherLettersInOptionWords)
{
    struct {
        const char *word, *option;
    } cases[] = {
        {"/wa\xc4\xb1t", "/wait"}, // dotless i
        {"/m\xc4\xb0n", "/min"},   // capital I with dot
    };
    for (auto &c : cases) {
        quortest::core_result r = quortest::run_elvet({"/b", c.word, "true"}, {"PATH=/usr/bin:/bin"});
        EXPECT_EQ(r.code(), 1) << c.word;
        EXPECT_NE(r.err.find("Unknown option"), std::string::npos) << c.word << ": " << r.err;
        EXPECT_NE(r.out.find("Usage"), std::string::npos) << c.word;
    }
    /* The plain word still works, in any ASCII case. */
    quortest::core_result r = quortest::run_elvet({"/b", "/WaIt", "true"}, {"PATH=/usr/bin:/bin"});
    EXPECT_EQ(r.code(), 0) << r.out << r.err;
}

} // namespace
