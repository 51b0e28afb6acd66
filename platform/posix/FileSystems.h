#pragma once

namespace vistrel::posix {

// Whether the open file lies on a network file system. There leases are refused for reasons of
// the server's own (no oplock), so a refusal does not mean that another program holds the file.
bool isNetworkFileSystem(int fd);

}  // namespace vistrel::posix
