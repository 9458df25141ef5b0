#include "core/scheduler/start_habits.h"

#include <algorithm>
#include <cmath>

namespace ombrix::scheduler {

namespace {

constexpr long long kHour = 3600;
constexpr int kHoursPerWeek = 168;
// 1970-01-01, hour 0 of the count, was a Thursday: 72 hours into a week begun on Monday.
constexpr long long kEpochHourOfWeek = 72;

constexpr double kMeanPrior = 72;  // hours
constexpr double kDayPrior = 2;    // days
constexpr double kWeekPrior = 1;   // weeks
// The share of starts taken to fall anywhere, habits or not.
constexpr double kStray = 0.1;

double seconds(Time t) {
  return std::chrono::duration<double>(t.time_since_epoch()).count();
}

int hourOfWeek(long long hoursSinceEpoch) {
  long long h = (hoursSinceEpoch + kEpochHourOfWeek) % kHoursPerWeek;
  return static_cast<int>(h < 0 ? h + kHoursPerWeek : h);
}

}  // namespace

StartHabits::StartHabits(const HabitOptions& options) : clockOffset_(options.clockOffset.count()) {
  perHour_.fill(std::max(0.0, options.baselineStartsPerDay) / 24);
}

StartHabits StartHabits::learn(const std::vector<history::Broadcast>& broadcasts, Time now,
                               const HabitOptions& options) {
  StartHabits habits(options);
  // Each start counts for the hour around it, split over the two hours it overlaps.
  struct Start {
    int hour;  // of the week, the earlier of the two
    double share;  // in it; the rest in the next
  };
  std::vector<Start> starts;
  std::array<double, kHoursPerWeek> byWeekHour{};
  std::array<double, 24> byDayHour{};
  std::optional<Time> first;
  for (const history::Broadcast& b : broadcasts) {
    if (b.start > now) continue;
    first = first ? std::min(*first, b.start) : b.start;
    double from = seconds(b.start) + static_cast<double>(habits.clockOffset_) - kHour / 2.0;
    auto hour = static_cast<long long>(std::floor(from / kHour));
    Start s{hourOfWeek(hour), (static_cast<double>((hour + 1) * kHour) - from) / kHour};
    starts.push_back(s);
    int next = (s.hour + 1) % kHoursPerWeek;
    byWeekHour[s.hour] += s.share;
    byWeekHour[next] += 1 - s.share;
    byDayHour[s.hour % 24] += s.share;
    byDayHour[next % 24] += 1 - s.share;
  }
  if (!first) return habits;

  // Whether the starts keep hours at all, and whether they keep weekdays too: each
  // start is scored by how well the others foretell it, counted by hour of the day
  // against evenly spread, then by hour of the week against hour of the day. A streamer
  // who starts at random would otherwise seem to keep the hours its few starts fell on.
  double count = static_cast<double>(starts.size());
  double keepsHours = 0;     // log-likelihood ratio
  double keepsWeekdays = 0;  // log-likelihood ratio
  if (starts.size() >= 2) {
    for (const Start& s : starts) {
      int next = (s.hour + 1) % kHoursPerWeek;
      auto others = [&](const auto& counts, int at, int nextAt) {
        return (s.share * (counts[at] - s.share) + (1 - s.share) * (counts[nextAt] - (1 - s.share))) /
               (count - 1);
      };
      double byDay = others(byDayHour, s.hour % 24, next % 24);
      double byWeek = others(byWeekHour, s.hour, next);
      double pDay = (1 - kStray) * byDay + kStray / 24;
      double pWeek = (1 - kStray) * byWeek + kStray * pDay / 7;
      keepsHours += std::log(pDay * 24);
      keepsWeekdays += std::log(pWeek * 7 / pDay);
    }
  }
  double hourWeight = 1 / (1 + std::exp(-keepsHours));
  double weekdayWeight = 1 / (1 + std::exp(-keepsWeekdays));

  double hoursWatched = std::max(0.0, std::chrono::duration<double, std::ratio<kHour>>(now - *first).count());
  double baseline = habits.perHour_[0];
  double mean = (count + kMeanPrior * baseline) / (hoursWatched + kMeanPrior);
  double days = hoursWatched / 24;
  double weeks = hoursWatched / kHoursPerWeek;
  std::array<double, 24> byDay{};
  for (int h = 0; h < 24; ++h) {
    double hourly = (byDayHour[h] + kDayPrior * mean) / (days + kDayPrior);
    byDay[h] = hourWeight * hourly + (1 - hourWeight) * mean;
  }
  for (int w = 0; w < kHoursPerWeek; ++w) {
    double weekly = (byWeekHour[w] + kWeekPrior * byDay[w % 24]) / (weeks + kWeekPrior);
    habits.perHour_[w] = weekdayWeight * weekly + (1 - weekdayWeight) * byDay[w % 24];
  }
  habits.learned_ = true;
  return habits;
}

double StartHabits::startsPerHour(Time at) const {
  auto local = static_cast<long long>(std::floor(seconds(at) + static_cast<double>(clockOffset_)));
  long long hour = local / kHour - (local % kHour < 0 ? 1 : 0);
  return perHour_[hourOfWeek(hour)];
}

double StartHabits::expectedStarts(Time from, Time to) const {
  // Beyond a week the floor of checks has long decided; a week bounds the work.
  from = std::max(from, to - std::chrono::hours(kHoursPerWeek));
  double offset = static_cast<double>(clockOffset_);
  double t = seconds(from) + offset;
  double end = seconds(to) + offset;
  auto hour = static_cast<long long>(std::floor(t / kHour));
  double sum = 0;
  for (; t < end; ++hour) {
    double next = std::min(static_cast<double>((hour + 1) * kHour), end);
    sum += perHour_[hourOfWeek(hour)] * (next - t) / kHour;
    t = next;
  }
  return sum;
}

double StartHabits::chanceOfStart(Time from, Time to) const {
  return 1 - std::exp(-expectedStarts(from, to));
}

}  // namespace ombrix::scheduler
