// The page module over the shell's channel, against a channel of our own:
// what it posts, what it hands on and what it ignores.
import assert from "node:assert/strict";
import test from "node:test";

globalThis.CustomEvent ??= class extends Event {
  constructor(type, init) {
    super(type);
    this.detail = init?.detail;
  }
};

const posted = [];
const channel = new EventTarget();
globalThis.chrome = {
  webview: {
    postMessage: (message) => posted.push(message),
    addEventListener: (type, listener) => channel.addEventListener(type, listener),
  },
};
const fromShell = (data) => channel.dispatchEvent(Object.assign(new Event("message"), { data }));

const shell = await import("../../dev/overlay/shell.js");

// The same module in a plain browser, where the channel is missing.
const channelOfTheOverlay = globalThis.chrome;
delete globalThis.chrome;
const outside = await import("../../dev/overlay/shell.js?outside");
globalThis.chrome = channelOfTheOverlay;

// What a promise has settled to before the next turn of the event loop.
const settledAtOnce = (promise) =>
  Promise.race([promise, new Promise((resolve) => setImmediate(() => resolve("still pending")))]);

test("ready asks for the state and resolves with the next hello only", async () => {
  posted.length = 0;
  const hello = shell.ready();
  assert.deepEqual(posted, [{ type: "shell/ready-query" }]);
  fromShell({ type: "shell/ptt", held: true });
  const answer = { type: "shell/hello", version: "1.4.1", mode: "ptt", alwaysOnTop: true, opacity: 1, pttBind: {} };
  fromShell(answer);
  assert.equal(await hello, answer);
});

test("inside, ready stays pending until a hello comes", async () => {
  posted.length = 0;
  const hello = shell.ready();
  assert.equal(await settledAtOnce(hello), "still pending");
  const answer = { type: "shell/hello", version: "1.4.1", mode: "open", alwaysOnTop: false, opacity: 0.5, pttBind: {} };
  fromShell(answer);
  assert.equal(await settledAtOnce(hello), answer);
});

test("outside the overlay ready resolves at once with null and nothing is posted", async () => {
  assert.equal(shell.available, true);
  assert.equal(outside.available, false);
  const sent = [];
  outside.addEventListener("sent", (e) => sent.push(e.detail));
  posted.length = 0;
  assert.equal(await settledAtOnce(outside.ready()), null);
  assert.equal(await settledAtOnce(outside.ready()), null);
  outside.setOpacity(0.5);
  outside.quit();
  assert.deepEqual([posted, sent], [[], []]);
});

test("senders post the shell's message shapes", () => {
  const cases = [
    [() => shell.setPttCapture(1), { type: "shell/set-ptt-capture", active: true }],
    [() => shell.setMode("open"), { type: "shell/set-mode", mode: "open" }],
    [() => shell.setAlwaysOnTop(0), { type: "shell/set-always-on-top", value: false }],
    [() => shell.setOpacity("0.8"), { type: "shell/set-opacity", value: 0.8 }],
    [() => shell.resize(300), { type: "shell/resize", height: 300 }],
    [shell.drag, { type: "shell/drag" }],
    [shell.minimize, { type: "shell/minimize" }],
    [shell.quit, { type: "shell/quit" }],
    [shell.requestSteamTicket, { type: "shell/get-steam-ticket" }],
    [shell.steamTicketDone, { type: "shell/steam-ticket-done" }],
  ];
  for (const [send, expected] of cases) {
    posted.length = 0;
    send();
    assert.deepEqual(posted, [expected]);
  }
});

test("shell messages come as named events; anything else is ignored", () => {
  const seen = [];
  const record = (e) => seen.push([e.type, e.detail]);
  for (const name of ["message", "ptt", "ptt-bind"]) shell.addEventListener(name, record);
  fromShell({ type: "shell/ptt", held: false });
  fromShell("shell/ptt");
  fromShell({ type: "other/ptt" });
  fromShell(null);
  fromShell({ held: true });
  assert.deepEqual(seen, [
    ["message", { type: "shell/ptt", held: false }],
    ["ptt", { type: "shell/ptt", held: false }],
  ]);
  for (const name of ["message", "ptt", "ptt-bind"]) shell.removeEventListener(name, record);
});
