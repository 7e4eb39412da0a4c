// Every encoding rule, for the generated codecs. docs/wire-formats.md describes what they read and write.
#pragma once

#include "codec/bare_integer.h"
#include "codec/fixed_reader.h"
#include "codec/fixed_writer.h"
#include "codec/releaser.h"
#include "codec/tagged_reader.h"
#include "codec/tagged_writer.h"
#include "codec/union.h"
