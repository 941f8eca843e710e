/*
 * Answers kept between runs, with what they were read from: each path's stamp (or its
 * absence), so that an answer is used only while everything it depends on is provably as
 * it was, by the listings' trust rule (files/listing_cache.h). Private to
 * platform/desktop/.
 */
#ifndef QUOR_KEPT_ANSWERS_H
#define QUOR_KEPT_ANSWERS_H

#include "desktop/desktop_entries.h"
#include "files/listing_cache.h"

#include <string>
#include <vector>

namespace host {

struct kept_answer {
    std::string key;    /* what was asked, with every input from the environment */
    std::string answer; /* what the answer was */
    struct item {
        std::string path;
        bool present = false;
        listing_stamp stamp{};
    };
    std::vector<item> items;
};

namespace kept_answers {

/* The file form and its reader; decode is FALSE for anything that is not an intact
 * answer (its validity against the file system is load's business). */
std::string encode(const kept_answer &a);
bool decode(const char *data, size_t len, kept_answer &out);

/* The kept answer for key when every path it names is as it was; FALSE otherwise. */
bool load(const std::string &key, std::string &answer);
/* Keeps an answer read from what `looked` lists, the read having begun at read_start.
 * Quietly nothing when any of it may not be trusted later (changed too recently to be
 * sure, on a file system that does not stamp its changes) or there is no private cache
 * folder. */
void store(const std::string &key, const std::string &answer,
           const std::vector<looked_at> &looked, const struct timespec &read_start);

} // namespace kept_answers

} // namespace host

#endif /* QUOR_KEPT_ANSWERS_H */
