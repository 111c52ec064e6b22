#pragma once
// Playing a game that another bot runs in a chat channel: each command goes
// into the channel as a message, or presses a control on one of the game's
// replies to the run; the game's answer is gathered from the channel; and the
// model call of each step keeps the channel served and shows the bot typing.
// Everything read from the link that the run does not consume is put aside
// for the event loop.

#include <cstdint>
#include <string>
#include <string_view>

#include "env/core/env_run.h"
#include "skarvel/session/channel_adapter.h"

namespace env {

enum class SendResult {
  sent,         // collect the answer next
  not_pressed,  // the control is on no reply to the run; the reply says so
  stopped,      // a person asked the run to stop before anything went out
  failed,       // the reply ends with the failure words
};

struct SendOutcome {
  SendResult result = SendResult::failed;
  int64_t handle = -1;        // the press's acknowledgement number
  bool awaits_ack = false;
};

// The drain (ten passes of 100 ms reading the channel), then one send of the
// command: a press ("bot-interaction" with an acknowledgement) for a control
// command, else a "send-message" of the command.
SendOutcome adapter_send(skarvel::ChannelAdapter& adapter, std::string_view command, std::string& reply,
                         std::string& authors);

// Gathers the game's answer after a send: ends 10 s after the send when
// nothing came, 2.7 s after the last answer (7.7 s while the reply holds no
// word), 17 s after the send in any case, or on a stop request. False, with
// "(connection dropped)" appended, when the link is lost.
bool adapter_collect(skarvel::ChannelAdapter& adapter, const SendOutcome& send, std::string& reply,
                     std::string& authors);

// The step's model call (gives up after 127 s), reading the channel and
// sending a typing frame every 3.7 s while the model thinks; game text that
// comes meanwhile goes to the late texts.
bool env_chat_call_typing(skarvel::ChannelAdapter& adapter, const EnvModelCall& call, std::string& answer,
                          std::string& late_text, std::string& late_authors);

}  // namespace env
