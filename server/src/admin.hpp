// The operator's commands: users list|add|ban|unban|reset-key, scores top N, runs flagged|prune,
// migrate. Each prints
// to out/err and returns the process exit code.
#pragma once

#include <iosfwd>
#include <string>

#include "config.hpp"
#include "store.hpp"

namespace ak::server::admin {

int users_list(Store& store, std::ostream& out, std::ostream& err);
int users_add(Store& store, const std::string& id, const Limits& limits, std::ostream& out,
              std::ostream& err);
int users_set_banned(Store& store, const std::string& id, bool banned, const Limits& limits,
                     std::ostream& out, std::ostream& err);
// Forgets the user's account key (a player who lost the device): the next login issues one.
int users_reset_key(Store& store, const std::string& id, const Limits& limits, std::ostream& out,
                    std::ostream& err);
// Gives every stored id that is not in NFC (kept before ids were normalised) its NFC form, so
// that its player can sign in again; one whose NFC form is another user's, or that the id
// rules now refuse, is left as it is and listed.
int users_normalise(Store& store, const Limits& limits, std::ostream& out, std::ostream& err);
int scores_top(Store& store, int n, std::ostream& out, std::ostream& err);
// Runs whose replay disagreed or could not be read: user, RunId, score, state, reason.
int runs_flagged(Store& store, std::ostream& out, std::ostream& err);
// Drops the bytes of the replays flagged longer than the grace period; says how many.
int runs_prune(Store& store, const ReplayRetention& retention, std::ostream& out, std::ostream& err);
int migrate(Store& store, std::ostream& out, std::ostream& err);

}  // namespace ak::server::admin
