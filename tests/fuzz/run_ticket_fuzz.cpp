// The run ticket's reader and a replay's head: what they take is the one text (or prefix) the
// writers make of what they read.
#include <string>

#include "protocol/replay_head.h"
#include "protocol/run_ticket.h"
#include "tests/fuzz/fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  if (const auto ticket = ak::protocol::DecodeRunTicket(text)) {
    ak::fuzz::Require(ak::protocol::EncodeRunTicket(*ticket) == text, "a ticket reads one way");
    ak::fuzz::Require(ak::protocol::IsRunId(text), "a ticket is a RunId");
    ak::fuzz::Require(ticket->issuedMs >= 0, "no time before 1970");
  }
  if (const auto head = ak::protocol::ReadReplayHead(text)) {
    ak::fuzz::Require(head->size <= text.size(), "the head lies inside the file");
    if (head->version >= ak::protocol::kReplayHeadVersion) {
      ak::fuzz::Require(head->ticket.size() <= ak::protocol::kRunIdLongest, "a ticket's length");
      ak::fuzz::Require(ak::protocol::WriteReplayHead(head->version, head->seconds, head->ticket) ==
                            text.substr(0, head->size),
                        "the head writes back to its bytes");
    }
  }
  return 0;
}
