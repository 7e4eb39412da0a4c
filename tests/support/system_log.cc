#include "support/system_log.h"

#include <cstdarg>
#include <cstdio>

namespace test {
namespace {

std::vector<std::pair<int, std::string>> system_log;

void note_log_line(int priority, const char* format, va_list arguments) {
  char line[512];
  std::vsnprintf(line, sizeof line, format, arguments);
  system_log.emplace_back(priority, line);
}

}  // namespace

std::vector<std::pair<int, std::string>> take_system_log() { return std::exchange(system_log, {}); }

}  // namespace test

// These take the place of the C library's, which has the second for fortified builds.
extern "C" void syslog(int priority, const char* format, ...) {
  va_list arguments;
  va_start(arguments, format);
  test::note_log_line(priority, format, arguments);
  va_end(arguments);
}

extern "C" void __syslog_chk(int priority, int /*level_of_checks*/, const char* format, ...) {
  va_list arguments;
  va_start(arguments, format);
  test::note_log_line(priority, format, arguments);
  va_end(arguments);
}
