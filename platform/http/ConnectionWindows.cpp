#include "platform/http/Connection.h"

namespace vistrel::http::detail {

// Through our buffer, as Linux does for files sendfile cannot move. TransmitFile would spare the
// copy, but the client editions of Windows (where this program runs) let only two of its calls
// be under way at once in the whole system and queue the others: two clients that stop reading
// would hold up every other answer's file until the send stall time gives them up. A photo is a
// few hundred kilobytes; copying it costs little.
void Connection::sendFileRest() {
    copyFileRest();
}

}  // namespace vistrel::http::detail
