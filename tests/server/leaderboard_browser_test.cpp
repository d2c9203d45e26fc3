// The leaderboard page as a phone shows it: headless Chromium driven over the DevTools
// protocol on a pipe (--remote-debugging-pipe: NUL-separated JSON on fds 3 and 4), so
// no WebSocket client or browser driver is needed.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <nlohmann/json.hpp>
#include <tuple>

#include "protocol/run_ticket.h"
#include "support.hpp"
#include "utc_days.hpp"

namespace ak::server::test {
namespace {

// Yields a path that execv can run as it stands, since execv does not search PATH. A non-empty
// AGEKEEPER_CHROMIUM wins and is returned unchecked. Otherwise the first PATH directory holding
// one of the three names decides, so directory order outranks name order. An empty result means
// none was found.
std::string find_chromium() {
  if (const char* set = std::getenv("AGEKEEPER_CHROMIUM"); set && *set) return set;
  const char* path = std::getenv("PATH");
  std::string dirs = path ? path : "/usr/bin";
  // The bound is <= so that an empty last entry is looked at too. For "/a:/b" (size 5) start goes
  // 0, 3, then 6, which ends the loop. An empty entry leaves the bare name, which access resolves
  // against the current directory.
  for (std::size_t start = 0; start <= dirs.size();) {
    auto end = dirs.find(':', start);
    if (end == std::string::npos) end = dirs.size();
    for (const char* name : {"chromium", "chromium-browser", "google-chrome"}) {
      auto candidate = std::filesystem::path(dirs.substr(start, end - start)) / name;
      if (::access(candidate.c_str(), X_OK) == 0) return candidate.string();
    }
    start = end + 1;
  }
  return {};
}

// Owns one browser process and the two pipe ends that talk to it. call() writes a command and
// reads until its answer comes, next() cuts the byte stream into messages, and events_ holds what
// call() read past, so that wait_event() can still find it. It does no locking and is meant for
// one thread.
class Browser {
 public:
  Browser(const std::string& exe, const std::filesystem::path& profile) {
    int to[2], from[2];
    if (pipe(to) != 0 || pipe(from) != 0) throw std::runtime_error("pipe");
    std::vector<std::string> args = {exe,
                                     "--headless",
                                     "--disable-gpu",
                                     "--disable-quic",
                                     "--no-first-run",
                                     "--disable-background-networking",
                                     "--disable-component-update",
                                     "--disable-sync",
                                     "--remote-debugging-pipe",
                                     "--user-data-dir=" + profile.string()};
    // Chromium will not start as root with its sandbox; people running the tests normally aren't.
    if (geteuid() == 0) args.push_back("--no-sandbox");
    // The pointers lead into the strings of args, so args must not change from here on. The list
    // is built before fork because the child of a process with several threads may not safely
    // allocate memory.
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_ = fork();
    if (pid_ == 0) {
      // The copies are numbered 10 or higher so that filling 3 and 4 cannot overwrite a pipe end
      // still needed. Were from[1] itself 3, a direct dup2 of to[0] onto 3 would destroy it before
      // it was copied to 4.
      int in = fcntl(to[0], F_DUPFD, 10);
      int out = fcntl(from[1], F_DUPFD, 10);
      dup2(in, 3);
      dup2(out, 4);
      // The browser's own output goes to /dev/null and stays out of the test log; the protocol
      // runs over 3 and 4 and is not touched.
      int null = open("/dev/null", O_RDWR);
      dup2(null, 1);
      dup2(null, 2);
      execv(argv[0], argv.data());
      // Reached only when execv fails. _exit leaves without running the exit handlers or flushing
      // the buffers that the child copied from the test process.
      _exit(127);
    }
    // The parent drops the child's ends. If it kept from[1] open, a dead browser would not show as
    // end of file, and next() would sit out its whole timeout instead.
    close(to[0]);
    close(from[1]);
    send_fd_ = to[1];
    recv_fd_ = from[0];
  }

  ~Browser() {
    close(send_fd_);
    close(recv_fd_);
    // SIGKILL cannot be ignored, so the waitpid below is not left waiting on a browser that
    // refuses to quit; it also reaps the child, so no zombie remains.
    kill(pid_, SIGKILL);
    int status;
    waitpid(pid_, &status, 0);
  }

