// Starts the HTTP client worker while the server program initialises, before main. Only the server
// program carries this file: the tests and tools that link the library start no thread they did not
// ask for, and a child they fork inherits no lock that such a thread might have held.

#include "ext/http_service.h"

namespace {

struct WorkerStart {
    WorkerStart() { HTTP_startWorker(); }
};
const WorkerStart StartWorker;

}  // namespace
