/*
 * Turns a failed web response into a login outcome, and outcomes and waiting times into sentences
 * for the player. OutcomeOf covers only failures of a request; kSignInFailed, kRefused and
 * kUnreadable do not come from it.
 */
#include "frontend/login_status.h"

#include <algorithm>
#include <cmath>

namespace ak {

LoginOutcome OutcomeOf(const WebResponse& failed) {
  // Tested before the status, so a time-out counts as no answer whatever the status holds.
  if (failed.timedOut) return LoginOutcome::kNoAnswer;
  if (failed.status == 0) return LoginOutcome::kUnreachable;
  // 429 and 403 must be picked out before the general 4xx test below.
  if (failed.status == 429) return LoginOutcome::kBusy;
  if (failed.status == 403) return LoginOutcome::kBanned;
  if (failed.status >= 500) return LoginOutcome::kServerFault;
  if (failed.status >= 400) return LoginOutcome::kTurnedDown;
  // Reached with a status from 1 to 399, such as a 200 whose body was cut off.
  return LoginOutcome::kBadAnswer;
}

std::string OutcomeWords(LoginOutcome outcome) {
  switch (outcome) {
    case LoginOutcome::kSignInFailed:
      return "Sign-in did not complete.";
    case LoginOutcome::kRefused:
      return "The game server did not accept this account.";
    case LoginOutcome::kBanned:
      return "This account is banned from the game server.";
    case LoginOutcome::kBusy:
      return "The game server is busy right now.";
    case LoginOutcome::kUnreachable:
      return "The game server cannot be reached.";
    case LoginOutcome::kNoAnswer:
      return "The game server did not answer in time.";
    case LoginOutcome::kServerFault:
      return "The game server has a problem right now.";
    case LoginOutcome::kTurnedDown:
      return "The game server turned the login down.";
    case LoginOutcome::kBadAnswer:
      return "The game server's answer could not be read.";
    case LoginOutcome::kUnreadable:
      return "Your player record could not be read.";
  }
  // Reached only by a value that matches no case.
  return "The login did not complete.";
}

int SecondsLeft(double secondsLeft) {
  // The small subtraction keeps rounding noise from adding a second: 3.0000000001 gives 3, while
  // 2.2 still gives 3 and 0 gives 1.
  return std::max(1, static_cast<int>(std::ceil(secondsLeft - 1e-9)));
}

std::string WaitWords(double secondsLeft, bool pressedDuringWait) {
  std::string seconds = std::to_string(SecondsLeft(secondsLeft)) + " s";
  if (pressedDuringWait) return "Please wait " + seconds + " more before trying again.";
  return "You can try again in " + seconds + ".";
}

}  // namespace ak
