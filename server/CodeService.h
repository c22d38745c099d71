#pragma once
// `keyfinch-server serve`: one running code service. It opens the logs and the database, builds
// the parts that answer requests (sessions, the encoded code list, feeds, the web page and its
// event stream, the push gateway with its webhooks and announcements, metrics), listens until
// SIGTERM or SIGINT, and takes the parts down in the reverse order of their dependence.
// Main thread.
#include "server/Settings.h"

namespace server {

// Serves until SIGTERM/SIGINT; 0 after a clean shutdown, else the exit code of what stopped it
// (the log says why).
int Serve(const ServeSettings& settings);

}  // namespace server
