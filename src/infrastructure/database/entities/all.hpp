#pragma once
// Every row record in one include.

#include "infrastructure/database/entities/api_key.hpp"
#include "infrastructure/database/entities/charge_point.hpp"
#include "infrastructure/database/entities/charging_profile.hpp"
#include "infrastructure/database/entities/connector.hpp"
#include "infrastructure/database/entities/enums.hpp"
#include "infrastructure/database/entities/id_tag.hpp"
#include "infrastructure/database/entities/reservation.hpp"
#include "infrastructure/database/entities/transaction.hpp"
#include "infrastructure/database/entities/user.hpp"
