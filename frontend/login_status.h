#pragma once
// What the title's status line says about a login attempt, in a player's words.
#include <string>

#include "platform/net/web_response.h"

namespace ak {

enum class LoginOutcome {
  kSignInFailed,  // the games service did not sign the player in
  kRefused,       // the login check answered, but not with a yes
  kBanned,        // the server turned the account away for good (403)
  kBusy,          // 429: the server asks for fewer requests
  kUnreachable,   // no answer: no connection, no such host, a broken connection
  kNoAnswer,      // the request's time limit ran out
  kServerFault,   // 500 and up: the server's own trouble
  kTurnedDown,    // any other 4xx
  kBadAnswer,     // an answer came but could not be taken (too large, cut off)
  kUnreadable,    // the player's record came but could not be read
};

// Why a request that did not succeed led nowhere.
LoginOutcome OutcomeOf(const WebResponse& failed);
// One sentence for the outcome.
std::string OutcomeWords(LoginOutcome outcome);

inline constexpr const char* kConnectingWords = "Connecting to the game server\u2026";
inline constexpr const char* kFetchingWords = "Signed in. Fetching your player record\u2026";
inline constexpr const char* kSignedInWords = "Signed in.";

// The line under the outcome while the next attempt must wait: a countdown, or, after a
// press during the wait, the answer to that press.
std::string WaitWords(double secondsLeft, bool pressedDuringWait);
inline constexpr const char* kTryAgainWords = "Press LOGIN to try again.";
// Whole seconds left, rounded up, so the line never says 0 while the wait still runs.
int SecondsLeft(double secondsLeft);

}  // namespace ak
