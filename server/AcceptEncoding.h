#pragma once
// Content negotiation on Accept-Encoding for the replies the server keeps a gzip copy of. Pure
// function; any thread.
#include <string_view>

namespace server {

// Whether a reply may go out gzip-coded to a client that sent `acceptEncoding` (empty: the header
// was absent, which asks for the plain form). "gzip" or "x-gzip", or failing those "*", must carry
// a q-value above zero, and not below that of an "identity" the client names itself; a malformed
// q-value refuses its coding.
bool AcceptsGzip(std::string_view acceptEncoding);

}  // namespace server
