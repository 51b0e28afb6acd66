#include "platform/posix/FileSystems.h"

#include <linux/magic.h>
#include <sys/vfs.h>

namespace vistrel::posix {

bool isNetworkFileSystem(int fd) {
    struct statfs info = {};
    if (::fstatfs(fd, &info) != 0) {
        return false;
    }
    switch (static_cast<unsigned long>(info.f_type)) {
        case NFS_SUPER_MAGIC:
        case SMB_SUPER_MAGIC:
        case 0xFF534D42UL:  // CIFS
        case 0xFE534D42UL:  // SMB2
        case 0x00C36400UL:  // Ceph
        case AFS_SUPER_MAGIC:
        case V9FS_MAGIC:
        case CODA_SUPER_MAGIC:
            return true;
        default:
            return false;
    }
}

}  // namespace vistrel::posix
