/*
 * Parses the command line into one ServerConfig, then either runs a single management command
 * against the store or, when no subcommand is given, starts the server. Options are bound by
 * reference, so parsing writes straight into the config; values that need more work, such as the
 * listen address and the list of checkers, land in local variables first. Checks that the option
 * parser cannot make by itself follow the parse and come before the store is opened. A refused
 * command line exits with 2, a store that cannot be opened with 1, and otherwise the command or
 * the server gives the exit code.
 */
#include "cli.hpp"

#include <CLI/CLI.hpp>
#include <cstdlib>
#include <filesystem>
#include <iostream>

#include "admin.hpp"
#include "checker_versions.hpp"
#include "game_service.hpp"
#include "serve.hpp"
#include "store.hpp"
#include "tables.hpp"

namespace ak::server {
namespace {

// Kept apart from the 1 returned for store failures, so a calling script can tell a wrong
// invocation from a store that did not open.
constexpr int kBadCommandLine = 2;

// "HOST:PORT", with [v6]:PORT for IPv6 addresses.
bool parse_listen(const std::string& text, std::string& host, int& port) {
  // The last colon separates the port, because an IPv6 host has colons of its own: "[::1]:8080"
  // splits into "[::1]" and "8080", and the brackets are taken off below. `host` may already be
  // overwritten when this returns false, so the caller must give up then.
  std::size_t colon = text.rfind(':');
  if (colon == std::string::npos || colon == 0 || colon + 1 == text.size()) return false;
  host = text.substr(0, colon);
  if (host.front() == '[') {
    if (host.back() != ']') return false;
    host = host.substr(1, host.size() - 2);
  }
  std::string digits = text.substr(colon + 1);
  // At most five digits keeps std::stoi from overflowing; 99999 still gets through here and is
  // refused by the 65535 test. The colon check above has already ruled out an empty port.
  if (digits.size() > 5 || digits.find_first_not_of("0123456789") != std::string::npos) return false;
  port = std::stoi(digits);
  return port <= 65535;
}

std::string default_store() {
  // Beside the game's own saved data, so a local play session keeps its scores.
  const char* xdg = std::getenv("XDG_DATA_HOME");
  const char* home = std::getenv("HOME");
  std::filesystem::path dir;
  // A variable that is set but empty counts as unset. With neither of them usable, the database
  // file goes in the current working directory.
  if (xdg && *xdg)
    dir = xdg;
  else if (home && *home)
    dir = std::filesystem::path(home) / ".local" / "share";
  else
    return "sqlite:agekeeper-server.sqlite3";
  dir /= "agekeeper";
  std::error_code ec;
  // SQLite does not create missing folders, so this has to happen before the store is opened. A
  // failure is not reported here: the path is returned either way.
  std::filesystem::create_directories(dir, ec);
  return "sqlite:" + (dir / "server.sqlite3").string();
}

// Opens the store and brings its schema up to date before `body` runs, so a management command can
// count on the current tables. The store lives until `body` returns, and the value `body` returns
// becomes the exit code.
int with_store(const std::string& location, const std::function<int(Store&)>& body) {
  auto store = open_store(location);
  if (!store) {
    std::cerr << "agekeeper-server: " << store.error().message << "\n";
    return 1;
  }
  if (auto st = (*store)->migrate(); !st) {
    std::cerr << "agekeeper-server: migration failed: " << st.error().message << "\n";
    return 1;
  }
  return body(**store);
}

}  // namespace

// The order matters: defaults are read from `config` while options are added, parsing overwrites
// them, the checks on the parsed values follow, and only then is a subcommand or the server run.
int run_cli(int argc, char** argv) {
  ServerConfig config;
  CLI::App app{"agekeeper-server: the Age Keeper game server"};
  // Zero subcommands is allowed, and that is how the server itself is started.
  app.require_subcommand(0, 1);

  // Built from the config's defaults so that the help shows them, and so that the default address
  // takes the same path through parse_listen as a given one.
  std::string listen = config.host + ":" + std::to_string(config.port);
  std::string store;
  bool no_register = false;
  // capture_default_str copies the value the bound variable holds at this moment into the help
  // text, so a default must be set before its option is added.
  app.add_option("--listen", listen, "HOST:PORT to listen on (port 0 picks a free one)")
      ->capture_default_str();
  app.add_option("--store", store,
                 "sqlite:PATH or postgresql://... (default: sqlite in $XDG_DATA_HOME/agekeeper)");
  app.add_option("--store-connections", config.store_connections, "PostgreSQL connections per process")
      ->check(CLI::Range(1, 1000))
      ->capture_default_str();
  app.add_option("--tables", config.tables_dir, "folder with Enemy.json, Char.json, Weapon.json, Stage.json");
  app.add_option("--base-path", config.base_path, "URL prefix of the scripts, /PREFIX/")
      ->capture_default_str();
  app.add_flag("--no-register", no_register,
               "refuse unknown users instead of registering them at first login");
  // The upper bound here and for --max-wave is INT32_MAX, which is also the largest score or wave
  // parse_verdict accepts from a checker.
  app.add_option("--max-score", config.limits.max_score, "highest plausible score")
      ->check(CLI::Range(std::int64_t{0}, std::int64_t{2147483647}))
      ->capture_default_str();
  app.add_option("--max-wave", config.limits.max_wave, "highest plausible wave")
      ->check(CLI::Range(std::int64_t{0}, std::int64_t{2147483647}))
      ->capture_default_str();
  app.add_option("--max-user-id-bytes", config.limits.max_user_id_bytes, "longest user id")
      ->check(CLI::Range(1, 1024))
      ->capture_default_str();
  app.add_option("--max-body-bytes", config.limits.max_body_bytes, "largest request body")
      ->check(CLI::Range(64, 1 << 20))
      ->capture_default_str();
  app.add_option("--rate-per-address", config.rates.per_address_rate,
                 "requests per second per address (0: off)")
      ->check(CLI::NonNegativeNumber)
      ->capture_default_str();
  // Unlike the rate, a burst has no "off" value: 0 is refused even when the matching rate is 0.
  // The other two bursts below follow the same rule.
  app.add_option("--burst-per-address", config.rates.per_address_burst, "burst per address")
      ->check(CLI::PositiveNumber)
      ->capture_default_str();
  app.add_option("--rate-per-user", config.rates.per_user_rate, "requests per second per user (0: off)")
      ->check(CLI::NonNegativeNumber)
      ->capture_default_str();
  app.add_option("--burst-per-user", config.rates.per_user_burst, "burst per user")
      ->check(CLI::PositiveNumber)
      ->capture_default_str();
  app.add_option("--board-rate-per-prefix", config.rates.per_prefix_page_rate,
                 "board and page requests per second per address prefix (0: off)")
      ->check(CLI::NonNegativeNumber)
      ->capture_default_str();
  app.add_option("--board-burst-per-prefix", config.rates.per_prefix_page_burst, "burst per prefix")
      ->check(CLI::PositiveNumber)
      ->capture_default_str();
  app.add_option("--replay-cache-bytes", config.watching.cache_bytes,
                 "bytes of checked runs' replays kept in memory for watchers (0: none kept)")
      ->capture_default_str();
  app.add_option("--replay-cache-seconds", config.watching.cache_seconds,
                 "seconds a kept replay is served before it is read again (a ban shows within it)")
      ->check(CLI::NonNegativeNumber)
      ->capture_default_str();
  // The 0 is passed on as it stands; nothing in this function turns it into a thread count. The
  // same goes for --threads and --check-workers.
  app.add_option("--io-threads", config.http.io_threads,
                 "threads that hold every connection (0: one per usable processor)")
      ->check(CLI::Range(0, 256))
      ->capture_default_str();
  app.add_option("--threads", config.http.worker_threads,
                 "worker threads for store work (0: eight per usable processor)")
      ->check(CLI::Range(0, 4096))
      ->capture_default_str();
  // Added with add_option, so it expects a value after it, where --reuse-port is a bare flag.
  app.add_option("--answer-on-io-threads", config.http.answer_on_io_threads,
                 "login checks and uploads handled on the I/O threads themselves (SQLite)")
      ->capture_default_str();
  app.add_option("--backlog", config.http.listen_backlog, "listen backlog")
      ->check(CLI::Range(1, 65535))
      ->capture_default_str();
  // This timeout and the next two start at 1 second, so none of them can be switched off with a 0.
  app.add_option("--keep-alive-timeout", config.http.keep_alive_timeout_s,
                 "seconds an idle connection stays open")
      ->check(CLI::Range(1, 3600))
      ->capture_default_str();
  app.add_option("--head-timeout", config.http.head_timeout_s, "seconds for the whole request head")
      ->check(CLI::Range(1, 3600))
      ->capture_default_str();
  app.add_option("--body-timeout", config.http.body_timeout_s, "seconds for the whole request body")
      ->check(CLI::Range(1, 3600))
      ->capture_default_str();
  app.add_option("--max-head-bytes", config.http.max_head_bytes, "largest request head (431 past it)")
      ->check(CLI::Range(1024, 1 << 20))
      ->capture_default_str();
  app.add_option("--max-header-lines", config.http.max_header_lines, "most header lines (431 past them)")
      ->check(CLI::Range(1, 10000))
      ->capture_default_str();
  app.add_option("--max-connections-per-address", config.http.max_connections_per_address,
                 "open connections per client address (0: no bound)")
      ->check(CLI::Range(0, 1000000))
      ->capture_default_str();
  app.add_option("--max-connections-per-v4-prefix", config.http.max_connections_per_v4_prefix,
                 "open connections per IPv4 prefix (0: no bound)")
      ->check(CLI::Range(0, 1000000))
      ->capture_default_str();
  app.add_option("--max-connections-per-v6-prefix", config.http.max_connections_per_v6_prefix,
                 "open connections per IPv6 prefix (0: no bound)")
      ->check(CLI::Range(0, 1000000))
      ->capture_default_str();
  // A shorter prefix groups more clients under one bound: 24 bits cover 256 IPv4 addresses, while
  // 32 give each address a prefix of its own.
  app.add_option("--v4-prefix-bits", config.http.v4_prefix_bits, "length of the IPv4 prefix bound")
      ->check(CLI::Range(0, 32))
      ->capture_default_str();
  app.add_option("--v6-prefix-bits", config.http.v6_prefix_bits, "length of the IPv6 prefix bound")
      ->check(CLI::Range(0, 128))
      ->capture_default_str();
  // The bounds per address and per prefix can be lifted with 0, but this total must be at least 1.
  app.add_option("--max-connections", config.http.max_connections, "open connections in all")
      ->check(CLI::Range(1, 1000000))
      ->capture_default_str();
  // A fraction, not a count: 0.8 with --max-connections 1000 means past 800 open connections.
  app.add_option("--shed-idle-above", config.http.shed_idle_above,
                 "share of --max-connections past which newcomers close the oldest idle connections")
      ->check(CLI::Range(0.0, 1.0))
      ->capture_default_str();
  // The bounds are 64 KiB and 1 TiB. They are spelled as std::size_t because shifting a plain int
  // by 40 would overflow. The lower bound alone is not enough, so the budget is compared with the
  // replay limit after the parse.
  app.add_option("--body-budget-bytes", config.http.body_budget_bytes,
                 "bytes shared by the large request bodies in flight (503 past it)")
      ->check(CLI::Range(std::size_t{1} << 16, std::size_t{1} << 40))
      ->capture_default_str();
  app.add_flag("--reuse-port", config.http.reuse_port,
               "share the port with other server processes started with it (SO_REUSEPORT)");
  app.add_flag("--trust-forwarded-for", config.http.trust_forwarded_for,
               "rate-limit by the last X-Forwarded-For entry (only behind a proxy that sets it)");
  app.add_option("--max-replay-bytes", config.limits.max_replay_bytes, "largest replay (after base64)")
      ->check(CLI::Range(64, 64 << 20))
      ->capture_default_str();
  app.add_option("--check-workers", config.checking.workers,
                 "replays checked at once, a process each (0: half the cores)")
      ->check(CLI::Range(0, 1024))
      ->capture_default_str();
  app.add_option("--check-queue", config.checking.queue,
                 "replays waiting for a check; past it they wait for later")
      ->check(CLI::Range(1, 100000))
      ->capture_default_str();
  app.add_option("--check-cpu-seconds", config.checking.cpu_seconds, "processor time of one check")
      ->check(CLI::Range(1, 3600))
      ->capture_default_str();
  // Counted in MiB in spite of the option's name: 64 means 67108864 bytes.
  app.add_option("--check-memory-mb", config.checking.memory_mib, "memory of one check, MiB")
      ->check(CLI::Range(64, 1 << 20))
      ->capture_default_str();
  // Needed beside the processor time, because a process that sleeps or waits uses hardly any of
  // that and would not reach --check-cpu-seconds.
  app.add_option("--check-wall-seconds", config.checking.wall_seconds, "wall-clock time of one check")
      ->check(CLI::Range(1, 3600))
      ->capture_default_str();
  app.add_option("--check-again-seconds", config.checking.recheck_seconds,
                 "wait before replays the checker did not take (its queue full) are offered again")
      ->check(CLI::Range(0.1, 86400.0))
      ->capture_default_str();
  app.add_option("--check-claim-seconds", config.checking.claim_seconds,
                 "how long a replay taken for a check stays this process's without renewal; a killed "
                 "process's replays are taken over by another after it")
      ->check(CLI::Range(1.0, 86400.0))
      ->capture_default_str();
  app.add_option("--checker", config.checking.checker,
                 "the replay checker program of this game version (default: agekeeper-replay-check "
                 "beside the server)");
  // Holds the raw VERSION=PROGRAM texts until after the parse, when parse_checker_for splits them.
  // It must stay alive until then, since the parser writes into it by reference.
  std::vector<std::string> checker_for;
  app.add_option("--checker-for", checker_for,
                 "VERSION=PROGRAM: the checker of the replays of an older game version still accepted "
                 "(repeat for each); replays of other versions are left unchecked");
  app.add_option("--check-waiting-per-user", config.checking.per_user_waiting,
                 "replays of one user waiting for a check; past it an upload is answered 429")
      ->check(CLI::Range(1, 100000))
      ->capture_default_str();
  // Fractions are allowed: 0.5 keeps the bytes for twelve hours. The `runs prune` command reads
  // this setting too.
  app.add_option("--flagged-replay-days", config.retention.flagged_grace_days,
                 "days the bytes of a replay flagged mismatch or unreadable are kept (its verdict stays)")
      ->check(CLI::Range(0.0, 36500.0))
      ->capture_default_str();
  app.add_option("--replay-quota-bytes", config.retention.user_quota_bytes,
                 "bytes of replays one user may keep; past it an upload is answered 413 (0: no bound)")
      ->check(CLI::Range(std::int64_t{0}, std::int64_t{1} << 50))
      ->capture_default_str();
  app.add_option("--prune-every-seconds", config.retention.prune_every_seconds,
                 "how often the bytes of flagged replays past their days are dropped")
      ->check(CLI::Range(1.0, 86400.0 * 365))
      ->capture_default_str();
  app.add_option("--run-ticket-seconds", config.tickets.expiry_seconds,
                 "how long a run ticket dealt by RunStart.php may be used")
      ->check(CLI::Range(60.0, 7.0 * 86400))
      ->capture_default_str();
  // With a slack of 60, a run whose ticket was dealt 600 seconds ago may have lasted up to 660
  // seconds.
  app.add_option("--run-clock-slack-seconds", config.tickets.clock_slack_seconds,
                 "how much longer than the time since its ticket a run's play may last")
      ->check(CLI::Range(0.0, 7.0 * 86400))
      ->capture_default_str();
  // No default is captured for the help, because it depends on which store is in use.
  app.add_option("--run-secret-file", config.tickets.secret_file,
                 "the secret run tickets are sealed with, mode 0600, made on first start (default: beside an "
                 "SQLite store's file, inside a PostgreSQL store)");

  // Exactly one command must follow, so "users" alone is a parse error and exits with 2.
  auto* users = app.add_subcommand("users", "manage users")->require_subcommand(1);
  auto* users_list = users->add_subcommand("list", "list every user");
  // Shared by add, ban, unban and reset-key. That works because only one of them can be given in a
  // run.
  std::string user_id;
  auto* users_add = users->add_subcommand("add", "add a user");
  users_add->add_option("ID", user_id, "user id")->required();
  auto* users_ban = users->add_subcommand("ban", "ban a user");
  users_ban->add_option("ID", user_id, "user id")->required();
  auto* users_unban = users->add_subcommand("unban", "lift a ban");
  users_unban->add_option("ID", user_id, "user id")->required();
  auto* users_reset_key =
      users->add_subcommand("reset-key", "forget a user's account key: the next login issues one");
  users_reset_key->add_option("ID", user_id, "user id")->required();
  auto* users_normalise =
      users->add_subcommand("normalise", "give every stored id not in Unicode NFC its NFC form where free");
  auto* scores = app.add_subcommand("scores", "read scores")->require_subcommand(1);
  int top_n = 10;
  auto* scores_top = scores->add_subcommand("top", "best players");
  scores_top->add_option("N", top_n, "how many")->required()->check(CLI::Range(1, 100000));
  auto* migrate = app.add_subcommand("migrate", "apply pending schema migrations");
  auto* runs = app.add_subcommand("runs", "read runs")->require_subcommand(1);
  auto* runs_flagged = runs->add_subcommand("flagged", "runs whose replay disagreed or could not be read");
  auto* runs_prune = runs->add_subcommand(
      "prune", "drop now the bytes of flagged replays past --flagged-replay-days (verdicts stay)");
  // Lets the general options stand after a subcommand, as in "users list --store sqlite:x.db". An
  // option that `list` does not know goes up to `users` and from there to the app, so both levels
  // need the setting.
  for (auto* sub : {users, scores, migrate, runs}) sub->fallthrough();
  for (auto* sub : {users_list, users_add, users_ban, users_unban, users_reset_key, users_normalise,
                    scores_top, runs_flagged, runs_prune})
    sub->fallthrough();

  // The two help exceptions derive from ParseError, so they must be caught before it. For them
  // app.exit prints the help and gives 0; for a real error it prints the message, and its own code
  // is dropped in favour of kBadCommandLine.
  try {
    app.parse(argc, argv);
  } catch (const CLI::CallForHelp& e) {
    return app.exit(e);
  } catch (const CLI::CallForAllHelp& e) {
    return app.exit(e);
  } catch (const CLI::ParseError& e) {
    app.exit(e);
    return kBadCommandLine;
  }

  if (!parse_listen(listen, config.host, config.port)) {
    std::cerr << "agekeeper-server: --listen wants HOST:PORT, got \"" << listen << "\"\n";
    return kBadCommandLine;
  }
  // Joins two options that the range checks see only one at a time. A budget of 65536 bytes passes
  // its range, but is refused here if a replay upload may need 1000000. BodyBudget::take could not
  // grant a share of that size even with no other upload in flight.
  if (std::size_t replay = replay_upload_body_limit(config.limits); config.http.body_budget_bytes < replay) {
    std::cerr << "agekeeper-server: --body-budget-bytes must hold one replay upload (" << replay
              << " bytes)\n";
    return kBadCommandLine;
  }
  for (const auto& entry : checker_for) {
    auto parsed = parse_checker_for(entry);
    if (!parsed) {
      std::cerr << "agekeeper-server: " << parsed.error().message << "\n";
      return kBadCommandLine;
    }
    // Assignment, so a version given twice keeps the program named last.
    config.checking.checkers[parsed->first] = parsed->second;
  }
  config.auto_register = !no_register;
  // default_store may create folders, so it is called only when no store was named, and only after
  // the parse: asking for help leaves the disk alone.
  config.store = store.empty() ? default_store() : store;
  if (config.tables_dir.empty()) config.tables_dir = default_tables_dir(argc > 0 ? argv[0] : nullptr);

  auto& out = std::cout;
  auto& err = std::cerr;
  // A subcommand converts to true when it was on the command line. At most one of these leaf
  // commands can be, so the order of the tests does not matter. The lambdas capture by reference,
  // which holds because with_store calls them before it returns.
  if (*users_list) return with_store(config.store, [&](Store& s) { return admin::users_list(s, out, err); });
  if (*users_add)
    return with_store(config.store,
                      [&](Store& s) { return admin::users_add(s, user_id, config.limits, out, err); });
  if (*users_ban)
    return with_store(config.store, [&](Store& s) {
      return admin::users_set_banned(s, user_id, true, config.limits, out, err);
    });
  if (*users_unban)
    return with_store(config.store, [&](Store& s) {
      return admin::users_set_banned(s, user_id, false, config.limits, out, err);
    });
  if (*users_normalise)
    return with_store(config.store,
                      [&](Store& s) { return admin::users_normalise(s, config.limits, out, err); });
  if (*users_reset_key)
    return with_store(config.store,
                      [&](Store& s) { return admin::users_reset_key(s, user_id, config.limits, out, err); });
  if (*scores_top)
    return with_store(config.store, [&](Store& s) { return admin::scores_top(s, top_n, out, err); });
  if (*runs_flagged)
    return with_store(config.store, [&](Store& s) { return admin::runs_flagged(s, out, err); });
  if (*runs_prune)
    return with_store(config.store,
                      [&](Store& s) { return admin::runs_prune(s, config.retention, out, err); });
  // Does not go through with_store, which would apply the pending migrations itself and leave none
  // for admin::migrate.
  if (*migrate) {
    auto opened = open_store(config.store);
    if (!opened) {
      err << "agekeeper-server: " << opened.error().message << "\n";
      return 1;
    }
    return admin::migrate(**opened, out, err);
  }
  // Reached only without a subcommand. The store has not been opened at this point; serve is
  // handed just the settings.
  return serve(config);
}

}  // namespace ak::server
