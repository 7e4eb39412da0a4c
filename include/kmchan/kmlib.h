/// @file
/// All of libkmchan. Start with <kmchan/handle.h>.
#pragma once

#include <kmchan/async.h>
#include <kmchan/bulk.h>
#include <kmchan/handle.h>
#include <kmchan/ifd.h>
#include <kmchan/io.h>
#include <kmchan/msg_list.h>
#include <kmchan/names.h>
#include <kmchan/options.h>
#include <kmchan/records.h>
#include <kmchan/sockaddr.h>
