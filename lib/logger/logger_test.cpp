/*
 * Pins the process-wide time zone, compares consoleLine's exact text for two field orders, then
 * restores the zone.
 */
#include "logger/logger.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>

namespace zoze {
namespace {

TEST(consoleLine, JoinsTheFieldsInTheirOrder) {
  // A POSIX zone needs no zone database.
  const char* saved = std::getenv("TZ");
  // Copied because setenv may invalidate getenv's pointer.
  std::string savedZone = saved ? saved : "";
  // POSIX offsets count westward, so -2 means two hours ahead: 07:05:07 UTC prints as 09:05:07.
  setenv("TZ", "EET-2", 1);
  tzset();
  // Tuesday, 2 November 2021, 07:05:07 UTC.
  auto time = std::chrono::system_clock::from_time_t(1635836707);
  std::vector<LogField> all{LogField::Time, LogField::Level, LogField::Message};
  EXPECT_EQ(consoleLine(time, LogLevel::Info, "Monitoring", " | ", all),
            "Tue Nov  2 09:05:07 EET 2021 |  INFO | Monitoring");
  EXPECT_EQ(consoleLine(time, LogLevel::Error, "x", " | ", all),
            "Tue Nov  2 09:05:07 EET 2021 | ERROR | x");
  // The level keeps its five-character padding even when last.
  EXPECT_EQ(consoleLine(time, LogLevel::Warn, "m", "-", {LogField::Message, LogField::Level}),
            "m- WARN");
  // Unset and empty TZ differ, so each is restored as such.
  if (saved) {
    setenv("TZ", savedZone.c_str(), 1);
  } else {
    unsetenv("TZ");
  }
  tzset();
}

}  // namespace
}  // namespace zoze
