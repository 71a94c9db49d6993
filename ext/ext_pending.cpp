// Least forms of the HTTP pump that the main loop calls, until the extension module is built:
// nothing is ever waiting.

#include "ext/ext_services.h"

void HTTP_pollRequests() {}  // PENDING(ext)
void HTTP_shutdown() {}      // PENDING(ext)
