// capsift: Blu-ray PGS subtitle extraction and encoding.
// The library's public face; include this header alone.
#pragma once

#include "capsift/api.hpp"
#include "capsift/builder.hpp"
#include "capsift/byte_source.hpp"
#include "capsift/check.hpp"
#include "capsift/decode.hpp"
#include "capsift/screen.hpp"
#include "capsift/display_set.hpp"
#include "capsift/edit.hpp"
#include "capsift/error.hpp"
#include "capsift/extractor.hpp"
#include "capsift/limits.hpp"
#include "capsift/options.hpp"
#include "capsift/payload.hpp"
#include "capsift/rle.hpp"
#include "capsift/segment.hpp"
#include "capsift/sup_writer.hpp"
#include "capsift/threads.hpp"
#include "capsift/types.hpp"
#include "capsift/utf8.hpp"
#include "capsift/version.hpp"
