// Least forms of the received-message handlers whose subsystems come later: each takes its decoded
// fields and does nothing yet. The marker on each line names the folder that will fill it in.
#include "net/kwel_dispatch.h"

