/*
 * Gives the null index of either kind the value 0.
 */
#include <kmhost/indexes.h>

const uint32_t null_nh_idx = 0;
const uint32_t null_ifl_idx = 0;
