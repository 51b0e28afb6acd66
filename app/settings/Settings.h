#pragma once

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace vistrel::settings {

inline constexpr std::uint16_t kDefaultPort = 56789;
inline constexpr char kDefaultListen[] = "0.0.0.0";
// The build's choice (VISTREL_DEFAULT_DATA_DIR): empty for the executable's folder; the package's
// build says "cache".
extern const char* const kDefaultDataDir;

// What the program runs with once every source has been read. The defaults are the program's
// behaviour without settings. Made in main before any thread exists, then only read.
struct TSettings {
    std::uint16_t port = kDefaultPort;
    std::string listen = kDefaultListen;  // an IPv4 or IPv6 address literal
    // As given (see Values.h): empty for the executable's folder.
    std::string dataDir = kDefaultDataDir;
    std::vector<std::string> allowFolders;  // empty: every folder may be watched
    std::vector<std::string> allowOrigins;  // empty: every origin may read the answers
    std::vector<std::string> allowHosts;    // Host names served besides addresses and localhost

    bool operator==(const TSettings&) const = default;
};

// The keys one source names; a key it leaves out is decided by the sources below it. A repeatable
// key given in a source replaces the whole list of the sources below.
struct TSettingsLayer {
    std::optional<std::uint16_t> port;
    std::optional<std::string> listen;
    std::optional<std::string> dataDir;
    std::optional<std::vector<std::string>> allowFolders;
    std::optional<std::vector<std::string>> allowOrigins;
    std::optional<std::vector<std::string>> allowHosts;
};

// Puts every key that layer names over settings.
void Apply(const TSettingsLayer& layer, TSettings& settings);

// Whether any limit is in force: a listen address other than every interface's (0.0.0.0 or ::,
// however spelt), allowed folders, origins or hosts. Decided by what the values do, not by where
// they came from: "listen = 0.0.0.0" written out limits nothing, as without it. With a limit the
// server answers only requests whose Host names an address, localhost or an allowed host, so that
// a page on a name rebound to this machine cannot step around the limit.
bool AnyLimit(const TSettings& settings);

// A bad option, value or settings line: the program says what() on one line and ends with
// kUsageExitStatus before starting anything.
class TSettingsError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

inline constexpr int kUsageExitStatus = 2;

}  // namespace vistrel::settings
