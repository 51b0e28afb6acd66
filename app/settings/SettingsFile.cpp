#include "app/settings/SettingsFile.h"

#include "app/settings/Values.h"

namespace vistrel::settings {
namespace {

std::string_view TrimBlanks(std::string_view text) {
    const auto isBlank = [](char c) {
        return c == ' ' || c == '\t' || c == '\r';
    };
    while (!text.empty() && isBlank(text.front())) {
        text.remove_prefix(1);
    }
    while (!text.empty() && isBlank(text.back())) {
        text.remove_suffix(1);
    }
    return text;
}

}  // namespace

TSettingsLayer ParseSettingsText(std::string_view text, const std::string& fileName) {
    // Editors on other systems start UTF-8 files with a byte-order mark; it is no part of a key.
    constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";
    if (text.starts_with(kByteOrderMark)) {
        text.remove_prefix(kByteOrderMark.size());
    }
    TSettingsLayer layer;
    std::size_t lineNumber = 0;
    while (!text.empty()) {
        ++lineNumber;
        const std::size_t end = text.find('\n');
        const std::string_view line = TrimBlanks(text.substr(0, end));
        text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
        if (line.empty() || line.front() == '#') {
            continue;
        }
        const std::string where = fileName + ":" + std::to_string(lineNumber) + ": ";
        const std::size_t equals = line.find('=');
        if (equals == std::string_view::npos) {
            throw TSettingsError(where + "\"key = value\" expected");
        }
        const std::string key(TrimBlanks(line.substr(0, equals)));
        const std::string value(TrimBlanks(line.substr(equals + 1)));
        if (!IsKey(key)) {
            throw TSettingsError(where + "unknown key \"" + key + "\"");
        }
        if (const auto problem = SetValue(layer, key, value)) {
            throw TSettingsError(where + "bad value \"" + value + "\" for " + key + ": " +
                                 *problem);
        }
    }
    return layer;
}

TSettingsLayer ReadSettingsFile(const std::string& path, bool administered) {
    const auto text = ReadSettingsOctets(path, administered);
    return text ? ParseSettingsText(*text, path) : TSettingsLayer{};
}

}  // namespace vistrel::settings
