/*
 * Tests for TScheduleObj: IsDue is checked, table-driven, for the daily, weekly, monthly and once
 * kinds, and so are Completed, SetDefaults, the pipe-separated text written by WriteText and read
 * back by ReadText, and LocalNow. The helpers At and TimeOf build TDateTime values, a calendar
 * date through EncodeDateTime and a time of day as a fraction of a day, and the tests add them to
 * form a moment. Every IsDue case starts from the same WideWindow and applies one setup lambda, so
 * a case differs from the window only in the fields its setup sets.
 */
#include "core/schedule.h"

#include <cmath>
#include <ctime>
#include <functional>
#include <string>

#include <gtest/gtest.h>

#include "core/text.h"

namespace core {
namespace {

// Encodes calendar parts through EncodeDateTime; the time fields default to midnight, so At(2024,
// 3, 5) is the start of that day and a date plus TimeOf(...) gives a moment.
TDateTime At(int year, int month, int day, int hour = 0, int minute = 0, int second = 0) {
    TDateParts parts;
    parts.Year = year;
    parts.Month = month;
    parts.Day = day;
    parts.Hour = hour;
    parts.Minute = minute;
    parts.Second = second;
    return EncodeDateTime(parts);
}

// Returns the time of day as a fraction of a day, for example 8:00 gives 28800 / 86400 = 1/3. The
// divisor is 86400.0 so the division is done in floating point; integer division would give 0 for
// every time before 24:00.
TDateTime TimeOf(int hour, int minute, int second = 0) {
    return ((hour * 60 + minute) * 60 + second) / 86400.0;
}

// A window from 1 January 2024 08:00 to 31 December 2026 23:59:59 that every case narrows.
TScheduleObj WideWindow() {
    TScheduleObj s;
    s.Enabled = true;
    s.StartDate = At(2024, 1, 1);
    s.StartTime = TimeOf(8, 0);
    s.EndDate = At(2026, 12, 31);
    s.EndTime = TimeOf(23, 59, 59);
    return s;
}

// Each case names a setup applied on top of WideWindow, the moment passed to IsDue and the
// expected answer. SCOPED_TRACE prints the name when a check fails.
TEST(ScheduleTest, IsDueAcrossKinds) {
    using Setup = std::function<void(TScheduleObj&)>;
    struct Case {
        const char* name;
        Setup setup;
        TDateTime now;
        bool want;
    };
    // Last started on 10 March at 22:00, every 2 days: the cases show 12 March as the base day,
    // due there from the window's 08:00 start time, and due at any time of day after it.
    const Setup daily2 = [](TScheduleObj& s) {
        s.Kind = TScheduleObj::Daily;
        s.EveryDays = 2;
        s.LastStarted = At(2024, 3, 10, 22, 0);
    };
    // With EveryDays 0 the cases show the schedule can run again on the same day as its last
    // start, once the start time is reached.
    const Setup daily0 = [](TScheduleObj& s) {
        s.Kind = TScheduleObj::Daily;
        s.EveryDays = 0;
        s.LastStarted = At(2024, 3, 10, 6, 0);
    };
    // Never started, with a window from 5 March 08:00 to 20 March 18:00: the cases show both ends
    // are inclusive and the start and end times only apply on the first and last dates.
    const Setup dailyNew = [](TScheduleObj& s) {
        s.Kind = TScheduleObj::Daily;
        s.EveryDays = 1;
        s.StartDate = At(2024, 3, 5);
        s.EndDate = At(2024, 3, 20);
        s.EndTime = TimeOf(18, 0);
    };
    // 3 January 2024 is a Wednesday; 8 January a Monday.
    const Setup mondayNew = [](TScheduleObj& s) {
        // Never run and starting on a Wednesday: not due until 08:00 on the next Monday, and still
        // due on the Tuesday after if that Monday was missed.
        s.Kind = TScheduleObj::Weekly;
        s.WeekDays = 1;
        s.StartDate = At(2024, 1, 3);
    };
    // Ran on Monday 8 January at 09:00: not due again until the following Monday's start time.
    const Setup mondayRan = [](TScheduleObj& s) {
        s.Kind = TScheduleObj::Weekly;
        s.WeekDays = 1;
        s.LastStarted = At(2024, 1, 8, 9, 0);
    };
    // The week mask starts at Monday in bit 0, so Sunday is bit 6, as the cases check on Sunday 7
    // January.
    const Setup sunday = [](TScheduleObj& s) {
        s.Kind = TScheduleObj::Weekly;
        s.WeekDays = 1 << 6;
    };
    // An empty weekday mask never makes a weekly schedule due.
    const Setup noWeekDays = [](TScheduleObj& s) {
        s.Kind = TScheduleObj::Weekly;
        s.WeekDays = 0;
    };
    // Last run on 31 January: the next base is the last day of February, 29th in 2024.
    const Setup januaryOnly = [](TScheduleObj& s) {
        // Months is a month mask with January in bit 0. A DayOfMonth larger than the month is cut
        // back to the month's last day.
        s.Kind = TScheduleObj::Monthly;
        s.Months = 1;
        s.DayOfMonth = 31;
        s.LastStarted = At(2024, 1, 31, 10, 0);
    };
    const Setup februaryLeap = [](TScheduleObj& s) {
        s.Kind = TScheduleObj::Monthly;
        s.Months = 1 << 1;
        s.DayOfMonth = 31;
        s.LastStarted = At(2024, 1, 31, 10, 0);
    };
    // 2023 is not a leap year, so the February base day becomes the 28th. StartDate is moved back
    // to 2023 so the window covers that day.
    const Setup februaryPlain = [](TScheduleObj& s) {
        s.Kind = TScheduleObj::Monthly;
        s.Months = 1 << 1;
        s.DayOfMonth = 31;
        s.StartDate = At(2023, 1, 1);
        s.LastStarted = At(2023, 1, 31, 10, 0);
    };
    // Day 10 of the start month lies before the start: the first base is 10 February.
    const Setup dayBeforeStart = [](TScheduleObj& s) {
        // 0xFFF sets all twelve month bits, so the base day is the 10th of every month on or after
        // the start date.
        s.Kind = TScheduleObj::Monthly;
        s.Months = 0xFFF;
        s.DayOfMonth = 10;
        s.StartDate = At(2024, 1, 15);
    };
    // Cases show that a missed base day, 1 March, is still due later, as late as May, while
    // February, before any March, is not due.
    const Setup marchOnly = [](TScheduleObj& s) {
        s.Kind = TScheduleObj::Monthly;
        s.Months = 1 << 2;
        s.DayOfMonth = 1;
    };
    // An empty month mask never makes a monthly schedule due.
    const Setup noMonths = [](TScheduleObj& s) {
        s.Kind = TScheduleObj::Monthly;
        s.Months = 0;
    };
    // Never started: due at any time of day after OnceDate, but on OnceDate itself only from the
    // start time.
    const Setup oncePast = [](TScheduleObj& s) {
        s.Kind = TScheduleObj::Once;
        s.OnceDate = At(2024, 2, 1);
    };
    // A LastStarted value means the once schedule has run, so it is never due again.
    const Setup onceDone = [](TScheduleObj& s) {
        s.Kind = TScheduleObj::Once;
        s.OnceDate = At(2024, 2, 1);
        s.LastStarted = At(2024, 2, 1, 9, 0);
    };
    // A Kind value outside the named kinds; the case expects IsDue to return false.
    const Setup badKind = [](TScheduleObj& s) { s.Kind = 7; };

    const Case cases[] = {
        {"daily every 2: next day", daily2, At(2024, 3, 11, 12, 0), false},
        {"daily every 2: base day before start time", daily2, At(2024, 3, 12, 7, 59), false},
        {"daily every 2: base day at start time", daily2, At(2024, 3, 12, 8, 0), true},
        {"daily every 2: day after base, any time", daily2, At(2024, 3, 13, 0, 30), true},
        {"daily every 0: same day before start time", daily0, At(2024, 3, 10, 7, 0), false},
        {"daily every 0: same day after start time", daily0, At(2024, 3, 10, 8, 0), true},
        {"window: before the start date", dailyNew, At(2024, 3, 4, 12, 0), false},
        {"window: start date before start time", dailyNew, At(2024, 3, 5, 7, 0), false},
        {"window: start date at start time", dailyNew, At(2024, 3, 5, 8, 0), true},
        {"window: end date at end time", dailyNew, At(2024, 3, 20, 18, 0), true},
        {"window: end date after end time", dailyNew, At(2024, 3, 20, 18, 1), false},
        {"window: after the end date", dailyNew, At(2024, 3, 21, 9, 0), false},
        {"weekly monday, never run: wednesday", mondayNew, At(2024, 1, 3, 9, 0), false},
        {"weekly monday, never run: sunday", mondayNew, At(2024, 1, 7, 12, 0), false},
        {"weekly monday, never run: monday early", mondayNew, At(2024, 1, 8, 7, 59), false},
        {"weekly monday, never run: monday at start", mondayNew, At(2024, 1, 8, 8, 0), true},
        {"weekly monday missed: tuesday early", mondayNew, At(2024, 1, 9, 6, 0), true},
        {"weekly monday, ran monday: tuesday", mondayRan, At(2024, 1, 9, 12, 0), false},
        {"weekly monday, ran monday: next sunday", mondayRan, At(2024, 1, 14, 12, 0), false},
        {"weekly monday, ran monday: next monday early", mondayRan, At(2024, 1, 15, 7, 0), false},
        {"weekly monday, ran monday: next monday", mondayRan, At(2024, 1, 15, 8, 0), true},
        {"weekly sunday is bit 6", sunday, At(2024, 1, 7, 8, 0), true},
        {"weekly sunday: saturday", sunday, At(2024, 1, 6, 8, 0), false},
        {"weekly without days", noWeekDays, At(2024, 1, 8, 9, 0), false},
        {"monthly january: march", januaryOnly, At(2024, 3, 15, 9, 0), false},
        {"monthly january: next january", januaryOnly, At(2025, 1, 10, 9, 0), true},
        {"monthly february, leap year: 28th", februaryLeap, At(2024, 2, 28, 12, 0), false},
        {"monthly february, leap year: 29th", februaryLeap, At(2024, 2, 29, 8, 0), true},
        {"monthly february, plain year: 28th", februaryPlain, At(2023, 2, 28, 8, 0), true},
        {"monthly base moved past start: january", dayBeforeStart, At(2024, 1, 20, 9, 0), false},
        {"monthly base moved past start: 9 february", dayBeforeStart, At(2024, 2, 9, 9, 0), false},
        {"monthly base moved past start: 10 february", dayBeforeStart, At(2024, 2, 10, 8, 0), true},
        {"monthly march, missed: caught up in may", marchOnly, At(2024, 5, 20, 9, 0), true},
        {"monthly march: february", marchOnly, At(2024, 2, 20, 9, 0), false},
        {"monthly without months", noMonths, At(2024, 5, 20, 9, 0), false},
        {"once in the past, never run: any time of day", oncePast, At(2024, 6, 1, 0, 5), true},
        {"once on the day, before start time", oncePast, At(2024, 2, 1, 7, 0), false},
        {"once on the day, at start time", oncePast, At(2024, 2, 1, 8, 0), true},
        {"once already run", onceDone, At(2024, 6, 1, 9, 0), false},
        {"unknown kind", badKind, At(2024, 6, 1, 9, 0), false},
    };
    // A fresh WideWindow for each case, so no setup carries over into the next case.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TScheduleObj s = WideWindow();
        c.setup(s);
        EXPECT_EQ(c.want, s.IsDue(c.now));
    }
}

// After a due once run, Completed sets RunState back to 0, raises RunCount from 4 to 5 and records
// the given moment as LastStarted. That LastStarted then keeps the schedule from being due again.
TEST(ScheduleTest, CompletedEndsAOnceSchedule) {
    TScheduleObj s = WideWindow();
    s.Kind = TScheduleObj::Once;
    s.OnceDate = At(2024, 2, 1);
    s.RunState = 2;
    s.RunCount = 4;
    const TDateTime now = At(2024, 3, 1, 9, 30, 15);
    ASSERT_TRUE(s.IsDue(now));
    s.Completed(now);
    EXPECT_EQ(0, s.RunState);
    EXPECT_EQ(5, s.RunCount);
    EXPECT_EQ(now, s.LastStarted);
    EXPECT_FALSE(s.IsDue(At(2024, 3, 2, 9, 0)));
}

// SetDefaults takes every default from the moment given: StartDate and OnceDate are that day,
// StartTime its time, EndDate one month on and EndTime one hour on. It also zeroes RunCount and
// leaves the schedule disabled.
TEST(ScheduleTest, SetDefaultsFromTheClock) {
    TScheduleObj s;
    s.RunCount = 9;
    s.SetDefaults(At(2024, 1, 31, 14, 30));
    EXPECT_EQ(At(2024, 1, 31), s.StartDate);
    EXPECT_EQ(At(2024, 2, 29), s.EndDate);  // one month on, clipped to the leap February
    EXPECT_EQ(At(2024, 1, 31), s.OnceDate);
    EXPECT_EQ("14:30:00", FormatTime(s.StartTime));
    EXPECT_EQ("15:30:00", FormatTime(s.EndTime));
    EXPECT_EQ(TScheduleObj::Daily, s.Kind);
    EXPECT_EQ(1, s.EveryDays);
    EXPECT_EQ(1, s.Months);
    EXPECT_EQ(1, s.DayOfMonth);
    EXPECT_EQ(1, s.BatchMinutes);
    EXPECT_EQ(1, s.PauseMinutes);
    EXPECT_EQ(0, s.RunCount);
    EXPECT_FALSE(s.Enabled);

    // An end time past midnight keeps only its time of day in the text.
    s.SetDefaults(At(2023, 12, 31, 23, 30));
    // 23:30 plus one hour is 24:30, which is more than a whole day (1.0). EndDate is one month
    // after 31 December 2023, and the written text keeps only the time of day, 00:30:00.
    EXPECT_GT(s.EndTime, 1.0);
    EXPECT_EQ(At(2024, 1, 31), s.EndDate);
    EXPECT_NE(std::string::npos, s.WriteText().find("|00:30:00|"));
}

// The item order the pinned text fixes is: Enabled, start date, start time, end date, end time,
// last started, kind, every days, week days, months, day of month, once date, run count, batches,
// batch minutes, reserved value, pause minutes. Dates are written as dd.mm.yyyy and times as
// hh:mm:ss. Weekly is written as 2 and RunState is not written.
TEST(ScheduleTest, TextFormIsPinned) {
    TScheduleObj s;
    s.Enabled = true;
    s.StartDate = At(2024, 3, 5);
    s.StartTime = TimeOf(8, 30);
    s.EndDate = At(2024, 4, 5);
    s.EndTime = TimeOf(9, 30, 5);
    s.LastStarted = At(2024, 3, 10, 22, 0, 1);
    s.Kind = TScheduleObj::Weekly;
    s.EveryDays = 1;
    s.WeekDays = 5;
    s.Months = 4095;
    s.DayOfMonth = 31;
    s.OnceDate = At(2024, 3, 7);
    s.RunCount = 3;
    s.Batches = true;
    s.BatchMinutes = 15;
    s.ReservedValue = 7;
    s.PauseMinutes = 2;
    s.RunState = 3;
    const std::string text =
        "1|05.03.2024|08:30:00|05.04.2024|09:30:05|10.03.2024 22:00:01|2|1|5|4095|31|07.03.2024"
        "|3|1|15|7|2";
    EXPECT_EQ(text, s.WriteText());

    TScheduleObj back;
    // The clock passed to ReadText feeds only the defaults. Every item here is present and valid,
    // so the object read back must equal the written one field for field.
    back.ReadText(text, At(2030, 6, 6, 6, 6));
    s.RunState = 0;  // not stored
    EXPECT_EQ(s, back);

    // Zeros and unset values are written empty.
    EXPECT_EQ("||||||1||||||||||", TScheduleObj().WriteText());
}

// Each text is read into an object whose RunState was set to 4, with a fixed clock. The check
// compares only the fields that case is about with what SetDefaults(now) gives.
TEST(ScheduleTest, ReadTextKeepsDefaultsForBadItems) {
    const TDateTime now = At(2024, 6, 15, 10, 20, 30);
    TScheduleObj defaults;
    defaults.SetDefaults(now);

    using Check = std::function<void(const TScheduleObj&)>;
    struct Case {
        const char* text;
        Check check;
    };
    // The cases show what is rejected and what is accepted. Dates need two-digit day and month,
    // dots and a real calendar day. Start times of 00:00:00 and 24:00:00 are both rejected. A
    // last-started value may leave out its time. The kind items 8, 4 and 3 are read as Once,
    // Monthly and Daily.
    const Case cases[] = {
        {"", [&](const TScheduleObj& s) { EXPECT_EQ(defaults, s); }},
        {"1|1.3.2024", [&](const TScheduleObj& s) { EXPECT_EQ(defaults.StartDate, s.StartDate); }},
        {"1|31.02.2024",
         [&](const TScheduleObj& s) { EXPECT_EQ(defaults.StartDate, s.StartDate); }},
        {"1|05-03-2024",
         [&](const TScheduleObj& s) { EXPECT_EQ(defaults.StartDate, s.StartDate); }},
        {"1|05.03.2024|08.30.00",
         [&](const TScheduleObj& s) {
             EXPECT_EQ(At(2024, 3, 5), s.StartDate);
             EXPECT_EQ(defaults.StartTime, s.StartTime);
         }},
        {"1||00:00:00", [&](const TScheduleObj& s) { EXPECT_EQ(defaults.StartTime, s.StartTime); }},
        {"1||24:00:00", [&](const TScheduleObj& s) { EXPECT_EQ(defaults.StartTime, s.StartTime); }},
        {"|||||10.03.2024",
         [&](const TScheduleObj& s) { EXPECT_EQ(At(2024, 3, 10), s.LastStarted); }},
        {"|||||10.03.2024 07:05:00",
         [&](const TScheduleObj& s) { EXPECT_EQ("07:05:00", FormatTime(s.LastStarted)); }},
        {"||||||8", [&](const TScheduleObj& s) { EXPECT_EQ(TScheduleObj::Once, s.Kind); }},
        {"||||||4", [&](const TScheduleObj& s) { EXPECT_EQ(TScheduleObj::Monthly, s.Kind); }},
        {"||||||3", [&](const TScheduleObj& s) { EXPECT_EQ(TScheduleObj::Daily, s.Kind); }},
        // A present integer item replaces the default, even when empty or malformed.
        {"|||||||abc|x|",
         [&](const TScheduleObj& s) {
             EXPECT_EQ(0, s.EveryDays);
             EXPECT_EQ(0, s.WeekDays);
             EXPECT_EQ(0, s.Months);
             EXPECT_EQ(1, s.DayOfMonth);  // item 10 is missing
             EXPECT_EQ(1, s.PauseMinutes);
         }},
        {"yes|||||||||||||1",
         [&](const TScheduleObj& s) {
             // "yes" does not count as true for Enabled, while "1" in the batches item sets
             // Batches.
             EXPECT_FALSE(s.Enabled);
             EXPECT_TRUE(s.Batches);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        TScheduleObj s;
        s.RunState = 4;
        s.ReadText(c.text, now);
        // ReadText sets RunState to 0 whatever the text holds, since RunState is never stored.
        EXPECT_EQ(0, s.RunState);
        c.check(s);
    }
}

// The machine's zone decides the real offset, so the test only requires LocalNow to be within 15
// hours (15/24 of a day) of the UTC time, which holds for any zone offset.
TEST(ScheduleTest, LocalNowIsWithinAZoneOffsetOfUtc) {
    const TDateTime utc = UnixToDateTime(std::time(nullptr));
    const TDateTime local = LocalNow();
    EXPECT_LT(std::abs(local - utc), 15.0 / 24);
}

}  // namespace
}  // namespace core