  // Sends one command and waits for its answer; events that arrive meanwhile are kept.
  nlohmann::json call(const std::string& method, nlohmann::json params = nlohmann::json::object(),
                      const std::string& session = "") {
    // One counter serves all sessions, so an id names a single command whichever session it was
    // sent to. The first id is 1.
    int id = ++last_id_;
    nlohmann::json msg = {{"id", id}, {"method", method}, {"params", std::move(params)}};
    if (!session.empty()) msg["sessionId"] = session;
    std::string text = msg.dump();
    // NUL ends a message on this pipe. It cannot occur inside one, because dump() writes control
    // characters as escapes.
    text.push_back('\0');
    // A short write is treated as a failure too; the rest of the message is not sent later.
    if (::write(send_fd_, text.data(), text.size()) != static_cast<ssize_t>(text.size()))
      throw std::runtime_error("write to browser failed");
    for (;;) {
      auto m = next();
      // An event carries no id, so it falls through to events_. A page may finish loading before
      // the answer to Page.navigate is read, and that load event must not be lost.
      if (m.contains("id") && m["id"] == id) {
        if (m.contains("error")) throw std::runtime_error(method + ": " + m["error"].dump());
        return m["result"];
      }
      events_.push_back(std::move(m));
    }
  }

  // Looks first among the events that call() put aside, then reads on. The match is removed, so a
  // second wait for the same method needs a second event. While reading on, messages of other
  // methods are dropped, so wait for events in the order they are expected.
  void wait_event(const std::string& method) {
    for (auto it = events_.begin(); it != events_.end(); ++it)
      if ((*it)["method"] == method) {
        events_.erase(it);
        return;
      }
    for (;;)
      if (next()["method"] == method) return;
  }

 private:
  // Returns the next whole message. A read may end inside a message or bring several, so the
  // surplus stays in buffer_: after {"id":1}, NUL, {"me the first object is returned and {"me
  // waits for more bytes.
  nlohmann::json next() {
    for (;;) {
      auto nul = buffer_.find('\0');
      if (nul != std::string::npos) {
        auto msg = nlohmann::json::parse(buffer_.substr(0, nul));
        buffer_.erase(0, nul + 1);
        return msg;
      }
      pollfd p{recv_fd_, POLLIN, 0};
      // The 30 seconds apply to one wait for bytes, not to the whole message. Zero (timeout) and
      // -1 (error) both end the test with an exception.
      if (::poll(&p, 1, 30000) <= 0) throw std::runtime_error("browser did not answer");
      char chunk[65536];
      ssize_t n = ::read(recv_fd_, chunk, sizeof chunk);
      if (n <= 0) throw std::runtime_error("browser closed the pipe");
      buffer_.append(chunk, static_cast<std::size_t>(n));
    }
  }

