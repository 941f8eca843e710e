/*
 * The Unix environment as elvet received it, for every area (core/environment.cpp).
 */
#ifndef QUOR_CORE_ENVIRONMENT_H
#define QUOR_CORE_ENVIRONMENT_H

#include <optional>
#include <string>
#include <string_view>

namespace host {

/* A variable of the Unix environment as elvet received it (a copy), or nothing. */
std::optional<std::string> unix_getenv(const char *name);
/* Counts the readings of the Unix environment: what is derived from it (the drive table)
 * is derived again when the count moves. Only the test seam reads it again. */
unsigned environment_generation();
/* The Unix value of the variable a Windows name stands for (names ignore case; the exact
 * spelling wins, else the first in the environment). FALSE when it is not set. */
bool unix_env_value(std::u16string_view name, std::string &unix_value);

} // namespace host

#endif /* QUOR_CORE_ENVIRONMENT_H */
