#pragma once

// When a project starts a download by itself, and how a run is split into timed batches.

#include <cstdint>
#include <string>
#include <string_view>

#include "core/text.h"

namespace core {

// The schedule of one project. Dates are whole days, times fractions of a day, both
// core::TDateTime; 0 means unset. Code that depends on the date takes "now" as a parameter.
class TScheduleObj {
public:
    enum : std::uint8_t {
        Daily = 0,
        Weekly = 1,
        Monthly = 2,
        Once = 3,
    };

    std::uint8_t RunState = 0;      // schedule timer state, not stored: 0 idle, 2 scheduled run,
                                    // 3 waiting between batches, 4 stopped, 5 batch over, 6 by hand
    bool Enabled = false;           // "Enable schedule"
    TDateTime StartDate = 0;        // first day of the window
    TDateTime StartTime = 0;        // time of day at which runs start
    TDateTime EndDate = 0;          // last day of the window
    TDateTime EndTime = 0;          // time of day at which the window closes on EndDate
    TDateTime LastStarted = 0;      // moment the last scheduled run completed
    std::uint8_t Kind = Daily;      // Daily, Weekly, Monthly or Once
    std::int32_t EveryDays = 0;     // daily: run every N days
    std::int32_t WeekDays = 0;      // weekly: bit 0 Monday ... bit 6 Sunday
    std::int32_t Months = 0;        // monthly: bit 0 January ... bit 11 December
    std::int32_t DayOfMonth = 0;    // monthly: the day of the month
    TDateTime OnceDate = 0;         // once: the date of the run
    std::int32_t RunCount = 0;      // number of completed executions
    bool Batches = false;           // split runs into batches with pauses
    std::int32_t BatchMinutes = 0;  // length of one batch, minutes
    std::int32_t ReservedValue = 0;  // no behaviour; kept as read
    std::int32_t PauseMinutes = 0;   // pause between batches, minutes

    // Every field zero or false.
    void Reset();
    // Reset, then a daily schedule from `now` to a month later, batches of one minute.
    void SetDefaults(TDateTime now);
    // Copies every field, RunState included.
    void Assign(const TScheduleObj& source) { *this = source; }

    // The "|"-separated text kept in field 24 of the project line. ReadText starts from
    // SetDefaults(now): items that are missing or malformed keep those values.
    std::string WriteText() const;
    void ReadText(std::string_view text, TDateTime now);

    // Whether a scheduled run is due at `now`.
    bool IsDue(TDateTime now) const;
    // A scheduled run has finished at `now`.
    void Completed(TDateTime now);

    bool operator==(const TScheduleObj&) const = default;
};

// The current local date and time: schedules and new projects speak wall-clock time. Only the
// callers that own a timer read the clock; everything else takes "now" as a parameter.
TDateTime LocalNow();

}  // namespace core