  pid_t pid_ = -1;
  int send_fd_ = -1;
  int recv_fd_ = -1;
  int last_id_ = 0;
  std::string buffer_;
  std::vector<nlohmann::json> events_;
};

TEST(LeaderboardInBrowser, ReadsWellOnAPhoneAndShowsIdsAsText) {
  std::string chromium = find_chromium();
  if (chromium.empty()) {
    // Where the variable is exactly "1" a missing browser fails the test, so a run that is meant
    // to cover the page cannot pass by skipping it.
    if (const char* req = std::getenv("AGEKEEPER_REQUIRE_BROWSER"); req && std::string(req) == "1")
      FAIL() << "no chromium on PATH";
    GTEST_SKIP() << "no chromium on PATH (scripts/setup installs it)";
  }
  FreshStore fresh(StoreKind::Sqlite);
  auto store = fresh.open();
  ASSERT_TRUE(store);
  // As markup this would create an image whose failed load runs the script. The page is asked for
  // both traces, window.pwned and the image count, so the markup is noticed even if the script is
  // blocked.
  const std::string evil = "<img src=x onerror=\"window.pwned=true\">";
  const std::string wide(64, 'W');
  // Listed from best to worst, so the expected order of names is the order here, and index 2 is
  // Ann Lee in the marks checked below.
  const std::pair<std::string, int> runs[] = {{wide, 9000}, {evil, 7000}, {"Ann Lee", 5000}, {"UTest", 3000}};
  for (const auto& [id, score] : runs) {
    ASSERT_TRUE(store->register_user(id).ok());
    // The run id is built from the score: 5000 gives "run-of-5000-0123456789", the literal that
    // keep_replay is given below. Change both together.
    ASSERT_TRUE(store->record_run(id, score, 99, "run-of-" + std::to_string(score) + "-0123456789").ok());
  }
  // Ann Lee's run was played again by the server and agreed.
  auto kept = store->keep_replay("Ann Lee", "run-of-5000-0123456789", "AKRP");
  ASSERT_TRUE(kept.ok());
  ASSERT_TRUE(store->set_verdict(kept->replay.run, ReplayState::Verified, "").ok());
  TestServer server(*store);

  // Declared before the browser and so destroyed after it: the process has been killed and reaped
  // before its profile directory goes.
  TempDir profile;
  Browser browser(chromium, profile.path());
  auto target = browser.call("Target.createTarget", {{"url", "about:blank"}});
  // With flatten the page's messages share the one pipe and are told apart by sessionId, which
  // call() adds when it is given a session.
  auto session = browser.call("Target.attachToTarget",
                              {{"targetId", target["targetId"]}, {"flatten", true}})["sessionId"];
  // Set before navigating, so the page is laid out at phone width from the start.
  browser.call("Emulation.setDeviceMetricsOverride",
               {{"width", 390}, {"height", 844}, {"deviceScaleFactor", 3}, {"mobile", true}}, session);
  // Page events are sent only once this domain is enabled; without it the wait for the load event
  // would time out.
  browser.call("Page.enable", {}, session);
  browser.call("Page.navigate",
               {{"url", "http://127.0.0.1:" + std::to_string(server.port()) + "/leaderboard?user=UTest"}},
               session);
  browser.wait_event("Page.loadEventFired");
  // The script returns a single JSON string, so everything is read from the page at one moment.
  // For a missing element textContent is undefined, JSON.stringify leaves the key out, and the
  // test then sees null.
  auto value = browser.call("Runtime.evaluate",
                            {{"expression", R"js(JSON.stringify({
      names: [...document.querySelectorAll('#board tbody td.name')].map(td => td.textContent),
      ranks: [...document.querySelectorAll('#board tbody tr td:first-child')].map(td => td.textContent),
      mineRank: (document.getElementById('mine-rank') || {}).textContent,
      meRow: (document.querySelector('tr.me td.name') || {}).textContent,
      pageWidth: document.documentElement.scrollWidth,
      viewWidth: window.innerWidth,
      fontPx: parseFloat(getComputedStyle(document.querySelector('#board td')).fontSize),
      pwned: window.pwned === true,
      images: document.images.length,
      marks: [...document.querySelectorAll('#board tbody tr')].map(tr => {
        const mark = tr.querySelector('span.checked');
        if (!mark) return null;
        const m = mark.getBoundingClientRect(), cell = mark.parentElement.getBoundingClientRect();
        return {inCell: m.left >= cell.left && m.right <= cell.right && m.top >= cell.top &&
                        m.bottom <= cell.bottom && m.width > 0 && m.right <= window.innerWidth,
                title: mark.title};
      }),
      legend: (document.getElementById('legend') || {}).textContent,
      link: (() => { const a = [...document.querySelectorAll('#views a')]
                       .find(a => a.textContent === 'Checked runs only');
                     if (!a) return null;
                     const r = a.getBoundingClientRect();
                     return {x: r.left + r.width / 2, y: r.top + r.height / 2}; })()
    }))js"},
                             {"returnByValue", true}},
                            session);
  // Parsed a second time because the protocol's answer holds the script's result as text, under
  // result and then value.
  auto page = nlohmann::json::parse(value["result"]["value"].get<std::string>());

  EXPECT_EQ(page["names"], nlohmann::json::array({wide, evil, "Ann Lee", "UTest"}));
  EXPECT_EQ(page["ranks"], nlohmann::json::array({"1", "2", "3", "4"}));
  EXPECT_EQ(page["mineRank"], "4");
  EXPECT_EQ(page["meRow"], "UTest");
  EXPECT_FALSE(page["pwned"].get<bool>()) << "an id is text, never markup";
  EXPECT_EQ(page["images"], 0);
  EXPECT_EQ(page["viewWidth"], 390) << "the page declares a phone viewport";
  EXPECT_LE(page["pageWidth"].get<int>(), 390) << "no sideways scrolling, even for a 64-letter id";
  EXPECT_GE(page["fontPx"].get<double>(), 14.0);

