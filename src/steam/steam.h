// The Steam session ticket for the page's sign-in, through the Steam client
// library beside the executable, loaded only while a ticket is wanted.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

// The library's exports that are used.
using SteamInitFunction = bool (*)();
using SteamUserFunction = void* (*)();
using SteamGetAuthSessionTicketFunction = uint32_t (*)(void* user, void* ticket, int32_t maxTicket,
                                                       uint32_t* ticketLength);
using SteamShutdownFunction = void (*)();

// The ticket as lower-case hexadecimal text, or empty when none could be had.
std::u16string GetSteamTicket();

// Shuts the API down if initialised and unloads the library if loaded.
void ShutdownSteam();

// TIMER_STEAM_RELEASE fired: the page never said it was done.
void OnSteamReleaseTimer();

std::u16string SteamTicketHex(const uint8_t* bytes, size_t length);
