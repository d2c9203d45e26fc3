/*
 * Carries out the operator's commands on users, scores, runs and the schema. Each command calls
 * the store, directly or through a helper, and writes its results to `out`. A failure is written
 * to `err` and gives exit code 1, while success gives 0. Commands that take a user id first bring
 * it to NFC: adding a user refuses an id that breaks the rules, whereas banning and key resets
 * fall back to the id as typed.
 */
#include "admin.hpp"

#include <chrono>
#include <ostream>

#include "form.hpp"
#include "replay_retention.hpp"
#include "user_ids.hpp"

namespace ak::server::admin {
namespace {

// The id as the game's requests reach the store; one the rules refuse (kept from before
// them) is taken as it is, so that it can still be managed.
std::string stored_form(const std::string& id, const Limits& limits) {
  auto nfc = user_id_in_nfc(id, limits);
  return nfc ? *nfc : id;
}

}  // namespace

// One line per user with tabs between the fields: code, id, best score, best wave, ban state and
// whether a key hash is stored. The hash itself is not printed.
int users_list(Store& store, std::ostream& out, std::ostream& err) {
  auto users = store.list_users();
  if (!users) {
    err << "agekeeper-server: " << users.error().message << "\n";
    return 1;
  }
  for (const auto& u : *users)
    out << u.code << '\t' << u.id << '\t' << u.best_score << '\t' << u.best_wave << '\t'
        << (u.banned ? "banned" : "active") << '\t' << (u.key_hash.empty() ? "no key" : "key") << '\n';
  return 0;
}

int users_add(Store& store, const std::string& id, const Limits& limits, std::ostream& out,
              std::ostream& err) {
  // The same rule as for ids the game sends, so every stored id can also sign in.
  auto nfc = user_id_in_nfc(id, limits);
  if (!nfc) {
    err << "agekeeper-server: " << nfc.error().message << "\n";
    return 1;
  }
  auto reg = store.register_user(*nfc);
  if (!reg) {
    err << "agekeeper-server: " << reg.error().message << "\n";
    return 1;
  }
  // Registering an existing id is not a store error: it comes back with `created` false. The
  // command treats that as a failure, so a script can tell a new user from an old one.
  if (!reg->created) {
    err << "agekeeper-server: user " << id << " already exists\n";
    return 1;
  }
  out << "added " << id << " (code " << reg->user.code << ")\n";
  return 0;
}

int users_set_banned(Store& store, const std::string& id, bool banned, const Limits& limits,
                     std::ostream& out, std::ostream& err) {
  // The result has two layers: the outer one fails when the store does, and the inner bool is
  // false when no user has this id.
  auto found = store.set_banned(stored_form(id, limits), banned);
  if (!found) {
    err << "agekeeper-server: " << found.error().message << "\n";
    return 1;
  }
  if (!*found) {
    err << "agekeeper-server: no user " << id << "\n";
    return 1;
  }
  out << (banned ? "banned " : "unbanned ") << id << "\n";
  return 0;
}

// Only the stored hash is cleared; until a new one is stored, check_writer refuses the old key,
// because an empty hash fails the length check.
int users_reset_key(Store& store, const std::string& id, const Limits& limits, std::ostream& out,
                    std::ostream& err) {
  auto found = store.clear_key_hash(stored_form(id, limits));
  if (!found) {
    err << "agekeeper-server: " << found.error().message << "\n";
    return 1;
  }
  if (!*found) {
    err << "agekeeper-server: no user " << id << "\n";
    return 1;
  }
  out << "key of " << id << " cleared: the next login issues a new one\n";
  return 0;
}

// Walks a list read once at the start and sorts each id into one of three cases: already in NFC,
// renamed, or left alone. Ids left alone do not make the command fail; they are listed and
// counted, and the exit code is still 0.
int users_normalise(Store& store, const Limits& limits, std::ostream& out, std::ostream& err) {
  auto users = store.list_users();
  if (!users) {
    err << "agekeeper-server: " << users.error().message << "\n";
    return 1;
  }
  int renamed = 0, left = 0;
  for (const auto& u : *users) {
    auto nfc = user_id_in_nfc(u.id, limits);
    // Already in NFC: neither printed nor counted, so a second run passes over the ids that the
    // first one renamed.
    if (nfc && *nfc == u.id) continue;
    if (!nfc) {
      out << "left\t" << u.code << "\t" << nfc.error().message << '\n';
      ++left;
      continue;
    }
    // A store failure here ends the command without the summary line. Renames already made are not
    // undone by this function, and their lines have already been written to `out`.
    auto moved = store.rename_user(u.id, *nfc);
    if (!moved) {
      err << "agekeeper-server: " << moved.error().message << "\n";
      return 1;
    }
    // False is the store's answer when the new name is taken, as when a composed and a decomposed
    // spelling of one name were both registered. Both users then keep their ids.
    if (*moved) {
      out << "renamed\t" << u.code << '\t' << *nfc << '\n';
      ++renamed;
    } else {
      out << "left\t" << u.code << "\tits NFC form " << *nfc << " is another user\n";
      ++left;
    }
  }
  out << renamed << " renamed, " << left << " left as they are\n";
  return 0;
}

int scores_top(Store& store, int n, std::ostream& out, std::ostream& err) {
  auto top = store.top_scores(n);
  if (!top) {
    err << "agekeeper-server: " << top.error().message << "\n";
    return 1;
  }
  for (const auto& r : *top) out << r.rank << '\t' << r.id << '\t' << r.score << '\t' << r.wave << '\n';
  return 0;
}

int runs_flagged(Store& store, std::ostream& out, std::ostream& err) {
  auto runs = store.flagged_runs();
  if (!runs) {
    err << "agekeeper-server: " << runs.error().message << "\n";
    return 1;
  }
  // Tab-separated like the other lists; a reason is kept as one line without tabs.
  for (const auto& r : *runs)
    out << r.user_id << '\t' << r.run_id << '\t' << r.score << '\t' << replay_state_name(r.state) << '\t'
        << r.reason << '\n';
  return 0;
}

// The current time is passed in, so the age of a flagged replay is judged against the moment the
// command runs.
int runs_prune(Store& store, const ReplayRetention& retention, std::ostream& out, std::ostream& err) {
  auto dropped = prune_replays(store, retention, std::chrono::system_clock::now());
  if (!dropped) {
    err << "agekeeper-server: " << dropped.error().message << "\n";
    return 1;
  }
  out << "dropped the bytes of " << *dropped << " flagged replays\n";
  return 0;
}

int migrate(Store& store, std::ostream& out, std::ostream& err) {
  if (auto st = store.migrate(); !st) {
    err << "agekeeper-server: " << st.error().message << "\n";
    return 1;
  }
  // Read back from the store after migrating, so the line printed reports what the store now
  // holds; a failed read gives exit code 1 even though the migration succeeded.
  auto v = store.schema_version();
  if (!v) {
    err << "agekeeper-server: " << v.error().message << "\n";
    return 1;
  }
  out << "schema at version " << *v << "\n";
  return 0;
}

}  // namespace ak::server::admin
