// The "shell/..." messages between the page and the shell, both directions.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

// A message from the web view: the sender's address and the message's JSON
// text, as read from the event (nullopt when a read failed). Acted on only
// when the sender is trusted (IsTrustedSender).
void OnWebMessageReceived(const std::optional<std::u16string>& source,
                          const std::optional<std::u16string>& json);

// Dispatches one message (UTF-8 JSON text) by its "type".
void HandleShellMessage(std::string_view message);

// Every message to the page goes through here; dropped without a web view.
void PostToPage(const std::u16string& json);

void SendHello();
void SendPttBind();
void SetPttHeld(bool held);  // posts "shell/ptt" only when the state changes

std::u16string BindingJson();
std::u16string JsonEscape(const std::u16string& text);

// The page's opacity fraction as a percent, 40..100.
int32_t OpacityPercentFromFraction(double fraction);
