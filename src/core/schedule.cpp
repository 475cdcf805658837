/*
 * Parses, writes and evaluates one project's schedule, where dates are whole TDateTime day numbers
 * and times are fractions of a day. WriteText joins seventeen items with "|" in a fixed order, and
 * ReadText reads them back by the same indexes. ReadText first applies SetDefaults, so any item
 * that is absent or rejected keeps its default. IsDue first checks that now lies inside the window
 * from StartDate/StartTime to EndDate/EndTime, compared in whole days and milliseconds, and then
 * applies the rule for Kind, counting from LastStarted. Completed records a finished run for the
 * next IsDue. LocalNow is the only clock reader here.
 */
#include "core/schedule.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <ctime>
#include <vector>

namespace core {

namespace {

// 24 * 60 * 60 * 1000; TimeMs scales a day fraction by it, so 0.5 (noon) gives 43200000.
constexpr std::int64_t kMsPerDay = 86400000;

// Whole days and milliseconds of the day. Times are compared in milliseconds so that a clock
// value and a time read from text that name the same second compare equal despite rounding.
std::int64_t DayOf(TDateTime value) {
    // floor rather than truncation, so a value before day 0 still maps to the day that holds it:
    // -0.25 gives -1.
    return static_cast<std::int64_t>(std::floor(value));
}
std::int64_t TimeMs(TDateTime time) {
    // Rounds to the nearest millisecond: "12:00:00" parsed as 43200 / 86400 gives exactly
    // 43200000, whatever the last bits of the double are.
    return std::llround(time * kMsPerDay);
}
std::int64_t TimeOfDayMs(TDateTime value) {
    // The fractional part of the value is its time of day.
    return std::llround((value - std::floor(value)) * kMsPerDay);
}

bool IsLeapYear(int year) {
    // Gregorian rule: 1900 is not a leap year, 2000 is.
    return year % 4 == 0 && (year % 100 != 0 || year % 400 == 0);
}

int DaysInMonth(int year, int month) {
    static constexpr int kDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    // `month` must be 1..12; the callers pass validated months or ones that come from
    // DecodeDateTime.
    return month == 2 && IsLeapYear(year) ? 29 : kDays[month - 1];
}

TDateTime DateOf(int year, int month, int day) {
    TDateParts parts;
    parts.Year = year;
    parts.Month = month;
    parts.Day = day;
    return EncodeDateTime(parts);
}

// The same day number `months` months on (or back), clipped to that month's length.
std::int64_t IncMonth(std::int64_t day, int months) {
    const TDateParts parts = DecodeDateTime(static_cast<TDateTime>(day));
    // Counting months from year 0 lets a negative `months` borrow across years: January 2024 minus
    // one is 2024*12 + 0 - 1 = 24287, which is year 2023, month 12.
    int total = parts.Year * 12 + (parts.Month - 1) + months;
    const int year = total / 12;
    const int month = total % 12 + 1;
    // Clips the day to the target month: 31 January 2024 plus one month gives 29 February 2024.
    const int dayOfMonth = std::min(parts.Day, DaysInMonth(year, month));
    return DayOf(DateOf(year, month, dayOfMonth));
}

// Monday 0 ... Sunday 6; day 0 (30 December 1899) was a Saturday.
int WeekdayIndex(std::int64_t day) {
    // In C++, day % 7 is negative for days before day 0, and adding 7 makes it non-negative. The
    // +5 places day 0 at index 5 (Saturday): day 0 gives 12 % 7 = 5, and day -1 gives 11 % 7 = 4
    // (Friday).
    return static_cast<int>(((day % 7) + 7 + 5) % 7);
}

int MonthIndex(std::int64_t day) {
    // 0..11, matching the bit positions of Months.
    return DecodeDateTime(static_cast<TDateTime>(day)).Month - 1;
}

// "dd.mm.yyyy": exactly ten characters with "." at the third and sixth; each part may carry
// blanks. A value that is not above 0 (unset, malformed, before 31.12.1899) is not taken.
bool ParseDateItem(std::string_view item, TDateTime& out) {
    if (item.size() != 10 || item[2] != '.' || item[5] != '.') {
        return false;
    }
    const int day = ParseIntOrZero(item.substr(0, 2));
    const int month = ParseIntOrZero(item.substr(3, 2));
    const int year = ParseIntOrZero(item.substr(6, 4));
    // Rejects dates that do not exist, such as "30.02.2024", before they are encoded.
    if (year < 1 || month < 1 || month > 12 || day < 1 || day > DaysInMonth(year, month)) {
        return false;
    }
    const TDateTime value = DateOf(year, month, day);
    if (value <= 0) {
        return false;
    }
    out = value;
    return true;
}

// "hh:nn:ss": exactly eight characters with ":" at the third and sixth; 00:00:00 is not taken.
bool ParseTimeItem(std::string_view item, TDateTime& out) {
    if (item.size() != 8 || item[2] != ':' || item[5] != ':') {
        return false;
    }
    const std::string_view parts[3] = {item.substr(0, 2), item.substr(3, 2), item.substr(6, 2)};
    int values[3] = {};
    for (int i = 0; i < 3; ++i) {
        const std::string_view part = Trim(parts[i]);
        // ParseIntOrZero gives 0 both for a real zero and for unreadable text, so a zero is
        // accepted only when it is spelled "0" or "00". For example, " 5" trims to "5" and is
        // taken, while "ab" is refused.
        if (part.empty() || (part != "0" && part != "00" && ParseIntOrZero(part) == 0)) {
            return false;
        }
        values[i] = ParseIntOrZero(part);
    }
    if (values[0] < 0 || values[0] > 23 || values[1] < 0 || values[1] > 59 || values[2] < 0 ||
        values[2] > 59) {
        return false;
    }
    // "01:30:00" gives 5400 seconds, which is 5400 / 86400 = 0.0625 of a day.
    const int seconds = (values[0] * 60 + values[1]) * 60 + values[2];
    // Midnight equals the unset value 0, which TimeText writes as an empty item, so refusing it
    // keeps the default.
    if (seconds == 0) {
        return false;
    }
    out = static_cast<TDateTime>(seconds) / 86400.0;
    return true;
}

std::string DateText(TDateTime value) {
    // An unset 0 is written as an empty item, which ReadText's parsers refuse, so the default is
    // kept on reading.
    return value != 0 ? FormatDate(value) : std::string();
}
std::string TimeText(TDateTime value) {
    return value != 0 ? FormatTime(value) : std::string();
}

}  // namespace

// Assigns a value-initialised object, so every field returns to its member initialiser.
void TScheduleObj::Reset() {
    *this = TScheduleObj();
}

void TScheduleObj::SetDefaults(TDateTime now) {
    Reset();
    const std::int64_t today = DayOf(now);
    StartDate = static_cast<TDateTime>(today);
    StartTime = now - std::floor(now);
    // One month on with the day clipped: a start on 31 January gets its end on the last day of
    // February.
    EndDate = static_cast<TDateTime>(IncMonth(today, 1));
    EndTime = StartTime + 1.0 / 24;  // may pass midnight; the text keeps the time of day only
    EveryDays = 1;
    Months = 1;
    DayOfMonth = 1;
    OnceDate = static_cast<TDateTime>(today);
    BatchMinutes = 1;
    PauseMinutes = 1;
}

std::string TScheduleObj::WriteText() const {
    // Kind 0..3 is written as a single bit value; any Kind out of range is written as "1", the
    // Daily code, and ReadText maps these codes back the same way.
    static constexpr const char* kKindCodes[4] = {"1", "2", "4", "8"};
    std::string lastStarted;
    // A last run at exactly midnight is written as the date alone; ReadText then leaves its time
    // at 0.
    if (LastStarted != 0) {
        lastStarted = FormatDate(LastStarted);
        const std::string time = FormatTime(LastStarted);
        if (time != "00:00:00") {
            lastStarted += " " + time;
        }
    }
    // The order here is the stored format, and ReadText reads each item by its position.
    const std::string items[] = {
        Enabled ? "1" : "",
        DateText(StartDate),
        TimeText(StartTime),
        DateText(EndDate),
        TimeText(EndTime),
        lastStarted,
        kKindCodes[Kind < 4 ? Kind : 0],
        IntOrEmpty(EveryDays, false),
        IntOrEmpty(WeekDays, false),
        IntOrEmpty(Months, false),
        IntOrEmpty(DayOfMonth, false),
        DateText(OnceDate),
        IntOrEmpty(RunCount, false),
        Batches ? "1" : "",
        IntOrEmpty(BatchMinutes, false),
        IntOrEmpty(ReservedValue, false),
        IntOrEmpty(PauseMinutes, false),
    };
    std::string text;
    for (const std::string& item : items) {
        // Adds a bar before every item but the first by comparing addresses, so seventeen items
        // give sixteen bars and empty items leave "||".
        if (&item != &items[0]) {
            text += '|';
        }
        text += item;
    }
    return text;
}

void TScheduleObj::ReadText(std::string_view text, TDateTime now) {
    SetDefaults(now);
    std::vector<std::string> items;
    Split('|', text, items);
    const std::size_t count = items.size();
    // Past the last item this gives an empty view, which the date and time parsers refuse, so the
    // field keeps its default.
    auto item = [&](std::size_t i) -> std::string_view {
        return i < count ? std::string_view(items[i]) : std::string_view();
    };
    // Unlike dates and times, an integer item that is present always replaces the default with
    // whatever ParseIntOrZero returns, even when the item is empty.
    auto integer = [&](std::size_t i, std::int32_t& field) {
        if (i < count) {
            field = ParseIntOrZero(items[i]);
        }
    };
    if (count > 0) {
        // Only the exact text "1" enables the schedule.
        Enabled = item(0) == "1";
    }
    ParseDateItem(item(1), StartDate);
    ParseTimeItem(item(2), StartTime);
    ParseDateItem(item(3), EndDate);
    ParseTimeItem(item(4), EndTime);
    if (count > 5) {
        const std::string_view last = item(5);
        const std::size_t blank = last.find(' ');
        TDateTime date = 0;
        TDateTime time = 0;
        // With no blank, substr(0, npos) takes the whole item as the date.
        ParseDateItem(last.substr(0, blank), date);
        if (blank != std::string_view::npos) {
            ParseTimeItem(Trim(last.substr(blank + 1)), time);
        }
        // Whichever part parsed sets LastStarted; when neither did, it keeps its default of 0.
        if (date + time > 0) {
            LastStarted = date + time;
        }
    }
    if (count > 6) {
        const std::string_view kind = item(6);
        // Any unknown code falls back to Daily.
        Kind = kind == "8" ? Once : kind == "4" ? Monthly : kind == "2" ? Weekly : Daily;
    }
    integer(7, EveryDays);
    integer(8, WeekDays);
    integer(9, Months);
    integer(10, DayOfMonth);
    ParseDateItem(item(11), OnceDate);
    integer(12, RunCount);
    if (count > 13) {
        Batches = item(13) == "1";
    }
    integer(14, BatchMinutes);
    integer(15, ReservedValue);
    integer(16, PauseMinutes);
}

bool TScheduleObj::IsDue(TDateTime now) const {
    const std::int64_t today = DayOf(now);
    const std::int64_t time = TimeOfDayMs(now);
    const std::int64_t startDay = DayOf(StartDate);
    const std::int64_t endDay = DayOf(EndDate);
    const std::int64_t startTime = TimeMs(StartTime);
    // Before the window opens: either an earlier day, or StartDate itself before StartTime.
    if (today < startDay || (today == startDay && time < startTime)) {
        return false;
    }
    // After the window closes; at exactly EndTime the window is still open.
    if (today > endDay || (today == endDay && time > TimeMs(EndTime))) {
        return false;
    }
    // A day before today counts whatever the time; today only once StartTime has come.
    auto reached = [&](std::int64_t day) { return day < today || time >= startTime; };
    // A LastStarted of 0 means no run yet, so each Kind counts from StartDate instead of the last
    // run.
    const bool neverRun = LastStarted == 0;
    const std::int64_t lastDay = DayOf(LastStarted);

    switch (Kind) {
        case Daily: {
            // With last run on day 100 and EveryDays 3, day 103 is due from StartTime on, and day
            // 104 is due at any time.
            const std::int64_t base = neverRun ? startDay : lastDay + EveryDays;
            return today > base || (today == base && time >= startTime);
        }
        case Weekly: {
            if (WeekDays <= 0) {
                return false;
            }
            // The days from the one after the last run (or StartDate) up to today are eligible,
            // but at most seven of them are checked, so a selected weekday that passed while
            // nothing ran still counts.
            const std::int64_t base = neverRun ? startDay : lastDay + 1;
            for (std::int64_t d = today; d > today - 7 && d >= base; --d) {
                if ((WeekDays & (1 << WeekdayIndex(d))) != 0 && reached(d)) {
                    return true;
                }
            }
            return false;
        }
        case Monthly: {
            if (Months <= 0) {
                return false;
            }
            // The first eligible day is StartDate or, after a run, the same day one month later.
            // It is then moved to DayOfMonth, clipped to the month's length (31 in April becomes
            // 30), and pushed a month on if that lands before StartDate.
            std::int64_t base = neverRun ? startDay : IncMonth(lastDay, 1);
            if (DayOfMonth > 0) {
                const TDateParts parts = DecodeDateTime(static_cast<TDateTime>(base));
                const int day = std::min(DayOfMonth, DaysInMonth(parts.Year, parts.Month));
                base = DayOf(DateOf(parts.Year, parts.Month, day));
                if (base < startDay) {
                    base = IncMonth(base, 1);
                }
            }
            std::int64_t d = today;
            // Checks today and then the same day number in up to eleven earlier months, stopping
            // before base; each is due if its month's bit is set in Months.
            for (int i = 0; i < 12 && d >= base; ++i, d = IncMonth(d, -1)) {
                if ((Months & (1 << MonthIndex(d))) != 0 && reached(d)) {
                    return true;
                }
            }
            return false;
        }
        case Once: {
            if (!neverRun) {
                return false;
            }
            const std::int64_t once = DayOf(OnceDate);
            // Runs at most once: OnceDate on an earlier day is due at any time, and on today it is
            // due once StartTime has come.
            return once < today || (once == today && time >= startTime);
        }
        default:
            return false;
    }
}

void TScheduleObj::Completed(TDateTime now) {
    // Back to idle; the LastStarted set below becomes the day from which IsDue counts the next
    // run.
    RunState = 0;
    ++RunCount;
    LastStarted = now;
}

TDateTime LocalNow() {
    const auto now = std::chrono::system_clock::now();
    const std::time_t seconds = std::chrono::system_clock::to_time_t(now);
    std::tm local{};
    // localtime_r converts to the local broken-down time, so the result is wall-clock time, not
    // UTC.
    localtime_r(&seconds, &local);
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch());
    TDateParts parts;
    parts.Year = local.tm_year + 1900;
    parts.Month = local.tm_mon + 1;
    parts.Day = local.tm_mday;
    parts.Hour = local.tm_hour;
    parts.Minute = local.tm_min;
    parts.Second = std::min(local.tm_sec, 59);  // a leap second stays in its minute
    // The milliseconds since the epoch modulo 1000 give the fraction of the current second that
    // std::tm cannot hold.
    parts.Millisecond = static_cast<int>(ms.count() % 1000);
    return EncodeDateTime(parts);
}

}  // namespace core
