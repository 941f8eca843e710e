/*
 * The Windows wildcard rules of FindFirstFileW, ignoring case.
 *
 * A mask is first put in the form the Windows file systems match with: '?' becomes the
 * DOS question mark (it gives way at a '.' or the end of the name), a '.' before '?' or
 * '*' becomes the DOS dot (a '.' or the end of the name), a final "*." becomes the DOS
 * star (anything up to, and including, the name's last '.'), and "*.*" is "*". The three
 * DOS forms are written '>', '"' and '<' (a DOS name cannot hold them, so a mask that
 * already uses them means them).
 */
#ifndef QUOR_WILDCARD_H
#define QUOR_WILDCARD_H

#include <string>
#include <string_view>

namespace host {

struct wildcard {
    std::u16string expr;   /* the translated mask, literals folded */
    std::u16string prefix; /* its literal start (folded), for a cheap first test */
    bool has_wildcards;
};

wildcard compile_mask(std::u16string_view mask);
/* Does c make a mask match more than itself ('*', '?' or one of the three DOS forms)? */
bool is_wild(char16_t c);
/* name is in DOS form. */
bool match_mask(const wildcard &w, std::u16string_view name);

} // namespace host

#endif /* QUOR_WILDCARD_H */
