/// @file
/// All of libkmchan. Start with <kmchan/handle.h>.
#pragma once

#include <kmchan/async.h>
#include <kmchan/atm.h>
#include <kmchan/bd.h>
#include <kmchan/bulk.h>
#include <kmchan/fc_fabric.h>
#include <kmchan/handle.h>
#include <kmchan/ifbd.h>
#include <kmchan/ifd.h>
#include <kmchan/io.h>
#include <kmchan/mac.h>
#include <kmchan/mesh_group.h>
#include <kmchan/msg_list.h>
#include <kmchan/names.h>
#include <kmchan/options.h>
#include <kmchan/pfe.h>
#include <kmchan/pic.h>
#include <kmchan/records.h>
#include <kmchan/rts_stat.h>
#include <kmchan/sockaddr.h>
#include <kmchan/stp.h>
#include <kmchan/sysstats.h>
#include <kmchan/vlan.h>
