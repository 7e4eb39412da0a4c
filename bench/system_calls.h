// Counts the system calls of <kmhost/system.h> that the library makes, and its allocations, in a program that is
// linked with system_calls.cc: kmchan_system_calls, which is the instruction program with that file. The count is
// kept out of the instruction program, whose instructions its passing on of each call would add to.
#pragma once

namespace bench {

/// Starts or stops counting. Weak, and so null in a program without system_calls.cc, which counts nothing.
[[gnu::weak]] void count_system_calls(bool on);

/// Prints, one a line, each system call that was counted and how often, then "allocations" and their number.
[[gnu::weak]] void print_system_calls();

}  // namespace bench
