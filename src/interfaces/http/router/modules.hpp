#pragma once
// The REST modules of the router, in registration order: one route function per module
// (modules.cpp). Adding a module is one line there.

#include <vector>

#include "interfaces/http/router/router.hpp"

namespace radu::http {

std::vector<ModuleRoutes> rest_modules();

}  // namespace radu::http
