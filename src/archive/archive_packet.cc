#include "archive/archive_packet.h"

namespace netbaler {

void archivePacket(RunState&) {}

}  // namespace netbaler
