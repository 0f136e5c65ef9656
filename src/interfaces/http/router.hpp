#pragma once
// The REST router of a server run: a plain function from request to response. Until the
// REST modules are registered on it, every path answers 404 with an empty body.

#include "interfaces/http/server.hpp"

namespace radu::http {

Handler make_router();

}  // namespace radu::http
