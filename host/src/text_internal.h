// Private to the text family: the word reader behind binbufs, readatom and preference files, and
// the text form of one atom.
#ifndef ZAV_TEXT_INTERNAL_H
#define ZAV_TEXT_INTERNAL_H

#include <zav.h>

#include <string>

namespace zav_text {

enum class Word { End, Atom, Semi };

// Reads the next word of text[pos, end) and advances pos past it. For Atom, *out holds the value
// and *raw (when given) the word's text with quotes and escapes removed.
Word read_word(const char *text, long &pos, long end, zav_atom *out, std::string *raw);

// Appends the text of one atom (nothing for an empty atom); flags as for atom_gettext.
void append_atom(std::string &out, const zav_atom &a, long flags);

}  // namespace zav_text

#endif
