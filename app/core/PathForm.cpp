#include "app/core/PathForm.h"

#include <array>
#include <vector>

namespace vistrel::app {
namespace {

bool IsSeparator(char c) {
    return c == '/' || c == '\\';
}

bool IsLetter(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

char Upper(char c) {
    return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
}

std::vector<std::string_view> Components(std::string_view path) {
    std::vector<std::string_view> parts;
    std::size_t start = 0;
    for (std::size_t i = 0; i <= path.size(); ++i) {
        if (i == path.size() || IsSeparator(path[i])) {
            if (i > start) {
                parts.push_back(path.substr(start, i - start));
            }
            start = i + 1;
        }
    }
    return parts;
}

bool EqualsUpper(std::string_view text, std::string_view upper) {
    if (text.size() != upper.size()) {
        return false;
    }
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (Upper(text[i]) != upper[i]) {
            return false;
        }
    }
    return true;
}

// Win32 takes such a name, in any folder, with any extension and blanks before it, for the device.
bool IsDeviceName(std::string_view name) {
    std::string_view base = name.substr(0, name.find('.'));
    while (!base.empty() && base.back() == ' ') {
        base.remove_suffix(1);
    }
    static constexpr std::array<std::string_view, 6> kNames = {"CON", "PRN",    "AUX",
                                                               "NUL", "CONIN$", "CONOUT$"};
    for (const std::string_view device : kNames) {
        if (EqualsUpper(base, device)) {
            return true;
        }
    }
    // COM0 to COM9 and LPT0 to LPT9, and with a superscript one, two or three (UTF-8).
    if (base.size() < 4 ||
        !(EqualsUpper(base.substr(0, 3), "COM") || EqualsUpper(base.substr(0, 3), "LPT"))) {
        return false;
    }
    const std::string_view number = base.substr(3);
    return (number.size() == 1 && number[0] >= '0' && number[0] <= '9') || number == "\xC2\xB9" ||
           number == "\xC2\xB2" || number == "\xC2\xB3";
}

}  // namespace

TPathForm WindowsPathForm(std::string_view path) {
    const bool twoSeparators = path.size() >= 2 && IsSeparator(path[0]) && IsSeparator(path[1]);
    if (twoSeparators) {
        // "\\.\" and "\\?\" lead into the device namespace, where "\\?\UNC\" is a share again.
        if (path.size() >= 3 && (path[2] == '.' || path[2] == '?') &&
            (path.size() == 3 || IsSeparator(path[3]))) {
            return TPathForm::Device;
        }
        return TPathForm::Network;
    }
    if (path.size() >= 4 && IsSeparator(path[0]) && path[1] == '?' && path[2] == '?' &&
        IsSeparator(path[3])) {
        return TPathForm::Device;  // the object manager's own names
    }
    const bool drive = path.size() >= 2 && IsLetter(path[0]) && path[1] == ':';
    if (drive && (path.size() == 2 || !IsSeparator(path[2]))) {
        return TPathForm::DriveRelative;
    }
    // No folder's name holds ":": past the drive it names a stream (or another device).
    if (path.find(':', drive ? 2 : 0) != std::string_view::npos) {
        return TPathForm::Device;
    }
    for (const std::string_view part : Components(path)) {
        if (IsDeviceName(part)) {
            return TPathForm::Device;
        }
    }
    return TPathForm::Local;
}

std::optional<TShareName> WindowsShareOf(std::string_view path) {
    if (WindowsPathForm(path) != TPathForm::Network) {
        return std::nullopt;
    }
    const std::vector<std::string_view> parts = Components(path);
    if (parts.size() < 2) {
        return std::nullopt;
    }
    return TShareName{std::string(parts[0]), std::string(parts[1])};
}

}  // namespace vistrel::app