  // The checked score is marked where it is drawn, with a title and a legend saying what it is.
  ASSERT_EQ(page["marks"].size(), 4u);
  EXPECT_TRUE(page["marks"][0].is_null());
  EXPECT_TRUE(page["marks"][1].is_null());
  ASSERT_FALSE(page["marks"][2].is_null()) << "Ann Lee's score was checked";
  EXPECT_TRUE(page["marks"][2]["inCell"].get<bool>()) << "inside its score's cell, on screen";
  EXPECT_NE(page["marks"][2]["title"].get<std::string>().find("checked"), std::string::npos);
  EXPECT_TRUE(page["marks"][3].is_null());
  EXPECT_NE(page["legend"].get<std::string>().find("checked"), std::string::npos);

  // A tap on "Checked runs only" where it is drawn opens the board of checked runs.
  ASSERT_FALSE(page["link"].is_null());
  // A click needs both press and release at the same point. The coordinates come from
  // getBoundingClientRect and are relative to the viewport, as the input command expects. If
  // something covered the link, no page would load and the wait below would fail.
  for (const char* type : {"mousePressed", "mouseReleased"})
    browser.call("Input.dispatchMouseEvent",
                 {{"type", type},
                  {"x", page["link"]["x"]},
                  {"y", page["link"]["y"]},
                  {"button", "left"},
                  {"clickCount", 1}},
                 session);
  // Waits for the second load; the event of the first was removed by the earlier wait.
  browser.wait_event("Page.loadEventFired");
  auto checked = browser.call("Runtime.evaluate",
                              {{"expression", R"js(JSON.stringify({
      names: [...document.querySelectorAll('#board tbody td.name')].map(td => td.textContent),
      url: location.search
    }))js"},
                               {"returnByValue", true}},
                              session);
  auto checked_page = nlohmann::json::parse(checked["result"]["value"].get<std::string>());
  EXPECT_EQ(checked_page["names"], nlohmann::json::array({"Ann Lee"}));
  // The link keeps the user beside the filter, so the player's own rank is not lost on changing
  // view.
  EXPECT_EQ(checked_page["url"], "?verified=1&user=UTest");
}

