// The JSON layer in one include: value, reader, writer, errors, codecs, records and
// enumerations. See record.hpp for how a record or an enumeration is declared.
#pragma once

#include "shared/json/codec.hpp"
#include "shared/json/codec_decimal.hpp"
#include "shared/json/codec_time.hpp"
#include "shared/json/error.hpp"
#include "shared/json/parse.hpp"
#include "shared/json/record.hpp"
#include "shared/json/value.hpp"
#include "shared/json/write.hpp"
