#pragma once

#include <string_view>

namespace vistrel::commands {

// Simple one-to-one case folding for ASCII, Latin-1, Latin Extended-A, Greek and Cyrillic; other
// characters fold to themselves. Enough to compare parameter names without regard to case
// independently of any locale.
char32_t FoldCase(char32_t codePoint);

// UTF-8 texts equal after folding each character (ill-formed octets compare as U+FFFD).
bool EqualsFoldingCase(std::string_view a, std::string_view b);

}  // namespace vistrel::commands
