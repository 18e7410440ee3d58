// @ts-check
// Development page for the overlay shell. It speaks only through shell.js,
// the module over window.chrome.webview that both the Windows and the Linux
// shell provide, so it runs unchanged in either; shell.d.ts beside it types
// the module, as it would in any page.
import * as shell from "./shell.js";

/** @typedef {import("./shell.js").ShellMessage} ShellMessage */
/** @typedef {import("./shell.js").HelloMessage} HelloMessage */
/** @typedef {import("./shell.js").PttBinding} PttBinding */

// The page's own elements: always there, since this script comes last.
const $ = (/** @type {string} */ id) => /** @type {HTMLElement} */ (document.getElementById(id));
const $input = (/** @type {string} */ id) => /** @type {HTMLInputElement} */ ($(id));
const $button = (/** @type {string} */ id) => /** @type {HTMLButtonElement} */ ($(id));

/**
 * @typedef {object} Microphone
 * @property {MediaStream} stream
 * @property {AudioContext} context
 * @property {AnalyserNode} analyser
 * @property {Float32Array<ArrayBuffer>} samples
 */

const state = {
  /** @type {HelloMessage | null} */
  hello: null,
  mode: "ptt",
  held: false,
  lastChange: 0,     // performance.now() of the last "shell/ptt", 0 before any
  capturing: false,
  heightTouched: false,
  /** @type {Microphone | null} while the test runs */
  mic: null,
};

// ---- the channel -----------------------------------------------------------

/**
 * @param {"in" | "out"} direction
 * @param {object} message
 */
function logMessage(direction, message) {
  /** @type {Record<string, unknown>} */
  const shown = { ...message };
  // A session ticket is a credential: never put it on screen.
  if (typeof shown.ticket === "string") shown.ticket = "(" + shown.ticket.length / 2 + " bytes)";
  const item = document.createElement("li");
  item.className = direction;
  item.textContent = JSON.stringify(shown);
  const log = $("log");
  log.prepend(item);
  while (log.lastElementChild && log.children.length > 60) log.lastElementChild.remove();
}

/**
 * Each shell message by its type.
 * @type {{ [T in ShellMessage["type"]]: (m: Extract<ShellMessage, { type: T }>) => void }}
 */
const handlers = {
  "shell/hello": (m) => {
    state.hello = m;
    $("shell-state").textContent = "shell " + m.version;
    $("shell-state").classList.add("ok");
    showHello(m);
    showMode(m.mode);
    showBinding(m.pttBind);
    $input("topmost").checked = !!m.alwaysOnTop;
    const percent = Math.round(m.opacity * 100);
    $input("opacity").value = String(percent);
    $("opacity-out").textContent = percent + " %";
    if (!state.heightTouched) fitHeight();
  },
  "shell/ptt": (m) => {
    state.held = !!m.held;
    state.lastChange = performance.now();
    showPtt();
  },
  "shell/ptt-bind": (m) => {
    endCapture();
    showBinding(m.bind);
  },
  "shell/steam-ticket": (m) => {
    const came = typeof m.ticket === "string" && m.ticket.length > 0;
    $("steam-state").textContent = came ? "ticket received" : "no ticket (Steam not available)";
    $button("steam").disabled = false;
    // This page has no server to hand the ticket to: release Steam at once.
    if (came) shell.steamTicketDone();
  },
};

/** @param {CustomEvent<ShellMessage>} event */
function onShellMessage(event) {
  const m = event.detail;
  logMessage("in", m);
  const handler = /** @type {((m: ShellMessage) => void) | undefined} */ (handlers[m.type]);
  if (handler) handler(m);
}

// ---- showing state ---------------------------------------------------------

/** @param {HelloMessage} m */
function showHello(m) {
  const list = $("hello");
  list.replaceChildren();
  for (const [key, value] of Object.entries(m)) {
    if (key === "type") continue;
    const dt = document.createElement("dt");
    dt.textContent = key;
    const dd = document.createElement("dd");
    dd.textContent = typeof value === "object" ? JSON.stringify(value) : String(value);
    list.append(dt, dd);
  }
}

/** @param {PttBinding | undefined} bind */
function showBinding(bind) {
  if (!bind) return;
  $("bind-name").textContent = bind.name || "?";
  $("bind-detail").textContent = bind.kind + " " + bind.code;
}

/** @param {string | undefined} mode */
function showMode(mode) {
  state.mode = mode === "open" ? "open" : "ptt";
  for (const b of /** @type {NodeListOf<HTMLButtonElement>} */ (document.querySelectorAll(".segmented button"))) {
    b.setAttribute("aria-checked", String(b.dataset.mode === state.mode));
  }
  showPtt();
}

function showPtt() {
  const box = $("ptt");
  const talking = state.mode === "open" || state.held;
  box.classList.toggle("held", state.held);
  box.classList.toggle("open", state.mode === "open" && !state.held);
  $("ptt-state").textContent = state.held ? "Talking" : state.mode === "open" ? "Open mic" : "Silent";
  if (state.mic) {
    for (const track of state.mic.stream.getAudioTracks()) track.enabled = talking;
    $("meter-fill").parentElement?.classList.toggle("gated", !talking);
  }
}

