/* Sets the locale variables for one test and puts the old ones back afterwards. */
#ifndef QUOR_TESTS_LOCALE_ENV_H
#define QUOR_TESTS_LOCALE_ENV_H

#include "testing_seam.h"

#include <windows.h>

#include <cstdlib>
#include <optional>
#include <string>
#include <utility>
#include <vector>

class locale_env {
public:
    /* Clears every variable that picks a locale or a language. */
    locale_env()
    {
        for (const char *var : {"LANGUAGE", "LC_ALL", "LC_CTYPE", "LC_MESSAGES", "LANG"}) {
            const char *old = std::getenv(var);
            saved_.emplace_back(var, old ? std::optional<std::string>(old) : std::nullopt);
            unsetenv(var);
        }
        host::testing_reload_environment();
    }
    ~locale_env()
    {
        for (auto &[var, old] : saved_) {
            if (old)
                setenv(var.c_str(), old->c_str(), 1);
            else
                unsetenv(var.c_str());
        }
        host::testing_reload_environment();
    }
    /* A null value leaves the variable unset. */
    void set(const char *var, const char *value)
    {
        if (value)
            setenv(var, value, 1);
        else
            unsetenv(var);
        host::testing_reload_environment();
    }

private:
    std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

#endif
