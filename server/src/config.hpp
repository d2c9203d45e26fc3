// Every tunable of the server in one place, with its default. The command line fills it in.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>

#include "protocol/protocol.h"

namespace ak::server {

inline constexpr int kDefaultPort = 8077;

struct Limits {
  // Whole-number bounds for an uploaded run. A score above max_score is not a plausible run.
  std::int64_t max_score = 10'000'000;
  std::int64_t max_wave = 10'000;
  // Byte length of a user id, after URL decoding.
  std::size_t max_user_id_bytes = protocol::kMaxUserIdBytes;
  // Largest request body accepted; the game's forms are well under 200 bytes. A chunked
  // body is counted as it arrives and refused as soon as it passes this.
  std::size_t max_body_bytes = 4096;
  // Largest replay after base64, the game's own bound on a replay file (replay::kMaxFileBytes).
  // Only ReplayUpload.php takes a body as large as its base64.
  std::size_t max_replay_bytes = 1 << 20;
};

// The game's upload always names this wave.
static_assert(Limits{}.max_wave >= protocol::kUploadedWave);

struct RateLimits {
  // Token buckets: a steady rate per second and a burst. A rate of 0 turns that limit off.
  double per_address_rate = 200;
  double per_address_burst = 400;
  double per_user_rate = 20;
  double per_user_burst = 40;
  // The board and its page, per address prefix (IPv4 /24, IPv6 /64 as for connections).
  double per_prefix_page_rate = 100;
  double per_prefix_page_burst = 200;
};

inline constexpr std::size_t kWorkersPerCpu = 8;

struct HttpTuning {
  // A few threads hold every connection; a slow or idle client costs a socket and a small
  // buffer, never a thread. 0: one per processor the process may use, so a server pinned to
  // two cores does not have eight loops fighting over them.
  std::size_t io_threads = 0;
  // Store work (SQLite's grouped commits wait for their batch, PostgreSQL for the pool) runs
  // on these, so the I/O threads never block. Bounds the requests being handled at once;
  // more threads than that only cost wake-ups (uploads were slower with 128 than with 64).
  // 0: kWorkersPerCpu for each processor the process may use: the work mostly waits.
  std::size_t worker_threads = 0;
  // On a store whose reads are local (SQLite), a known user's login check is answered, and an
  // upload queued for the writer, on the I/O thread that read it (the logins of one turn of
  // the loop share a read), instead of crossing to the pool and back.
  bool answer_on_io_threads = true;
  int listen_backlog = 1024;
  std::size_t keep_alive_max_requests = 10'000;
  // An idle keep-alive connection (no byte of a next request) is closed after this.
  int keep_alive_timeout_s = 5;
  // Totals, not per read: a client that trickles one header line every few seconds is cut
  // when the whole head has not arrived in time.
  int head_timeout_s = 10;
  int body_timeout_s = 10;
  int write_timeout_s = 5;
  // Past either: 431. The game's requests carry a handful of short headers.
  std::size_t max_head_bytes = 8192;
  std::size_t max_header_lines = 64;
  // Past these a new connection is closed at once. 0 turns the per-address bound off
  // (behind a proxy every connection comes from the proxy).
  std::size_t max_connections_per_address = 64;
  // The same per address prefix: an IPv6 client is given a whole /64, and one machine can
  // hold many IPv4 addresses of a /24. 0 turns a bound off.
  std::size_t max_connections_per_v4_prefix = 1024;
  std::size_t max_connections_per_v6_prefix = 128;
  int v4_prefix_bits = 24;
  int v6_prefix_bits = 64;
  std::size_t max_connections = 10'000;
  // Past this share of max_connections, each new connection closes the oldest idle
  // keep-alive connection, so a crowd holding connections open cannot keep a newcomer out.
  double shed_idle_above = 0.9;
  // Request bodies larger than max_body_bytes (replays) share this many bytes while they
  // arrive; past it a new one is refused with 503 and Retry-After instead of growing the
  // process without bound.
  std::size_t body_budget_bytes = std::size_t{64} << 20;
  // Behind a proxy every request comes from the proxy's address; with this set, the
  // per-address limit reads the last X-Forwarded-For entry instead. Off by default so a
  // client cannot pick its own address.
  bool trust_forwarded_for = false;
  // Several server processes listen on one port and the kernel spreads new connections among
  // them (SO_REUSEPORT), instead of a proxy in front.
  bool reuse_port = false;
};

// A build with AddressSanitizer (the checker is built alike) reserves terabytes of address
// space at start, so it cannot run under an address-space bound.
#if defined(__SANITIZE_ADDRESS__)
inline constexpr bool kAddressSanitizerBuild = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
inline constexpr bool kAddressSanitizerBuild = true;
#else
inline constexpr bool kAddressSanitizerBuild = false;
#endif
#else
inline constexpr bool kAddressSanitizerBuild = false;
#endif

// Uploaded replays are played again by agekeeper-replay-check, each in a process of its own
// under these limits, so a hostile replay costs a bounded slice of the machine and nothing else.
struct ReplayChecking {
  // Checks at once; 0: half the processor's cores, at least 1.
  std::size_t workers = 0;
  // Replays waiting for a worker; past it a replay is not checked now (kept to check later).
  // Each waits with its bytes (at most 1 MiB).
  std::size_t queue = 64;
  // Processor time, memory and wall-clock time of one check. A six-minute run takes well
  // under a second of processor time; a two-hour one (the longest a replay may claim) a few.
  int cpu_seconds = 20;
  // Address space: a half-hour run plays in about 64 MiB; the longest replay a reader takes
  // (two hours of frames at 240 Hz) in about 190 MiB resident and 4.5 s of processor time.
  std::size_t memory_mib = 512;
  int wall_seconds = 40;
  // A replay the checker did not take (its queue full) is offered again, with the others left
  // unchecked, this long after; so a burst of uploads is checked without waiting for a restart.
  double recheck_seconds = 30;
  // Processes sharing a store claim the replays they check: a claim is renewed while its
  // check waits or runs and lapses this long after its process died, when another process
  // takes the replay over (each looks for lapsed claims this often).
  double claim_seconds = 60;
  // The memory bound is set on the address space, so an allocation past it fails at once; off,
  // only the resident memory is bounded, measured as the check ends.
  bool limit_address_space = !kAddressSanitizerBuild;
  // The checker program of the current game version; empty: beside the server's executable,
  // else the build tree's.
  std::string checker;
  // The checkers of older game versions still accepted: version -> program. A replay of a
  // version not here (nor the current one) is left unchecked, with the reason.
  std::map<std::string, std::string> checkers;
  // Replays of one user waiting for their check; past it an upload is answered 429, so one
  // account cannot fill the queue. Checks are taken round-robin by user.
  std::size_t per_user_waiting = 4;
};

// What is kept of replays, so junk cannot grow the store without bound.
struct ReplayRetention {
  // The bytes of a replay flagged mismatch or unreadable are dropped this long after its
  // verdict (the verdict and its reason stay): long enough to look into a flag.
  double flagged_grace_days = 7;
  // Bytes of replays one user may keep; past it an upload is refused (413). 0: no bound.
  std::int64_t user_quota_bytes = 64 << 20;
  // How often the server drops the bytes whose grace has passed.
  double prune_every_seconds = 3600;
};

// Run tickets (RunStart.php): how long one may be used, and how much longer than the time
// since it was dealt a run's play may last (the upload's own way and the clocks' difference).
struct RunTicketRules {
  double expiry_seconds = 3 * 60 * 60;
  double clock_slack_seconds = 10;
  // The secret they are sealed with, in a file of mode 0600; empty: beside an SQLite store's
  // file, or in a PostgreSQL store (shared by every process). Made on first start.
  std::string secret_file;
};

// Watching verified runs: their replays are served from memory once read.
struct ReplayWatching {
  // Bytes of replays kept in memory (a replay is at most 1 MiB; a six-minute run about 40 KiB).
  std::size_t cache_bytes = std::size_t{64} << 20;
  // A kept replay is read from the store again after this, so a ban shows within it.
  double cache_seconds = 300;
  // The best run is looked up at most this often, however many watchers ask for it.
  double best_seconds = 1;
};

struct ServerConfig {
  std::string host = "127.0.0.1";
  int port = kDefaultPort;  // 0 picks a free port (tests)
  std::string base_path = "/";
  std::string tables_dir;  // empty: the built-in default
  std::string store = "sqlite:agekeeper.sqlite3";
  // PostgreSQL connections per process; requests beyond it wait for a free one.
  std::size_t store_connections = 16;
  bool auto_register = true;
  Limits limits;
  RateLimits rates;
  HttpTuning http;
  ReplayChecking checking;
  ReplayRetention retention;
  RunTicketRules tickets;
  ReplayWatching watching;
};

}  // namespace ak::server