// The day's board on a phone: reached by a tap on "Daily run", its day picker on screen, and a
// day chosen in it and sent by a tap on Show where it is drawn opens that day's board.
TEST(LeaderboardInBrowser, TheDaysBoardAndItsPickerWorkOnAPhone) {
  std::string chromium = find_chromium();
  if (chromium.empty()) {
    if (const char* req = std::getenv("AGEKEEPER_REQUIRE_BROWSER"); req && std::string(req) == "1")
      FAIL() << "no chromium on PATH";
    GTEST_SKIP() << "no chromium on PATH (scripts/setup installs it)";
  }
  FreshStore fresh(StoreKind::Sqlite);
  auto store = fresh.open();
  ASSERT_TRUE(store);
  const std::int64_t today = protocol::UtcDayOf(unix_now_ms());
  // Yesterday's score is the highest of the three, so it would head today's board if the day were
  // not taken into account.
  const std::tuple<std::string, int, std::int64_t> runs[] = {
      {"Ann Lee", 5000, today}, {"UTest", 3000, today}, {"Yesterday's Best", 9000, today - 1}};
  for (const auto& [id, score, day] : runs) {
    ASSERT_TRUE(store->register_user(id).ok());
    const std::string run_id = "daily-" + std::to_string(score) + "-0123456789";
    ASSERT_TRUE(store->record_run(id, score, 4, run_id).ok());
    auto kept = store->keep_replay(id, run_id, "AKRP");
    ASSERT_TRUE(kept.ok());
    // The verdict carries the day the run was played for, and the boards below are split by it;
    // all three runs are recorded within moments of one another.
    ASSERT_TRUE(
        store
            ->set_verdict(kept->replay.run, ReplayState::Verified, "", CheckedPlay{std::nullopt, run_id, day})
            .ok());
  }
  TestServer server(*store);

  TempDir profile;
  Browser browser(chromium, profile.path());
  auto target = browser.call("Target.createTarget", {{"url", "about:blank"}});
  auto session = browser.call("Target.attachToTarget",
                              {{"targetId", target["targetId"]}, {"flatten", true}})["sessionId"];
  browser.call("Emulation.setDeviceMetricsOverride",
               {{"width", 390}, {"height", 844}, {"deviceScaleFactor", 3}, {"mobile", true}}, session);
  browser.call("Page.enable", {}, session);
  // The script must yield a JSON string, as both scripts below do through JSON.stringify; any
  // other result makes get or parse throw.
  auto evaluate = [&](const char* js) {
    auto value = browser.call("Runtime.evaluate", {{"expression", js}, {"returnByValue", true}}, session);
    return nlohmann::json::parse(value["result"]["value"].get<std::string>());
  };
  // For elements whose tap loads a page, since it ends by waiting for a load event. A null
  // position, meaning the element was not found, fails the test and leaves the lambda before that
  // wait.
  auto tap = [&](const nlohmann::json& at) {
    ASSERT_FALSE(at.is_null());
    for (const char* type : {"mousePressed", "mouseReleased"})
      browser.call("Input.dispatchMouseEvent",
                   {{"type", type}, {"x", at["x"]}, {"y", at["y"]}, {"button", "left"}, {"clickCount", 1}},
                   session);
    browser.wait_event("Page.loadEventFired");
  };
  browser.call("Page.navigate",
               {{"url", "http://127.0.0.1:" + std::to_string(server.port()) + "/leaderboard?user=UTest"}},
               session);
  browser.wait_event("Page.loadEventFired");
  // Gives the centre of the link, or null without one: a left edge of 20 and a width of 100 give x
  // = 70.
  tap(evaluate(R"js(JSON.stringify((() => {
      const a = document.getElementById('daily-link');
      if (!a) return null;
      const r = a.getBoundingClientRect();
      return {x: r.left + r.width / 2, y: r.top + r.height / 2}; })()))js"));
  // Read once on each day's board. Positions hold only for the page they were read from, so read
  // again after a tap before using them.
  const char* kRead = R"js(JSON.stringify({
      names: [...document.querySelectorAll('#board tbody td.name')].map(td => td.textContent),
      shown: (document.getElementById('day-shown') || {}).textContent,
      mineRank: (document.getElementById('mine-rank') || {}).textContent,
      pageWidth: document.documentElement.scrollWidth,
      picker: (() => { const f = document.getElementById('day-picker');
                       if (!f) return null;
                       const r = f.getBoundingClientRect();
                       return {onScreen: r.left >= 0 && r.right <= window.innerWidth && r.top >= 0 &&
                                         r.bottom <= window.innerHeight && r.width > 0,
                               value: document.getElementById('day').value}; })(),
      show: (() => { const b = document.querySelector('#day-picker button');
                     if (!b) return null;
                     const r = b.getBoundingClientRect();
                     return {x: r.left + r.width / 2, y: r.top + r.height / 2}; })()
    }))js";
  auto page = evaluate(kRead);
  EXPECT_EQ(page["names"], nlohmann::json::array({"Ann Lee", "UTest"}));
  EXPECT_EQ(page["shown"], day_text(today));
  // UTest's 3000 is second to Ann Lee's 5000 today. That a rank is shown at all proves the tapped
  // link carried the user along.
  EXPECT_EQ(page["mineRank"], "2");
  EXPECT_LE(page["pageWidth"].get<int>(), 390);
  ASSERT_FALSE(page["picker"].is_null());
  EXPECT_TRUE(page["picker"]["onScreen"].get<bool>()) << "the day picker is on screen";
  EXPECT_EQ(page["picker"]["value"], day_text(today)) << "today's board by default";

  // Yesterday chosen in the picker, then Show tapped where it is drawn.
  const std::string choose = "document.getElementById('day').value = '" + day_text(today - 1) + "'; 'ok'";
  // Setting the value from a script does not send the form; that is left to the tap on Show, whose
  // position was read from this same page.
  browser.call("Runtime.evaluate", {{"expression", choose}}, session);
  tap(page["show"]);
  page = evaluate(kRead);
  EXPECT_EQ(page["names"], nlohmann::json::array({"Yesterday's Best"}));
  EXPECT_EQ(page["shown"], day_text(today - 1));
  // With no mine-rank element the key is missing from the JSON, and operator[] gives null for it.
  EXPECT_TRUE(page["mineRank"].is_null()) << "UTest did not play yesterday's run";
}

}  // namespace
}  // namespace ak::server::test
