// The overlay shell's page channel as a small ES module, without
// dependencies. Outside the overlay (a plain browser) `available` is false,
// ready() never settles and the senders do nothing.
//
//   import * as shell from "./shell.js";
//   const hello = await shell.ready();
//   shell.addEventListener("ptt", (e) => setMicrophone(e.detail.held));
//   shell.setOpacity(0.8);

const bridge = globalThis.chrome?.webview;

export const available = Boolean(bridge);

const events = new EventTarget();
let helloWaiters = [];

// Every message from the shell, as a "message" event with the message as
// detail, and again under its own name without the "shell/" prefix ("hello",
// "ptt", "ptt-bind", "steam-ticket"). Every message this module posts comes
// as a "sent" event, for a page's own log.
export function addEventListener(type, listener, options) {
  events.addEventListener(type, listener, options);
}

export function removeEventListener(type, listener, options) {
  events.removeEventListener(type, listener, options);
}

function post(message) {
  if (!bridge) return;
  bridge.postMessage(message);
  events.dispatchEvent(new CustomEvent("sent", { detail: message }));
}

function onMessage(event) {
  const message = event.data;
  // The shell sends objects only; anything else isn't from it.
  if (!message || typeof message !== "object" || typeof message.type !== "string") return;
  if (!message.type.startsWith("shell/")) return;
  if (message.type === "shell/hello") {
    const waiters = helloWaiters;
    helloWaiters = [];
    for (const resolve of waiters) resolve(message);
  }
  events.dispatchEvent(new CustomEvent("message", { detail: message }));
  events.dispatchEvent(new CustomEvent(message.type.slice("shell/".length), { detail: message }));
}

if (bridge) bridge.addEventListener("message", onMessage);

// Asks for the shell's state; resolves with the next hello. Call it at load
// (the shell never speaks first) and whenever the page wants fresh values.
export function ready() {
  const hello = new Promise((resolve) => helloWaiters.push(resolve));
  post({ type: "shell/ready-query" });
  return hello;
}

export const setPttCapture = (active) => post({ type: "shell/set-ptt-capture", active: Boolean(active) });
export const setMode = (mode) => post({ type: "shell/set-mode", mode });
export const setAlwaysOnTop = (value) => post({ type: "shell/set-always-on-top", value: Boolean(value) });
export const setOpacity = (fraction) => post({ type: "shell/set-opacity", value: Number(fraction) });
export const resize = (height) => post({ type: "shell/resize", height: Number(height) });
export const drag = () => post({ type: "shell/drag" });
export const minimize = () => post({ type: "shell/minimize" });
export const quit = () => post({ type: "shell/quit" });
export const requestSteamTicket = () => post({ type: "shell/get-steam-ticket" });
export const steamTicketDone = () => post({ type: "shell/steam-ticket-done" });