function tickSince() {
  if (state.lastChange) {
    const seconds = (performance.now() - state.lastChange) / 1000;
    $("ptt-since").textContent = (state.held ? "held for " : "released ") +
      (seconds < 60 ? seconds.toFixed(1) + " s" : Math.floor(seconds / 60) + " min " + Math.floor(seconds % 60) + " s") +
      (state.held ? "" : " ago");
  }
  requestAnimationFrame(tickSince);
}

// ---- binding capture -------------------------------------------------------

function startCapture() {
  state.capturing = true;
  $("capture").textContent = "Press a key or mouse button… (Esc cancels)";
  $("capture").classList.add("armed");
  // The key being captured reaches the page too: with the button still
  // focused, Space or Enter would press it again and start a new capture.
  $("capture").blur();
  shell.setPttCapture(true);
}

function endCapture() {
  state.capturing = false;
  $("capture").textContent = "Change binding";
  $("capture").classList.remove("armed");
}

// ---- window commands -------------------------------------------------------

function fitHeight() {
  const height = Math.min(760, Math.max(140, Math.ceil($("panel").getBoundingClientRect().height) + 12));
  $input("height").value = String(height);
  $("height-out").textContent = height + " px";
  shell.resize(height);
}

// ---- microphone ------------------------------------------------------------

async function toggleMic() {
  if (state.mic) {
    stopMic("stopped");
    return;
  }
  $("mic-state").textContent = "asking for the microphone…";
  try {
    const stream = await navigator.mediaDevices.getUserMedia({ audio: true });
    const context = new AudioContext();
    const analyser = context.createAnalyser();
    analyser.fftSize = 1024;
    context.createMediaStreamSource(stream).connect(analyser);
    state.mic = { stream, context, analyser, samples: new Float32Array(analyser.fftSize) };
    const label = stream.getAudioTracks()[0]?.label || "microphone";
    $("mic-state").textContent = "granted: " + label;
    $("mic").textContent = "Stop";
    showPtt();
    drawMeter();
  } catch (error) {
    $("mic-state").textContent = "refused: " + ((error instanceof Error && error.name) || error);
  }
}

/** @param {string} text */
function stopMic(text) {
  if (!state.mic) return;
  for (const track of state.mic.stream.getTracks()) track.stop();
  state.mic.context.close();
  state.mic = null;
  $("meter-fill").style.width = "0";
  $("mic").textContent = "Test";
  $("mic-state").textContent = text;
}

function drawMeter() {
  if (!state.mic) return;
  const { analyser, samples } = state.mic;
  analyser.getFloatTimeDomainData(samples);
  let sum = 0;
  for (const s of samples) sum += s * s;
  const rms = Math.sqrt(sum / samples.length);
  // dBFS from -60 to 0 across the bar.
  const level = Math.max(0, Math.min(1, (20 * Math.log10(rms || 1e-6) + 60) / 60));
  $("meter-fill").style.width = (level * 100).toFixed(1) + "%";
  requestAnimationFrame(drawMeter);
}

// ---- wiring ----------------------------------------------------------------

function wire() {
  $("grip").addEventListener("mousedown", (e) => {
    if (e.button === 0) shell.drag();
  });
  $("minimize").addEventListener("click", shell.minimize);
  $("quit").addEventListener("click", shell.quit);
  $("capture").addEventListener("click", () => {
    if (state.capturing) {
      shell.setPttCapture(false);
      endCapture();
    } else {
      startCapture();
    }
  });
  for (const b of /** @type {NodeListOf<HTMLButtonElement>} */ (document.querySelectorAll(".segmented button"))) {
    b.addEventListener("click", () => {
      const mode = b.dataset.mode === "open" ? "open" : "ptt";
      showMode(mode);
      shell.setMode(mode);
    });
  }
  $input("opacity").addEventListener("input", () => {
    $("opacity-out").textContent = $input("opacity").value + " %";
    shell.setOpacity(Number($input("opacity").value) / 100);
  });
  $input("height").addEventListener("input", () => {
    state.heightTouched = true;
    $("height-out").textContent = $input("height").value + " px";
    shell.resize(Number($input("height").value));
  });
  $("fit").addEventListener("click", fitHeight);
  $input("topmost").addEventListener("change", () => shell.setAlwaysOnTop($input("topmost").checked));
  $("mic").addEventListener("click", toggleMic);
  $("steam").addEventListener("click", () => {
    $button("steam").disabled = true;
    $("steam-state").textContent = "asking…";
    shell.requestSteamTicket();
  });
  $("ask").addEventListener("click", (e) => {
    e.preventDefault();  // the button sits in the summary: don't fold the box
    shell.ready();
  });
  for (const box of document.querySelectorAll("details")) {
    box.addEventListener("toggle", () => { if (!state.heightTouched) fitHeight(); });
  }
}

wire();
requestAnimationFrame(tickSince);
if (shell.available) {
  shell.addEventListener("message", onShellMessage);
  shell.addEventListener("sent", (e) => logMessage("out", e.detail));
  shell.ready();
} else {
  $("no-bridge").hidden = false;
  const controls = "#bar button, #capture, .segmented button, #fit, #steam, #ask, input";
  for (const c of /** @type {NodeListOf<HTMLButtonElement | HTMLInputElement>} */ (document.querySelectorAll(controls))) c.disabled = true;
}
