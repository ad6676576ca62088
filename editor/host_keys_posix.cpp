#include "editor/host_keys.h"

namespace VarnossQZ {

// The Linux browser's window takes no host key messages.
bool postKeyToHost(void*, const HostKey&)
{
    return false;
}

} // namespace VarnossQZ
