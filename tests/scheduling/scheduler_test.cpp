// The scheduler end to end on a real database, real HTTP servers on loopback and a clock the tests move.
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <map>
#include <nlohmann/json.hpp>

#include "data/scoped_env.h"
#include "scheduler_harness.h"
#include "support/metrics_text.h"

namespace scheduling_test {
namespace {

using namespace std::chrono_literals;

// Calls of one minute run side by side and their rows land in any order, so tests sort before they
// compare. Where the expected side is a plain vector, it lists the ids in the order of Add, which
// relies on later schedules getting higher ids.
std::vector<std::int64_t> Sorted(std::vector<std::int64_t> ids) {
  std::sort(ids.begin(), ids.end());
  return ids;
}

// The value of a line "label: value" of a row.
std::string LineOf(const RunLogRow& row, const std::string& label) {
  const auto at = row.texto.find(label + ": ");
  // A missing label gives a visible marker instead of an empty string, so a failed comparison
  // shows which line the row lacks.
  if (at == std::string::npos) return "<no " + label + ">";
  // For "Verbo: GET" at the start of a text, the label is found at 0, the value begins at 0 + 5 +
  // 2 = 7 and runs to the CR LF at 10, which gives "GET".
  const auto begin = at + label.size() + 2;
  return row.texto.substr(begin, row.texto.find("\r\n", begin) - begin);
}

// Keeps the first row of an id and drops later ones, since emplace does not overwrite. It suits
// tests in which each schedule runs once; the callers compare the size of the map to notice a
// schedule without a row.
std::map<std::int64_t, RunLogRow> ById(const std::vector<RunLogRow>& rows) {
  std::map<std::int64_t, RunLogRow> by_id;
  for (const auto& row : rows)
    by_id.emplace(IdOf(row), row);
  return by_id;
}

// Steps on by one character after a match, so overlapping matches would count too; a CR LF cannot
// overlap itself.
std::size_t Count(const std::string& text, const std::string& part) {
  std::size_t count = 0;
  for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
    ++count;
  return count;
}

// Gives a loopback port on which nobody listens, so that a connection to it is refused. The zeroed
// address leaves the port at 0, which makes the kernel choose a free one; getsockname then reads
// the choice back, and the socket is closed without ever listening.
std::uint16_t ClosedPort() {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
  // getsockname takes the size of the buffer here and writes the size of the address back.
  socklen_t length = sizeof address;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
  ::close(fd);
  return ntohs(address.sin_port);
}

TEST_F(SchedulerTest, RunsWhatIsDueAtTheMinuteAndWeekday) {
  // The setup file has to exist before Start, because a run without it fails as a whole and calls
  // nothing.
  WriteSetup();
  const std::string echo = same_host_.Url("/echo");
  // The clock starts on Monday at 10:00:40, so the first run serves the minute of 10:00. Of the
  // schedules below, these two are due then; the others fail on one condition each: weekday,
  // seconds, status, no day, no time, or a later minute.
  const auto due = Add({echo, {"10:00:00"}, 0, kMonday});
  const auto twice = Add({echo, {"10:00:00", "10:00:00"}, 0, kMonday});
  Add({echo, {"10:00:00"}, 0, kTuesday});
  Add({echo, {"10:00:30"}});  // only whole minutes ever match
  Add({echo, {"10:00:00"}, 0, kEveryDay, std::nullopt, /*status=*/0});
  Add({echo, {"10:00:00"}, 0, /*days=*/0});
  Add({echo, {}});
  const auto next = Add({echo, {"10:01:00"}, 0, kMonday});

  Start();
  // A time stored twice is still one slot: one call.
  EXPECT_EQ(Sorted(Ids(RunLog())), Sorted({due, twice}));
  // Five seconds into the next minute. The rows of 10:00 are already written by then, which is why
  // the new row can be expected at index 2.
  MoveTo(LocalMoment(2024, 3, 4, 10, 1, 5));
  const auto rows = RunLog();
  ASSERT_EQ(rows.size(), 3u);
  EXPECT_EQ(IdOf(rows[2]), next);
}

TEST_F(SchedulerTest, MinuteKeepsItsWeekdayWhenItsRunStartsAfterMidnight) {
  WriteSetup();
  const std::string echo = same_host_.Url("/echo");
  const auto monday_2359 = Add({echo, {"23:59:00"}, 0, kMonday});
  // These two would run if the weekday were taken from the moment of the run or mixed up between
  // the two minutes: Tuesday's 23:59 is a day ahead and Monday's 00:00 a day gone.
  Add({echo, {"23:59:00"}, 0, kTuesday});
  Add({echo, {"00:00:00"}, 0, kMonday});
  const auto tuesday_0000 = Add({echo, {"00:00:00"}, 0, kTuesday});
  // Starts a minute early, so that the first run covers 23:58 and finds nothing due.
  clock_.Set(LocalMoment(2024, 3, 4, 23, 58, 30));

  Start();
  // Jumps over midnight in one step, so the minute of Monday 23:59 is run when the clock already
  // says Tuesday.
  MoveTo(LocalMoment(2024, 3, 5, 0, 0, 20));
  // The two minutes' calls run side by side.
  EXPECT_EQ(Sorted(Ids(RunLog())), (std::vector{monday_2359, tuesday_0000}));
}

TEST_F(SchedulerTest, CatchesUpEveryMinuteOnceAndInOrder) {
  settings_.concurrency = 1;  // so that the calls, and their rows, follow the order of their minutes
  WriteSetup();
  const std::string echo = same_host_.Url("/echo");
  std::vector<std::int64_t> expected;
  for (int minute = 1; minute <= 6; ++minute) {
    // One schedule per minute from 10:01 to 10:06, so the order of the rows tells the order in
    // which the minutes were run.
    expected.push_back(Add({echo, {"10:0" + std::to_string(minute) + ":00"}}));
  }
  Start();
  EXPECT_TRUE(RunLog().empty());
  // The first run served 10:00, so this single step makes the five minutes from 10:01 to 10:05 due
  // together; the next step adds 10:06.
  MoveTo(LocalMoment(2024, 3, 4, 10, 5, 30));  // a run that lasted five minutes
  MoveTo(LocalMoment(2024, 3, 4, 10, 6, 1));
  EXPECT_EQ(Ids(RunLog()), expected);
  // Minutes caught up inside the window leave no line in the application log.
  EXPECT_EQ(ApplicationLog(), "");
}

TEST_F(SchedulerTest, SlotsOlderThanTheCatchUpWindowAreRecordedMissed) {
  // Must be set before Start, as the other changes to settings_ in these tests are.
  settings_.catchup = 3min;
  WriteSetup();
  const std::string echo = same_host_.Url("/echo");
  const auto at_1001 = Add({echo, {"10:01:00"}});
  const auto at_1006 = Add({echo, {"10:06:00"}});
  const auto at_1007 = Add({echo, {"10:07:00"}});
  const auto at_1010 = Add({echo, {"10:10:00"}});
  const auto at_1012 = Add({echo, {"10:12:00"}});
  const auto at_1014 = Add({echo, {"10:14:00"}});
  Start();

  // 10:10 is three minutes after 10:07: the window runs from there, and what lies before it is missed.
  MoveTo(LocalMoment(2024, 3, 4, 10, 10, 30));
  EXPECT_EQ(Sorted(Ids(RunLog())), (std::vector{at_1007, at_1010}));
  const std::string log = ApplicationLog();
  // The minutes given up are reported as one range from first to last, in a single line, although
  // schedules were due in just two of them.
  EXPECT_EQ(log,
            "04/03/2024 10:10:30: Agendador: execução atrasada; os minutos de 04/03/2024 10:01:00 a 04/03/2024 "
            "10:06:00 não foram executados\r\n");
  const auto rows = ExecutionRows();
  // Rows exist for slots of schedules, not for minutes: 10:02 to 10:05 leave none, and the
  // schedules of 10:12 and 10:14 are not due yet.
  ASSERT_EQ(rows.size(), 4u);
  const std::vector<std::pair<std::int64_t, std::string>> states{{rows[0].id_age, rows[0].estado},
                                                                 {rows[1].id_age, rows[1].estado},
                                                                 {rows[2].id_age, rows[2].estado},
                                                                 {rows[3].id_age, rows[3].estado}};
  EXPECT_EQ(states, (std::vector<std::pair<std::int64_t, std::string>>{
                        {at_1001, "perdido"}, {at_1006, "perdido"}, {at_1007, "respondido"}, {at_1010, "respondido"}}));
  // A missed slot was not called, so its execution row links to no run-log row; an answered one
  // does.
  EXPECT_FALSE(rows[0].has_log);
  EXPECT_TRUE(rows[2].has_log);

  // Exactly as far behind as the window allows (10:11 due at 10:14): every minute still runs.
  MoveTo(LocalMoment(2024, 3, 4, 10, 14, 10));
  EXPECT_EQ(Sorted(Ids(RunLog())), (std::vector{at_1007, at_1010, at_1012, at_1014}));
  // The same text as before: the second step added no line about missed minutes.
  EXPECT_EQ(ApplicationLog(), log);
}

TEST_F(SchedulerTest, ClockSetBackRunsNoMinuteTwice) {
  WriteSetup();
  const std::string echo = same_host_.Url("/echo");
  const auto at_1000 = Add({echo, {"10:00:00"}});
  const auto at_1001 = Add({echo, {"10:01:00"}});
  const auto at_1002 = Add({echo, {"10:02:00"}});
  Start();
  MoveTo(LocalMoment(2024, 3, 4, 10, 1, 10));
  // SetClock instead of MoveTo, because a clock set back makes nothing due and MoveTo would wait
  // for a run.
  waiter_->SetClock(LocalMoment(2024, 3, 4, 9, 59, 0));
  // On the way from 09:59 to 10:02 the clock passes 10:00 and 10:01 a second time; of the three
  // minutes 10:02 alone is new.
  MoveTo(LocalMoment(2024, 3, 4, 10, 2, 5));
  EXPECT_EQ(Ids(RunLog()), (std::vector{at_1000, at_1001, at_1002}));
}

TEST_F(SchedulerTest, RepeatedLocalHourAtTheEndOfDaylightSavingRunsOnce) {
  data::ScopedEnv env;
  // The zone is set before any local moment is worked out, and tzset makes the C library take it
  // up.
  env.Set("TZ", "Europe/Berlin");
  tzset();
  WriteSetup();
  const auto at_0230 = Add({same_host_.Url("/echo"), {"02:30:00"}});
  const auto at_0300 = Add({same_host_.Url("/echo"), {"03:00:00"}});
  // 27 October 2024: 03:00 summer time (01:00 UTC) turns back into 02:00.
  const auto utc = std::chrono::sys_days{std::chrono::year{2024} / 10 / 27};
  // Midnight UTC is 02:00 in Berlin's summer time (UTC+2), so 29 min 30 s later it is 02:29:30,
  // one minute before the slot.
  clock_.Set(utc + 29min + 30s);  // 02:29:30 summer time
  Start();
  MoveTo(utc + 30min + 10s);
  EXPECT_EQ(Ids(RunLog()), (std::vector{at_0230}));
  // An hour later by UTC, the local clock again shows 02:30. A scheduler that compared local times
  // alone would call the schedule twice here.
  MoveTo(utc + 1h + 30min + 10s);  // 02:30:10 again, in winter time
  MoveTo(utc + 2h + 0min + 10s);   // 03:00:10 winter time
  // The slot of 02:30 stands once, and 03:00 still runs after the repeated hour, so skipping the
  // repetition does not hold up what follows it.
  EXPECT_EQ(Ids(RunLog()), (std::vector{at_0230, at_0300}));
  // The C library keeps the zone of the last tzset, so clearing the variable needs a second call
  // for the tests that follow in this process.
  env.Clear("TZ");
  tzset();
}

// The local times that the clock skips when daylight saving starts run once, at the first minute after the gap, as
// slots of that minute; the weekday is the one of the local day the times belong to.
struct GapCase {
  const char* name;
  const char* zone;
  TimePoint before_gap;  // the last minute before the gap
  unsigned gap_day;      // the weekday flag of the local day of the gap
  std::vector<std::string> gap_times;
  std::string before_time, after_time;  // of the minutes either side of the gap
  db::Timestamp slot;                   // the local moment of the first minute after the gap
};

// GoogleTest finds this overload by argument-dependent lookup and prints the case by its name;
// without it a failure would show the bytes of the struct.
void PrintTo(const GapCase& c, std::ostream* out) {
  *out << c.name;
}

class DaylightSavingGap : public SchedulerTest, public testing::WithParamInterface<GapCase> {};

TEST_P(DaylightSavingGap, TimesInTheGapRunOnceAtTheFirstMinuteAfterIt) {
  const GapCase& c = GetParam();
  data::ScopedEnv env;
  env.Set("TZ", c.zone);
  tzset();
  WriteSetup();
  const std::string echo = same_host_.Url("/echo");
  const auto before = Add({echo, {c.before_time}});
  // Set for the weekday of the gap alone, so it is due only if the skipped time is counted to the
  // right local day.
  const auto one = Add({echo, {c.gap_times[0]}, 0, c.gap_day});
  const auto both = Add({echo, c.gap_times});  // two times of the gap: one slot
  const auto after = Add({echo, {c.after_time}});
  // The gap time moves to the first minute after the gap, which is this schedule's other time as
  // well: two times, one slot and one call.
  const auto with_after = Add({echo, {c.gap_times[1], c.after_time}});
  // The counterpart to `one`: every weekday except that of the gap, so it must stay silent.
  Add({echo, {c.gap_times[0]}, 0, kEveryDay & ~c.gap_day});
  // Keeps "hh:nn:" and puts 30 seconds behind it, such as "02:59:30". Skipped times follow the
  // whole-minute rule like others.
  Add({echo, {c.gap_times[1].substr(0, 6) + "30"}});
  Add({echo, {c.gap_times[1]}, 0, kEveryDay, std::nullopt, /*status=*/0});
  // Half a minute ahead of the last minute before the gap, so the first run finds none of the
  // schedules due.
  clock_.Set(c.before_gap - 30s);
  Start();

  MoveTo(c.before_gap + 10s);
  EXPECT_EQ(Ids(RunLog()), (std::vector{before}));
  // For Berlin this is 01:00:10 UTC, which is 03:00:10 local time: the gap times and the time
  // after it fall due together.
  MoveTo(c.before_gap + 1min + 10s);
  // One more minute, to show that the times of the gap are not run again.
  MoveTo(c.before_gap + 2min + 10s);
  EXPECT_EQ(Sorted(Ids(RunLog())), (std::vector{before, one, both, after, with_after}));

  std::vector<std::pair<std::int64_t, db::Timestamp>> slots;
  for (const ExecutionRow& row : ExecutionRows()) {
    EXPECT_EQ(row.estado, "respondido");
    // The schedule before the gap has an ordinary slot of its own and is left out, so that the
    // rest can be compared with the one shared slot.
    if (row.id_age != before) slots.emplace_back(row.id_age, row.horario);
  }
  // ExecutionRows orders by slot and then by schedule, so equal slots come in the order in which
  // the schedules were added.
  EXPECT_EQ(slots, (std::vector<std::pair<std::int64_t, db::Timestamp>>{
                       {one, c.slot}, {both, c.slot}, {after, c.slot}, {with_after, c.slot}}));
  EXPECT_EQ(ApplicationLog(), "");
  env.Clear("TZ");
  tzset();
}

// before_gap is in UTC: 00:59 is 01:59 in Berlin (UTC+1), and 02:59 is 23:59 of the day before in
// São Paulo (UTC-3). The second zone matters because its gap begins at midnight, so the minute
// before it and the skipped times belong to different weekdays.
INSTANTIATE_TEST_SUITE_P(
    Zones, DaylightSavingGap,
    testing::Values(
        // Sunday 29 March 2026: 02:00 becomes 03:00 (01:00 UTC).
        GapCase{"Berlin",
                "Europe/Berlin",
                std::chrono::sys_days{std::chrono::year{2026} / 3 / 29} + 59min,
                kSunday,
                {"02:00:00", "02:59:00"},
                "01:59:00",
                "03:00:00",
                {{2026, 3, 29}, {3, 0, 0, 0}}},
        // Sunday 4 November 2018: 00:00 becomes 01:00 (03:00 UTC); the minute before is Saturday's 23:59.
        GapCase{"SaoPaulo",
                "America/Sao_Paulo",
                std::chrono::sys_days{std::chrono::year{2018} / 11 / 4} + 2h + 59min,
                kSunday,
                {"00:00:00", "00:30:00"},
                "23:59:00",
                "01:00:00",
                {{2018, 11, 4}, {1, 0, 0, 0}}}),
    [](const testing::TestParamInfo<GapCase>& info) { return info.param.name; });

struct RewriteCase {
  const char* name;
  std::string public_url;  // "{pub}" stands for the second receiver's base, "{pub-}" for it without "/"
  std::string url_base;    // empty: the authentication stand-in's base
  std::string callback;    // "{pub}" as above
  bool url_valida;
  std::string stored;  // "{int}" stands for "urlBase"
  bool stored_valida;
  std::string refusal;  // what the application log says, empty for nothing
};

class Rewrite : public SchedulerTest, public testing::WithParamInterface<RewriteCase> {
 protected:
  // Replaces each mark until none is left, so a text may hold one several times. The loop ends
  // because no value contains a mark. "{pub}" does not match inside "{pub-}", since the closing
  // brace differs.
  std::string Fill(std::string text) const {
    for (const auto& [mark, value] : {std::pair<std::string, std::string>{"{pub}", other_host_.Url("/")},
                                      std::pair<std::string, std::string>{"{pub-}", other_host_.Url("")},
                                      std::pair<std::string, std::string>{"{int}", auth_.BaseUrl()},
                                      std::pair<std::string, std::string>{"{auth}", auth_.BaseUrl().substr(7)}}) {
      for (auto at = text.find(mark); at != std::string::npos; at = text.find(mark))
        text.replace(at, mark.size(), value);
    }
    return text;
  }
};

TEST_P(Rewrite, RewritesThePublicBaseOnceOrSaysWhyNot) {
  const RewriteCase& c = GetParam();
  // Goes into the settings before Start, with the receiver's real port filled in.
  settings_.public_api_url = Fill(c.public_url);
  if (!c.url_base.empty()) {
    WriteSetup({{"urlBase", Fill(c.url_base)}});
  } else {
    WriteSetup();
  }
  // Due in two minutes, so the second run meets the URL as the first one left it: a second rewrite
  // or a second log line would show.
  const auto id = Add({Fill(c.callback), {"10:00:00", "10:01:00"}, 0, kEveryDay, std::nullopt, 1, c.url_valida});
  Start();
  MoveTo(LocalMoment(2024, 3, 4, 10, 1, 5));

  const StoredCallback stored = Stored(id);
  EXPECT_EQ(stored.url, Fill(c.stored));
  // The flag tells later runs that the URL is done. It is set even if the public base did not
  // occur, and stays unset while the rewrite is refused.
  EXPECT_EQ(stored.url_valida, c.stored_valida);
  const auto rows = RunLog();
  ASSERT_EQ(rows.size(), 2u);
  // The rows name the URL that was called, which is the stored one after the rewrite.
  for (const auto& row : rows)
    EXPECT_EQ(LineOf(row, "URL CallBack"), Fill(c.stored)) << row.texto;
  const std::string log = ApplicationLog();
  if (c.refusal.empty()) {
    EXPECT_EQ(log, "");
  } else {
    // One line for the reason, not one per minute.
    EXPECT_EQ(Count(log, "\r\n"), 1u) << log;
    EXPECT_NE(log.find("Agendador: URLs de callback chamadas sem reescrita: " + Fill(c.refusal)), std::string::npos)
        << log;
  }
  // The password of the "urlBase" case must not reach the log even when the line quotes the
  // refused value.
  EXPECT_EQ(log.find("s3cr3t"), std::string::npos) << log;
}

// "{pub-}" checks the joint between the bases: the internal base ends in "/", so replacing a
// public base without its slash as it stands would turn "{pub}echo" into "{int}/echo", with two
// slashes. AlreadyMarked keeps the public base in its URL, because a marked URL is not looked at
// again. The last two cases lack a scheme in "urlBase" and are refused with the value quoted, the
// password masked as ***.
INSTANTIATE_TEST_SUITE_P(
    Table, Rewrite,
    testing::Values(RewriteCase{"EveryOccurrence", "{pub}", "", "{pub}echo?volta={pub}x", false,
                                "{int}echo?volta={int}x", true, ""},
                    RewriteCase{"PublicBaseWithoutSlash", "{pub-}", "", "{pub}echo", false, "{int}echo", true, ""},
                    RewriteCase{"NoOccurrenceStillMarksTheUrl", "{pub}", "", "{int}echo", false, "{int}echo", true, ""},
                    RewriteCase{"AlreadyMarked", "{pub}", "", "{pub}echo", true, "{pub}echo", true, ""},
                    RewriteCase{"NoPublicBase", "", "", "{pub}echo", false, "{pub}echo", false,
                                "QUORVANE_PUBLIC_API_URL não está definida"},
                    RewriteCase{"RelativeInternalBase", "{pub}", "{auth}", "{pub}echo", false, "{pub}echo", false,
                                "\"urlBase\" não é uma URL http(s) absoluta: {auth}"},
                    RewriteCase{"RelativeInternalBaseWithPassword", "{pub}", "user:s3cr3t@{auth}", "{pub}echo", false,
                                "{pub}echo", false, "\"urlBase\" não é uma URL http(s) absoluta: user:***@{auth}"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(SchedulerTest, SendsTheSqlBodyOnlyWhenThereIsSqlWithEveryVerb) {
  WriteSetup();
  struct Expected {
    int verbo;
    bool with_sql;
  };
  std::map<std::int64_t, Expected> expected;
  // Five verbs with three kinds of SQL each make 15 schedules: a statement, blanks only and null.
  // The id that Add returns is the key to what its row must show.
  for (int verbo = 0; verbo <= 4; ++verbo) {
    expected[Add({same_host_.Url("/echo"), {"10:00:00"}, verbo, kEveryDay, "select 'ação' from rdb$database"})] = {
        verbo, true};
    // SQL made of white space alone counts as no SQL, the same as null in the next line.
    expected[Add({same_host_.Url("/echo"), {"10:00:00"}, verbo, kEveryDay, " \t\r\n "})] = {verbo, false};
    expected[Add({same_host_.Url("/echo"), {"10:00:00"}, verbo, kEveryDay, std::nullopt})] = {verbo, false};
  }
  Start();
  const auto rows = ById(RunLog());
  ASSERT_EQ(rows.size(), expected.size());
  // The index is the schedule's verb code, so the order of the names is what is being tested.
  const char* names[] = {"GET", "POST", "PUT", "DELETE", "PATCH"};
  for (const auto& [id, want] : expected) {
    const RunLogRow& row = rows.at(id);
    ASSERT_EQ(LineOf(row, "Status Code"), "200") << row.texto;
    // The receiver's /echo answers with a JSON account of the request it got. LineOf reads up to
    // the first CR LF, so this needs the JSON to stay on one line.
    const auto echo = nlohmann::json::parse(LineOf(row, "Content"));
    EXPECT_EQ(LineOf(row, "Verbo"), names[want.verbo]);
    EXPECT_EQ(echo["method"], names[want.verbo]);
    if (want.with_sql) {
      EXPECT_EQ(echo["body"], R"({"sql":"select 'ação' from rdb$database"})");
      EXPECT_EQ(echo["content_type"], "application/json");
    } else {
      EXPECT_EQ(echo["body"], "") << row.texto;
      // JSON null means that the request had no Content-Type at all, so without SQL neither body
      // nor type is sent, even for POST.
      EXPECT_EQ(echo["content_type"], nullptr) << row.texto;
    }
  }
}

TEST_F(SchedulerTest, TokenCookieReachesTheOriginThatSetItOnly) {
  WriteSetup();
  const auto origin = Add({auth_.BaseUrl() + "echo", {"10:00:00"}});
  // The authentication service's address on another port, its address under another name, another address.
  const auto other_port = Add({same_host_.Url("/echo"), {"10:00:00"}});
  // localhost leads to the same server on the same port, so only the host name in the URL differs
  // from the cookie's origin.
  const auto other_name = Add({"http://localhost:" + std::to_string(auth_.Port()) + "/echo", {"10:00:00"}});
  const auto other_host = Add({other_host_.Url("/echo"), {"10:00:00"}});
  // Sent elsewhere first, redirected to the service's own origin.
  const auto redirected = Add({same_host_.Url("/redirect?to=" + auth_.BaseUrl() + "echo"), {"10:00:00"}});
  Start();
  const auto rows = ById(RunLog());
  ASSERT_EQ(rows.size(), 5u);
  // Parses what the server reported of the callback of one schedule; `at` throws if the schedule
  // has no row.
  const auto echo = [&](std::int64_t id) { return nlohmann::json::parse(LineOf(rows.at(id), "Content")); };
  const auto at_origin = echo(origin);
  ASSERT_TRUE(at_origin["cookie"].is_string()) << rows.at(origin).texto;
  // rfind with position 0 is a test of the beginning: 0 means that the cookie starts with this
  // text.
  EXPECT_EQ(at_origin["cookie"].get<std::string>().rfind("_token=%7B%22access_key%22", 0), 0u) << at_origin;
  // The request for the token carried "unsecure", the callback does not.
  EXPECT_EQ(at_origin["target"], "/echo");
  for (const auto id : {other_port, other_name, other_host, redirected}) {
    EXPECT_EQ(echo(id)["cookie"], nullptr) << rows.at(id).texto;
  }
  // Shows that the redirect was followed to the service's own /echo, so the cookie was absent
  // there and not merely unseen.
  EXPECT_EQ(echo(redirected)["target"], "/echo");
}

TEST_F(SchedulerTest, AnAnswerWithNulBytesKeepsEveryLineOfItsRow) {
  WriteSetup();
  const std::string url = same_host_.Url("/nul");
  const auto id = Add({url, {"10:00:00"}});
  Start();
  const auto rows = RunLog();
  ASSERT_EQ(rows.size(), 1u);
  // The whole text is compared: the NUL arrives as U+FFFD (EF BF BD in UTF-8), and what follows
  // it, the rest of the content and the lines after it, is kept. The "h" of "hidden" is no hex
  // digit, so it ends the escape \xBD.
  EXPECT_EQ(rows[0].texto,
            "ID: " + std::to_string(id) + "\r\nURL CallBack: " + url +
                "\r\nVerbo: GET\r\nContent: ok\xEF\xBF\xBDhidden\r\nStatus Code: 200\r\nURL Request: " + url + "\r\n");
}

TEST_F(SchedulerTest, WritesExactRunLogRows) {
  // Below the 3000 bytes that one receiver sends, so that its answer is cut, and above what the
  // other answers need.
  settings_.callback_max_body = 1000;
  WriteSetup();
  const std::string created = same_host_.Url("/status/201?a=1&b=dois");
  const std::string big = same_host_.Url("/bytes/3000");
  const auto answer = Add({created, {"10:00:00"}, 1});
  const auto cut = Add({big, {"10:00:00"}, 0});
  // 9 is no verb code; the row then shows the number where the name would stand.
  const auto bad_verb = Add({created, {"10:00:00"}, 9});
  const auto ftp = Add({"ftp://127.0.0.1/arquivo", {"10:00:00"}, 0});
  const auto bare = Add({"127.0.0.1/sem-esquema", {"10:00:00"}, 2});
  // The last second of the minute, to tell the time of the row from the slot: the rows must say
  // 10:00:59, not 10:00:00.
  clock_.Set(LocalMoment(2024, 3, 4, 10, 0, 59));
  Start();

  const auto rows = ById(RunLog());
  ASSERT_EQ(rows.size(), 5u);
  // The three lines that open each row, whether the call was answered, failed or not made.
  auto header = [](std::int64_t id, const std::string& url, const std::string& verbo) {
    return "ID: " + std::to_string(id) + "\r\nURL CallBack: " + url + "\r\nVerbo: " + verbo + "\r\n";
  };
  EXPECT_EQ(rows.at(answer).texto, header(answer, created, "POST") +
                                       "Content: status 201\r\nStatus Code: 201\r\nURL Request: " + created + "\r\n");
  // The status and the request URL still follow a cut answer, and the extra line gives both sizes:
  // 1000 bytes kept of 3000 received.
  EXPECT_EQ(rows.at(cut).texto, header(cut, big, "GET") + "Content: " + std::string(1000, 'x') +
                                    "\r\nConteúdo cortado: guardados 1000 de 3000 bytes recebidos\r\nStatus Code: "
                                    "200\r\nURL Request: " +
                                    big + "\r\n");
  // A call refused before it is sent ends with its error: no content, no status and no request
  // URL.
  EXPECT_EQ(rows.at(bad_verb).texto, header(bad_verb, created, "9") + "Erro: Código de verbo HTTP inválido: 9\r\n");
  EXPECT_EQ(rows.at(ftp).texto,
            header(ftp, "ftp://127.0.0.1/arquivo", "GET") + "Erro: A URL de callback deve ser http:// ou https://\r\n");
  EXPECT_EQ(rows.at(bare).texto,
            header(bare, "127.0.0.1/sem-esquema", "PUT") + "Erro: A URL de callback deve ser http:// ou https://\r\n");
  for (const auto& [id, row] : rows) {
    EXPECT_EQ(row.usuario, "API");
    EXPECT_EQ(row.data, (db::Date{2024, 3, 4}));
    EXPECT_EQ(row.hora, (db::Time{10, 0, 59, 0}));
  }
}

TEST_F(SchedulerTest, RefusedTokenLeavesOneRowAndCallsNothing) {
  WriteSetup();
  // Set before Start, because the token is requested during the first run.
  auth_.Refuse(true);
  const auto first = Add({same_host_.Url("/echo"), {"10:00:00", "10:01:00"}});
  const auto second = Add({same_host_.Url("/echo"), {"10:00:00", "10:01:00"}});
  Start();
  const auto refused = RunLog();
  ASSERT_EQ(refused.size(), 1u);
  // The refusal is written once, under the first schedule of the due list, with the token
  // request's own status, answer and URL in place of the callback's.
  EXPECT_EQ(IdOf(refused[0]), first);
  EXPECT_EQ(LineOf(refused[0], "Status Code"), "401");
  EXPECT_EQ(LineOf(refused[0], "Content"), R"({"error":"Acesso negado"})");
  EXPECT_EQ(LineOf(refused[0], "URL Request"), auth_.BaseUrl() + "api/auth/anonymous?unsecure=S");

  EXPECT_EQ(same_host_.Requests(), 0u);
  // The schedule that carries the refusal counts as failed and the one behind it as ignored: 2 due
  // = 0 called + 1 failed + 1 ignored.
  EXPECT_NE(MinuteSummaries().find("2 devidos, 0 chamados, 1 falharam, 1 ignorados"), std::string::npos)
      << MinuteSummaries();

  // The next minute starts again from the top of its own list.
  auth_.Refuse(false);
  // Neither schedule is held back by the failed minute: both are called, which with the refusal
  // makes three rows.
  MoveTo(LocalMoment(2024, 3, 4, 10, 1, 5));
  const auto rows = RunLog();
  ASSERT_EQ(rows.size(), 3u);
  EXPECT_EQ(Sorted({IdOf(rows[1]), IdOf(rows[2])}), Sorted({first, second}));
  EXPECT_EQ(LineOf(rows[1], "Status Code"), "200");
}

TEST_F(SchedulerTest, UnreachableCallbackDoesNotStopTheNextOne) {
  WriteSetup();
  // A port that was just closed refuses the connection, so the call fails before there is an
  // answer.
  const std::string unreachable = "http://127.0.0.1:" + std::to_string(ClosedPort()) + "/x";
  const auto failing = Add({unreachable, {"10:00:00"}});
  const auto working = Add({same_host_.Url("/echo"), {"10:00:00"}});
  Start();
  const auto rows = RunLog();
  ASSERT_EQ(Sorted(Ids(rows)), (std::vector{failing, working}));
  const auto by_id = ById(rows);
  EXPECT_NE(LineOf(by_id.at(failing), "Erro"), "") << by_id.at(failing).texto;
  // Without an answer there is no status, so the row must not pretend to one.
  EXPECT_EQ(by_id.at(failing).texto.find("Status Code"), std::string::npos);
  EXPECT_EQ(LineOf(by_id.at(working), "Status Code"), "200");
}

TEST_F(SchedulerTest, CallbackPasswordReachesTheReceiverButNoRunLogRow) {
  WriteSetup();
  auto with_password = [](std::string url, const std::string& password) {
    return url.insert(std::string_view("http://").size(), "user:" + password + "@");
  };
  // The "@" in the query checks that the masking looks for credentials in front of the host and
  // leaves the rest of the URL alone.
  const std::string receiver = same_host_.Url("/echo?volta=a@b");
  const std::string down = "http://127.0.0.1:" + std::to_string(ClosedPort()) + "/x";
  const auto answered = Add({with_password(receiver, "s3cr3t"), {"10:00:00"}, 1});
  const auto failed = Add({with_password(down, "s3cr3t"), {"10:00:00"}, 1});
  Start();

  const auto rows = ById(RunLog());
  ASSERT_EQ(rows.size(), 2u);
  const RunLogRow& answer = rows.at(answered);
  ASSERT_EQ(LineOf(answer, "Status Code"), "200") << answer.texto;
  // Basic "user:s3cr3t": the receiver got the credentials of the stored URL.
  EXPECT_EQ(nlohmann::json::parse(LineOf(answer, "Content"))["authorization"], "Basic dXNlcjpzM2NyM3Q=");
  // User name and host stay readable and the password alone is replaced, both in the stored URL
  // and in the URL of the request.
  EXPECT_EQ(LineOf(answer, "URL CallBack"), with_password(receiver, "***"));
  EXPECT_EQ(LineOf(answer, "URL Request"), with_password(receiver, "***"));
  const RunLogRow& failure = rows.at(failed);
  EXPECT_EQ(LineOf(failure, "URL CallBack"), with_password(down, "***"));
  EXPECT_NE(failure.texto.find("Erro: "), std::string::npos) << failure.texto;
  EXPECT_EQ(failure.texto.find("Status Code"), std::string::npos) << failure.texto;
  // Searches the whole row, so a password inside an error message would be found too.
  for (const auto& [id, row] : rows)
    EXPECT_EQ(row.texto.find("s3cr3t"), std::string::npos) << row.texto;
  EXPECT_EQ(ApplicationLog(), "");
}

TEST_F(SchedulerTest, StopAbortsEveryCallInFlightAndDropsTheQueuedOnes) {
  // Three places for four calls, so that one is still queued when the scheduler stops.
  settings_.concurrency = 3;
  WriteSetup();
  std::vector<std::int64_t> hanging;
  for (int at = 0; at < 3; ++at)
    hanging.push_back(Add({same_host_.Url("/hang"), {"10:00:00"}}));
  Add({same_host_.Url("/echo"), {"10:00:00"}});  // waits for a place that never frees
  // The first run cannot finish here, since its calls hang, so Start must not wait for it.
  Start(/*await_first_run=*/false);
  // All three calls have to be at the receiver before Stop; otherwise one might not have been sent
  // yet and the counts below would vary.
  same_host_.WaitForHang(3);
  Stop();  // returns without the receiver ever answering
  const auto rows = RunLog();
  // The stopped calls get their rows before Stop returns, as the log is read straight after it;
  // the queued call gets none.
  EXPECT_EQ(Sorted(Ids(rows)), hanging);
  for (const auto& row : rows)
    EXPECT_EQ(LineOf(row, "Erro"), "transfer aborted: the request was stopped");
  // Three requests at this receiver, where the queued call would have gone too: it was dropped and
  // not sent.
  EXPECT_EQ(same_host_.Requests(), 3u);
  // A stopped call counts as called and as failed, so the numbers overlap: 4 due = 3 called + 1
  // ignored.
  EXPECT_NE(MinuteSummaries().find("4 devidos, 3 chamados, 3 falharam, 1 ignorados"), std::string::npos)
      << MinuteSummaries();
}

TEST_F(SchedulerTest, FailedRunIsLoggedAndTheNextMinuteRuns) {
  Start();  // no setup file yet
  const std::string setup = (db_.Folder() / "files" / "setup.json").string();
  // The line carries two times: 10:00:40, when the run failed, and 10:00:00, the minute that it
  // was for.
  EXPECT_EQ(ApplicationLog(),
            "04/03/2024 10:00:40: Agendador: a execução de 04/03/2024 10:00:00 falhou: " + setup + " not found\r\n");
  // The setup file is written while the scheduler runs, and the next minute succeeds with it, so
  // the file is read again after a failed run.
  WriteSetup();
  const auto id = Add({same_host_.Url("/echo"), {"10:01:00"}});
  MoveTo(LocalMoment(2024, 3, 4, 10, 1, 5));
  EXPECT_EQ(Ids(RunLog()), (std::vector{id}));
}

TEST_F(SchedulerTest, EveryCallbackNamesItsScheduleAndItsSlotNotTheMomentOfSending) {
  data::ScopedEnv env;
  env.Set("TZ", "America/Sao_Paulo");
  tzset();
  WriteSetup();
  const auto first = Add({same_host_.Url("/echo"), {"10:00:00", "10:01:00"}});
  // Another receiver, a POST and a body, to show that the headers do not depend on the form of the
  // call.
  const auto second = Add({other_host_.Url("/echo"), {"10:01:00"}, 1, kEveryDay, "select 1 from rdb$database"});
  // 4 March 2024, 10:00:50 in São Paulo (UTC-3 all year).
  const auto utc = std::chrono::sys_days{std::chrono::year{2024} / 3 / 4};
  clock_.Set(utc + 13h + 50s);
  Start();
  // The latest second of 10:01, as far from the slot as the minute allows: the header must still
  // say 10:01:00, with the zone's offset of -03:00.
  MoveTo(utc + 13h + 1min + 59s);

  // The calls of one minute run side by side: the rows are compared in the order of schedule and slot.
  std::vector<std::pair<std::int64_t, std::string>> slots;
  for (const auto& row : RunLog()) {
    ASSERT_EQ(LineOf(row, "Status Code"), "200") << row.texto;
    const auto headers = nlohmann::json::parse(LineOf(row, "Content"))["headers"];
    // The header's schedule id must match the one in the row that reports the call.
    EXPECT_EQ(headers["x-quorvane-agendamento"], std::to_string(IdOf(row)));
    slots.emplace_back(IdOf(row), headers["x-quorvane-horario"]);
  }
  std::sort(slots.begin(), slots.end());
  EXPECT_EQ(slots, (std::vector<std::pair<std::int64_t, std::string>>{{first, "2024-03-04T10:00:00-03:00"},
                                                                      {first, "2024-03-04T10:01:00-03:00"},
                                                                      {second, "2024-03-04T10:01:00-03:00"}}));
  env.Clear("TZ");
  tzset();
}

// One row of the allow-list table: what the list holds, which URL is called, and what must come of
// it. `arrived` counts redirects as requests of their own.
struct AllowCase {
  const char* name;
  std::string hosts;          // QUORVANE_CALLBACK_HOSTS
  std::string callback;       // "{same}" stands for the first receiver's port, "{other}" for the second's base URL,
                              // "{auth}" for the authentication service's
  std::string refusal;        // the "Erro" line, empty when the callback is answered
  std::size_t arrived;        // requests that reach either receiver or the authentication service's /echo
  bool cookie = false;        // an answered callback carried the token cookie
  std::string url_base = "";  // "urlBase" when not the authentication service's, with the same marks
};

class AllowList : public SchedulerTest, public testing::WithParamInterface<AllowCase> {
 protected:
  // Replaces the marks by the servers' ports and bases, which are known only at run time, as often
  // as each occurs.
  std::string Fill(std::string text) const {
    for (const auto& [mark, value] : {std::pair<std::string, std::string>{"{same}", std::to_string(same_host_.Port())},
                                      std::pair<std::string, std::string>{"{other}", other_host_.Url("")},
                                      std::pair<std::string, std::string>{"{auth}", auth_.BaseUrl()}}) {
      for (auto at = text.find(mark); at != std::string::npos; at = text.find(mark))
        text.replace(at, mark.size(), value);
    }
    return text;
  }
};

TEST_P(AllowList, CallsOnlyWhatTheListAllows) {
  const AllowCase& c = GetParam();
  // The list goes through the parser, so the cases also test the way in which its entries are
  // read.
  settings_.callback_hosts = http::HostAllowList::Parse(c.hosts);
  WriteSetup(c.url_base.empty() ? nlohmann::ordered_json::object()
                                : nlohmann::ordered_json{{"urlBase", Fill(c.url_base)}});
  const auto id = Add({Fill(c.callback), {"10:00:00"}});
  Start();

  const auto rows = RunLog();
  ASSERT_EQ(Ids(rows), (std::vector{id}));
  if (c.refusal.empty()) {
    EXPECT_EQ(LineOf(rows[0], "Status Code"), "200") << rows[0].texto;
    const auto echo = nlohmann::json::parse(LineOf(rows[0], "Content"));
    EXPECT_EQ(echo["target"], "/echo");
    // is_string is asked first, because get<std::string> throws on the null that stands for a
    // request without a cookie.
    EXPECT_EQ(echo["cookie"].is_string() && echo["cookie"].get<std::string>().starts_with("_token="), c.cookie) << echo;
  } else {
    // localhost resolves to both loopback addresses; which one is tried, and refused, first is the resolver's choice.
    std::string refusal = LineOf(rows[0], "Erro");
    // Brings both answers of the resolver to one form, so that the table needs a single expected
    // text.
    if (const auto at = refusal.find("(endereço ::1)"); at != std::string::npos) {
      refusal.replace(at, std::string("(endereço ::1)").size(), "(endereço 127.0.0.1)");
    }
    EXPECT_EQ(refusal, c.refusal) << rows[0].texto;
    EXPECT_EQ(rows[0].texto.find("Status Code"), std::string::npos) << rows[0].texto;
  }
  EXPECT_EQ(same_host_.Requests() + other_host_.Requests() + auth_.Echoes(), c.arrived);
}

INSTANTIATE_TEST_SUITE_P(
    Table, AllowList,
    testing::Values(AllowCase{"Name", "LOCALHOST", "http://localhost:{same}/echo", "", 1},
                    AllowCase{"Wildcard", "*.localhost", "http://api.localhost:{same}/echo", "", 1},
                    AllowCase{"WildcardIsNotTheBareDomain", "*.localhost", "http://localhost:{same}/echo",
                              "Host não permitido em QUORVANE_CALLBACK_HOSTS: localhost (endereço 127.0.0.1)", 0},
                    AllowCase{"Range", "127.0.0.2/31", "{other}/echo", "", 1},
                    AllowCase{"RefusedHost", "10.0.0.0/8", "{other}/echo",
                              "Host não permitido em QUORVANE_CALLBACK_HOSTS: 127.0.0.2 (endereço 127.0.0.2)", 0},
                    AllowCase{"NameResolvingIntoARefusedRange", "outro.example,10.0.0.0/8",
                              "http://localhost:{same}/echo",
                              "Host não permitido em QUORVANE_CALLBACK_HOSTS: localhost (endereço 127.0.0.1)", 0},
                    // The authentication service's own origin ("urlBase", 127.0.0.1 on its port) is exempt for
                    // the token request alone: a callback there, or to its host on another port, passes the list.
                    AllowCase{"AuthenticationHostOnAnotherPort", "::1", "http://127.0.0.1:{same}/echo",
                              "Host não permitido em QUORVANE_CALLBACK_HOSTS: 127.0.0.1 (endereço 127.0.0.1)", 0},
                    AllowCase{"AuthenticationOrigin", "outro.example", "{auth}echo",
                              "Host não permitido em QUORVANE_CALLBACK_HOSTS: 127.0.0.1 (endereço 127.0.0.1)", 0},
                    AllowCase{"AuthenticationHostOnAnotherPortAllowed", "::1,127.0.0.1", "http://127.0.0.1:{same}/echo",
                              "", 1, false},
                    AllowCase{"AuthenticationOriginAllowed", "127.0.0.0/8", "{auth}echo", "", 1, true},
                    // The exemption is the origin of "urlBase" only: the token request's redirect to the service
                    // on another port passes the list, which refuses it, and the callback is not called.
                    AllowCase{"TokenRedirectLeavingTheAuthenticationOrigin", "127.0.0.2", "{other}/echo",
                              "Host não permitido em QUORVANE_CALLBACK_HOSTS: 127.0.0.1 (endereço 127.0.0.1)", 1, false,
                              "http://127.0.0.1:{same}/redirect?to={auth}api/auth/anonymous?via="},
                    AllowCase{"TokenRedirectToAnAllowedHost", "127.0.0.2,127.0.0.1", "{other}/echo", "", 2, false,
                              "http://127.0.0.1:{same}/redirect?to={auth}api/auth/anonymous?via="},
                    // The allowed receiver answers the first hop; the second never gets its request.
                    AllowCase{"RedirectToARefusedHost", "127.0.0.2", "{other}/redirect?to=http://localhost:{same}/echo",
                              "Host não permitido em QUORVANE_CALLBACK_HOSTS: localhost (endereço 127.0.0.1)", 1},
                    AllowCase{"RedirectToAnAllowedHost", "127.0.0.2,localhost",
                              "{other}/redirect?to=http://localhost:{same}/echo", "", 2}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(SchedulerTest, CallbackSlowerThanTheReadLimitLeavesAnErrorRow) {
  // One second of real time: the clock of the tests stands still while the call waits.
  settings_.callback_timeout = 1s;
  WriteSetup();
  const auto slow = Add({same_host_.Url("/hang"), {"10:00:00"}});
  // Added second but expected first in the log, which shows that a slow call does not hold back
  // the others.
  const auto next = Add({other_host_.Url("/echo"), {"10:00:00"}});
  Start();
  const auto rows = RunLog();
  // The answer came while the slow one still waited.
  ASSERT_EQ(Ids(rows), (std::vector{next, slow}));
  // Compares the beginning alone, so the figures that may follow in the message do not matter.
  EXPECT_EQ(LineOf(rows[1], "Erro").rfind("Operation too slow.", 0), 0u) << rows[1].texto;
  EXPECT_EQ(rows[1].texto.find("Status Code"), std::string::npos) << rows[1].texto;
  EXPECT_EQ(LineOf(rows[0], "Status Code"), "200");
}

TEST_F(SchedulerTest, CallsOfAMinuteGoOutAtOnceUpToTheBound) {
  settings_.concurrency = 3;
  WriteSetup();
  std::vector<std::int64_t> ids;
  // Five calls for three places: two have to wait until others end.
  for (int at = 0; at < 5; ++at)
    ids.push_back(Add({same_host_.Url("/hang"), {"10:00:00"}}));
  Start(/*await_first_run=*/false);
  // Returns when three calls hang at the same time, which proves that the bound is reached.
  same_host_.WaitForHang(3);
  same_host_.ReleaseHangs();
  // The two queued calls go out after the release, so the rows are complete only when nothing is
  // left to run.
  scheduler_->WaitUntilIdle();
  EXPECT_EQ(Sorted(Ids(RunLog())), ids);
  // Exactly three: a lower peak would mean that calls wait without need, a higher one that the
  // bound is not kept.
  EXPECT_EQ(same_host_.PeakHanging(), 3);
  EXPECT_EQ(same_host_.Requests(), 5u);
}

TEST_F(SchedulerTest, TheNextMinuteRunsWhileCallsOfTheLastOneAreInFlight) {
  WriteSetup();
  const auto slow = Add({same_host_.Url("/hang"), {"10:00:00", "10:01:00"}});
  const auto quick = Add({other_host_.Url("/echo"), {"10:01:00"}});
  Start(/*await_first_run=*/false);
  // The loop waits for the next minute while the call of this one still hangs, so the calls do not
  // block the loop.
  waiter_->AwaitWaits(1);
  same_host_.WaitForHang();

  // The waiter's MoveTo returns when the loop waits again. The fixture's would wait for the calls
  // too, and one of them does not end before the release below.
  waiter_->MoveTo(LocalMoment(2024, 3, 4, 10, 1, 2));
  // The slot of 10:01 is not called a second time while the call of 10:00 hangs; the other schedule is called.
  const auto rows = AwaitRunLog(2);
  const auto by_id = ById(rows);
  ASSERT_EQ(Sorted(Ids(rows)), Sorted({slow, quick}));
  // The skipped slot leaves a row of its own, which gives the earlier call as the reason.
  EXPECT_EQ(LineOf(by_id.at(slow), "Erro"), "A chamada anterior deste agendamento ainda não terminou");
  EXPECT_EQ(LineOf(by_id.at(quick), "Status Code"), "200");
  // One request at this receiver: the hanging call of 10:00 is all that it has seen.
  EXPECT_EQ(same_host_.Requests(), 1u);

  same_host_.ReleaseHangs();
  scheduler_->WaitUntilIdle();
  const auto all = RunLog();
  // The answer to the slot of 10:00 is written last, after the rows of 10:01.
  ASSERT_EQ(Ids(all).back(), slow);
  EXPECT_EQ(LineOf(all.back(), "Status Code"), "200");
  // A minute is summed up when its last call ends, so 10:01 comes before 10:00. Both lines bear
  // 10:01:02, as the clock has not moved since. The lags are those of the start of the calls:
  // 10:01:02 less 10:01:00 is 2 s, and 10:00:40 less 10:00:00 is 40 s.
  EXPECT_EQ(MinuteSummaries(),
            "04/03/2024 10:01:02: Agendador: minuto 04/03/2024 10:01:00: 2 devidos, 1 chamados, 0 falharam, "
            "1 ignorados, maior atraso 2,000 s\r\n"
            "04/03/2024 10:01:02: Agendador: minuto 04/03/2024 10:00:00: 1 devidos, 1 chamados, 0 falharam, "
            "0 ignorados, maior atraso 40,000 s\r\n");
}

// The scheduler's metrics over two minutes: a call that hangs through the second one, whose slot is skipped then,
// beside a call answered and one that fails.
TEST_F(SchedulerTest, MetricsCountEveryOutcome) {
  WriteSetup();
  Add({same_host_.Url("/hang"), {"10:00:00", "10:01:00"}});
  Add({other_host_.Url("/echo"), {"10:01:00"}});
  Add({same_host_.Url("/status/500"), {"10:01:00"}});
  Start(/*await_first_run=*/false);
  waiter_->AwaitWaits(1);
  same_host_.WaitForHang();
  EXPECT_EQ(support::MetricsText(metrics_.Text()).Value("quorvane_scheduler_calls_in_flight"), 1);

  waiter_->MoveTo(LocalMoment(2024, 3, 4, 10, 1, 2));
  // Three rows come without the hanging call: the skipped slot, the answered call and the one with
  // status 500.
  AwaitRunLog(3);
  same_host_.ReleaseHangs();
  scheduler_->WaitUntilIdle();

  const support::MetricsText text(metrics_.Text());
  // Four slots are due, one at 10:00 and three at 10:01. One is skipped, so three are called: the
  // released call and the echo count as answered, and status 500 counts as failed although an
  // answer came. The lag is taken per call, hence 3, and the last minute is the slot 10:01:00, not
  // the clock's 10:01:02.
  const std::pair<const char*, double> expected[] = {
      {"quorvane_scheduler_slots_due_total", 4},
      {"quorvane_scheduler_calls_total", 3},
      {"quorvane_scheduler_calls_answered_total", 2},
      {"quorvane_scheduler_calls_failed_total", 1},
      {"quorvane_scheduler_slots_skipped_total", 1},
      {"quorvane_scheduler_slots_missed_total", 0},
      {"quorvane_scheduler_calls_in_flight", 0},
      {"quorvane_scheduler_run_log_queue_rows", 0},
      {"quorvane_scheduler_start_lag_seconds_count", 3},
      {"quorvane_scheduler_last_minute_timestamp_seconds",
       static_cast<double>(
           std::chrono::duration_cast<std::chrono::seconds>(LocalMoment(2024, 3, 4, 10, 1, 0).time_since_epoch())
               .count())},
  };
  for (const auto& [name, value] : expected)
    EXPECT_EQ(text.Value(name), value) << name;
  // The minute of 10:00 started its call 40 s late, the one of 10:01 its two calls 2 s late.
  EXPECT_EQ(text.Value("quorvane_scheduler_start_lag_seconds_bucket", {{"le", "2"}}), 2);
  // Buckets are cumulative: the two lags of 2 s count in each from "2" up, and that of 40 s joins
  // at "60".
  EXPECT_EQ(text.Value("quorvane_scheduler_start_lag_seconds_bucket", {{"le", "30"}}), 2);
  EXPECT_EQ(text.Value("quorvane_scheduler_start_lag_seconds_bucket", {{"le", "60"}}), 3);
}

// Slots outside the catch-up window are counted missed as they are recorded.
TEST_F(SchedulerTest, MetricsCountMissedSlots) {
  settings_.catchup = 2min;
  WriteSetup();
  // One schedule per minute: the calls of minutes run back to back would skip the slots of one schedule.
  for (const char* time : {"10:01:00", "10:02:00", "10:03:00", "10:04:00", "10:05:00", "10:06:00"})
    Add({other_host_.Url("/echo"), {time}});
  Start();
  // The latest minute due is 10:06, and two minutes before it is 10:04, the oldest that still
  // runs.
  MoveTo(LocalMoment(2024, 3, 4, 10, 6, 30));
  const support::MetricsText text(metrics_.Text());
  // 10:01 to 10:03 fall out of the window of two minutes; 10:04 to 10:06 are called.
  EXPECT_EQ(text.Value("quorvane_scheduler_slots_missed_total"), 3);
  EXPECT_EQ(text.Value("quorvane_scheduler_calls_answered_total"), 3);
}

TEST_F(SchedulerTest, OneCallAtATimeGoesInDueListOrder) {
  settings_.concurrency = 1;
  // Ends the hanging call by itself, so the test needs no release and Start can wait for the whole
  // run.
  settings_.callback_timeout = 1s;
  WriteSetup();
  // The first call waits for the read limit; with room for more, the others would end before it.
  std::vector<std::int64_t> ids{Add({same_host_.Url("/hang"), {"10:00:00"}})};
  for (int at = 0; at < 3; ++at)
    ids.push_back(Add({other_host_.Url("/echo"), {"10:00:00"}}));
  Start();
  // Not sorted: with one place the order of the rows is the order of the list, even behind a call
  // that fails.
  EXPECT_EQ(Ids(RunLog()), ids);
}

TEST_F(SchedulerTest, ACallbackThatNeverEndsIsCutAtTenTimesTheReadLimit) {
  // The read limit of one second puts the limit for the whole call at ten, so this test takes
  // about ten seconds of real time.
  settings_.callback_timeout = 1s;
  WriteSetup();
  const auto id = Add({same_host_.Url("/trickle"), {"10:00:00"}});
  Start();  // a byte every 200 ms keeps the read limit from ending it
  const auto rows = RunLog();
  ASSERT_EQ(Ids(rows), (std::vector{id}));
  // The message goes on with the elapsed milliseconds, such as 10001, so just the leading "10" is
  // compared.
  EXPECT_EQ(LineOf(rows[0], "Erro").rfind("Operation timed out after 10", 0), 0u) << rows[0].texto;
}

}  // namespace
}  // namespace scheduling_test
