#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace vistrel::commands {

// The query string as a list of decoded "name=value" texts, one per item. Items run up to the next
// "&" (so "a&&b" has an empty middle item, a leading "&" an empty first item, a final "&" adds
// none, and an empty query has none); in each, "+" becomes a blank before URL decoding (UTF-8,
// whatever the request declares).
std::vector<std::string> DecodeParams(std::string_view query);

// The text after the first "=" of the first entry whose text before its first "=" equals name
// without regard to case (see CaseFold.h); entries without "=" never match; "" when none does.
std::string ParamValue(const std::vector<std::string>& params, std::string_view name);

}  // namespace vistrel::commands
