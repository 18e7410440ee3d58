// @ts-check
// The overlay shell's page channel as a small ES module, without
// dependencies. Outside the overlay (a plain browser) `available` is false,
// ready() resolves at once with null and the senders do nothing. Its types
// are in shell.d.ts, which goes beside this file.
//
//   import * as shell from "./shell.js";
//   const hello = await shell.ready();
//   if (!hello) showNotice();
//   shell.addEventListener("ptt", (e) => setMicrophone(e.detail.held));
//   shell.setOpacity(0.8);

/** @typedef {import("./shell.js").PageMessage} PageMessage */
/** @typedef {import("./shell.js").HelloMessage} HelloMessage */

// The global object is the window in a page; any object in a test.
const bridge = /** @type {{ chrome?: Window["chrome"] }} */ (globalThis).chrome?.webview;

export const available = Boolean(bridge);

const events = new EventTarget();
/** @type {((hello: HelloMessage) => void)[]} */
let helloWaiters = [];

// Every message from the shell, as a "message" event with the message as
// detail, and again under its own name without the "shell/" prefix ("hello",
// "ptt", "ptt-bind", "steam-ticket"). Every message this module posts comes
// as a "sent" event, for a page's own log.
/** @type {typeof import("./shell.js").addEventListener} */
export function addEventListener(type, listener, options) {
  events.addEventListener(type, /** @type {EventListenerOrEventListenerObject} */ (listener), options);
}

/** @type {typeof import("./shell.js").removeEventListener} */
export function removeEventListener(type, listener, options) {
  events.removeEventListener(type, /** @type {EventListenerOrEventListenerObject} */ (listener), options);
}

/** @param {PageMessage} message */
function post(message) {
  if (!bridge) return;
  bridge.postMessage(message);
  events.dispatchEvent(new CustomEvent("sent", { detail: message }));
}

/** @param {MessageEvent} event */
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
// Without the shell no hello can come: it resolves at once with null, so a
// page that awaits it goes on to show its notice.
/** @type {typeof import("./shell.js").ready} */
export function ready() {
  if (!bridge) return Promise.resolve(null);
  /** @type {Promise<HelloMessage>} */
  const hello = new Promise((resolve) => helloWaiters.push(resolve));
  post({ type: "shell/ready-query" });
  return hello;
}

/** @type {typeof import("./shell.js").setPttCapture} */
export const setPttCapture = (active) => post({ type: "shell/set-ptt-capture", active: Boolean(active) });
/** @type {typeof import("./shell.js").setMode} */
export const setMode = (mode) => post({ type: "shell/set-mode", mode });
/** @type {typeof import("./shell.js").setAlwaysOnTop} */
export const setAlwaysOnTop = (value) => post({ type: "shell/set-always-on-top", value: Boolean(value) });
/** @type {typeof import("./shell.js").setOpacity} */
export const setOpacity = (fraction) => post({ type: "shell/set-opacity", value: Number(fraction) });
/** @type {typeof import("./shell.js").resize} */
export const resize = (height) => post({ type: "shell/resize", height: Number(height) });
/** @type {typeof import("./shell.js").drag} */
export const drag = () => post({ type: "shell/drag" });
/** @type {typeof import("./shell.js").minimize} */
export const minimize = () => post({ type: "shell/minimize" });
/** @type {typeof import("./shell.js").quit} */
export const quit = () => post({ type: "shell/quit" });
/** @type {typeof import("./shell.js").requestSteamTicket} */
export const requestSteamTicket = () => post({ type: "shell/get-steam-ticket" });
/** @type {typeof import("./shell.js").steamTicketDone} */
export const steamTicketDone = () => post({ type: "shell/steam-ticket-done" });
