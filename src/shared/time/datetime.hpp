// The date-time module in one include: the UTC instant type, its readers, its
// writers and the injectable clock.
#pragma once

#include "shared/time/clock.hpp"
#include "shared/time/format.hpp"
#include "shared/time/parse.hpp"
#include "shared/time/utc_datetime.hpp"
