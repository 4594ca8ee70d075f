#include "LocalTime.h"

#include <cstdio>
#include <ctime>
#include <mutex>

namespace {

// localtime_r and mktime read the time zone anew each call, which glibc guards with a
// lock of its own that no thread checker sees: the server's threads take turns here.
std::mutex zoneLock;

std::tm localOf(LocalTime::Clock::time_point time) {
    const std::time_t seconds = LocalTime::Clock::to_time_t(time);
    std::tm local{};
    ::localtime_r(&seconds, &local);
    return local;
}

}  // namespace

LocalTime::Clock::time_point LocalTime::startOfDay(Clock::time_point time) {
    const std::lock_guard<std::mutex> lock(zoneLock);
    std::tm local = localOf(time);
    local.tm_hour = 0;
    local.tm_min = 0;
    local.tm_sec = 0;
    local.tm_isdst = -1;
    return Clock::from_time_t(std::mktime(&local));
}

LocalTime::Clock::time_point LocalTime::startOfHour(Clock::time_point time) {
    const std::lock_guard<std::mutex> lock(zoneLock);
    const std::tm local = localOf(time);
    // Back to the hour on the local clock: the minutes and seconds past it, whatever
    // the zone's offset.
    const auto whole = std::chrono::floor<std::chrono::seconds>(time);
    return whole - std::chrono::minutes(local.tm_min) - std::chrono::seconds(local.tm_sec);
}

std::string LocalTime::hour(Clock::time_point time) {
    const std::lock_guard<std::mutex> lock(zoneLock);
    char text[8];
    std::snprintf(text, sizeof text, "%02d", localOf(time).tm_hour);
    return text;
}

LocalTime::Zone LocalTime::zone(Clock::time_point time) {
    const std::lock_guard<std::mutex> lock(zoneLock);
    const std::tm local = localOf(time);
    return {local.tm_zone != nullptr ? local.tm_zone : "", local.tm_gmtoff};
}

std::string LocalTime::Zone::offsetText() const {
    const long minutes = (offsetSeconds < 0 ? -offsetSeconds : offsetSeconds) / 60;
    char text[48];
    std::snprintf(text, sizeof text, "%c%02ld:%02ld", offsetSeconds < 0 ? '-' : '+', minutes / 60,
                  minutes % 60);
    return text;
}
